#include "platform/http_tls.hpp"

#include "platform/dynlib.hpp"

namespace velkin::platform::http::detail {

namespace {

// The TLS alerts (RFC 8446's names), and for those our TLS sends when it
// refuses a certificate why, as OpenSSL chooses them for a failed verification.
struct TlsAlert {
    int code;
    const char* name;
    const char* refusal;  // null: not an alert about a certificate
};
constexpr TlsAlert kTlsAlerts[] = {
    {0, "close_notify", nullptr},
    {10, "unexpected_message", nullptr},
    {20, "bad_record_mac", nullptr},
    {22, "record_overflow", nullptr},
    {40, "handshake_failure", nullptr},
    {42, "bad_certificate", "it is not yet valid, too weak or otherwise unusable"},
    {43, "unsupported_certificate", "it is not meant for a server"},
    {44, "certificate_revoked", "it has been revoked"},
    {45, "certificate_expired", "it has expired"},
    {46, "certificate_unknown", "its check failed"},
    {47, "illegal_parameter", nullptr},
    {48, "unknown_ca", "it is self-signed or from an authority not in the system's list"},
    {49, "access_denied", nullptr},
    {50, "decode_error", nullptr},
    {51, "decrypt_error", "its signature does not verify with the key of the authority it names"},
    {70, "protocol_version", nullptr},
    {71, "insufficient_security", nullptr},
    {80, "internal_error", nullptr},
    {86, "inappropriate_fallback", nullptr},
    {90, "user_canceled", nullptr},
    {109, "missing_extension", nullptr},
    {110, "unsupported_extension", nullptr},
    {112, "unrecognized_name", nullptr},
    {113, "bad_certificate_status_response", nullptr},
    {115, "unknown_psk_identity", nullptr},
    {116, "certificate_required", nullptr},
    {120, "no_application_protocol", nullptr},
};

const TlsAlert* tls_alert(int code) {
    for (const TlsAlert& a : kTlsAlerts)
        if (a.code == code) return &a;
    return nullptr;
}

std::string peer_alert_text(const std::string& who, const std::string& alert) {
    return who + " ended the TLS connection with an alert of its own: " + alert;
}

}  // namespace

void TlsRecords::note(bool in, const unsigned char* bytes, std::size_t size) {
    constexpr unsigned char kFatal = 2;
    constexpr int kCertificateMessage = 11;
    if (size == 2 && bytes[0] == kFatal) {  // an alert: level and description
        if (in && !alert_received) alert_received = bytes[1];
        if (!in && !alert_sent) {
            alert_sent = bytes[1];
            alert_sent_for_certificate = last_handshake_in == kCertificateMessage;
        }
    } else if (in && size >= 4 && ((std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) | bytes[3]) == size - 4) {
        last_handshake_in = bytes[0];  // a handshake message: type and 24-bit length
    }
}

std::optional<std::string> tls_failure(const TlsRecords& tls, const CurlTlsFailure& curl, bool origin,
                                       const std::string& host) {
    const std::string whose = origin ? "the certificate of " + host : "the https proxy's certificate";
    const TlsAlert* sent = tls.alert_sent_for_certificate ? tls_alert(tls.alert_sent) : nullptr;
    if (sent && sent->refusal) {
        // libcurl names what it recognised; inside the tunnel, or where
        // OpenSSL's first error is another library's, it gives no reason.
        return whose + " was not accepted: " + (curl.certificate_refused ? curl.text : sent->refusal);
    }
    if (tls.alert_received) {
        const TlsAlert* alert = tls_alert(tls.alert_received);
        return peer_alert_text(origin ? host : std::string("the https proxy"),
                               alert ? alert->name : "number " + std::to_string(tls.alert_received));
    }
    if (curl.certificate_refused) return whose + " was not accepted: " + curl.text;
    return std::nullopt;
}

// libcurl's GnuTLS build ends a handshake the peer ended with an alert with
// a connect error whose text ends with GnuTLS's name of the alert (its other
// handshake failures carry GnuTLS's error text instead). That build has
// loaded GnuTLS, whose names are read from it.
std::optional<std::string> gnutls_peer_alert(std::string_view text, const std::string& host) {
    static const auto alert_name = [] {
        const char* (*get_name)(int) = nullptr;
        DynLib gnutls("libgnutls.so.30", /*only_if_loaded=*/true);
        (void)gnutls.bind("gnutls_alert_get_name", get_name);
        return get_name;
    }();
    if (!alert_name) return std::nullopt;
    for (const TlsAlert& a : kTlsAlerts) {
        const char* name = alert_name(a.code);
        if (name && text.ends_with(std::string(": ") + name)) return peer_alert_text(host, a.name);
    }
    return std::nullopt;
}

}  // namespace velkin::platform::http::detail
