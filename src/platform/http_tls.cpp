#include "platform/http_tls.hpp"

#include "platform/dynlib.hpp"

namespace velkin::platform::http::detail {

namespace {

// Every TLS alert in the registry (RFC 8446's names; RFC 5246's for those
// TLS 1.3 reserved; ech_required from Encrypted Client Hello), and those our
// TLS sends when it refuses a certificate, as OpenSSL chooses them for a
// failed verification, with the fault each stands for where OpenSSL's own
// result is not known.
struct TlsAlert {
    int code;
    const char* name;
    bool refusal = false;
    CertificateFault fault = CertificateFault::Unknown;
};
constexpr TlsAlert kTlsAlerts[] = {
    {0, "close_notify"},
    {10, "unexpected_message"},
    {20, "bad_record_mac"},
    {21, "decryption_failed"},
    {22, "record_overflow"},
    {30, "decompression_failure"},
    {40, "handshake_failure"},
    {41, "no_certificate"},
    {42, "bad_certificate", true},
    {43, "unsupported_certificate", true, CertificateFault::NotForServer},
    {44, "certificate_revoked", true, CertificateFault::Revoked},
    {45, "certificate_expired", true, CertificateFault::Expired},
    {46, "certificate_unknown", true},
    {47, "illegal_parameter"},
    {48, "unknown_ca", true},
    {49, "access_denied"},
    {50, "decode_error"},
    {51, "decrypt_error", true, CertificateFault::BadSignature},
    {60, "export_restriction"},
    {70, "protocol_version"},
    {71, "insufficient_security"},
    {80, "internal_error"},
    {86, "inappropriate_fallback"},
    {90, "user_canceled"},
    {100, "no_renegotiation"},
    {109, "missing_extension"},
    {110, "unsupported_extension"},
    {111, "certificate_unobtainable"},
    {112, "unrecognized_name"},
    {113, "bad_certificate_status_response"},
    {114, "bad_certificate_hash_value"},
    {115, "unknown_psk_identity"},
    {116, "certificate_required"},
    {120, "no_application_protocol"},
    {121, "ech_required"},
};

constexpr int kCloseNotify = 0;
constexpr int kUserCanceled = 90;
constexpr int kNoRenegotiation = 100;

const TlsAlert* tls_alert(int code) {
    for (const TlsAlert& a : kTlsAlerts)
        if (a.code == code) return &a;
    return nullptr;
}

std::string peer_alert_text(const std::string& who, int alert) {
    const TlsAlert* known = tls_alert(alert);
    return who + " ended the TLS connection with an alert of its own: " +
           (known ? known->name : "number " + std::to_string(alert));
}

// Whether a ServerHello's body (after its header) chooses TLS 1.3: only its
// supported_versions extension says so.
bool chooses_tls13(const unsigned char* body, std::size_t size) {
    constexpr unsigned kSupportedVersions = 43;
    std::size_t at = 2 + 32;  // legacy version, random
    if (size <= at) return false;
    at += 1 + body[at] + 2 + 1;  // session id, cipher suite, compression
    if (size < at + 2) return false;
    const std::size_t end = at + 2 + ((std::size_t{body[at]} << 8) | body[at + 1]);
    if (end > size) return false;
    for (at += 2; at + 4 <= end;) {
        const unsigned type = (unsigned{body[at]} << 8) | body[at + 1];
        const std::size_t length = (std::size_t{body[at + 2]} << 8) | body[at + 3];
        at += 4;
        if (at + length > end) return false;
        if (type == kSupportedVersions) return length == 2 && body[at] == 3 && body[at + 1] == 4;
        at += length;
    }
    return false;
}

// The first certificate of a Certificate message's body (after its header):
// the peer's own. TLS 1.3 puts a request context before the list and
// extensions after each entry.
std::string first_certificate(const unsigned char* body, std::size_t size, bool tls13) {
    std::size_t at = 0;
    if (tls13) {
        if (size < 1) return {};
        at = 1 + body[0];
    }
    at += 3;  // the list's length
    if (size < at + 3) return {};
    const std::size_t length = (std::size_t{body[at]} << 16) | (std::size_t{body[at + 1]} << 8) | body[at + 2];
    at += 3;
    if (length == 0 || size - at < length) return {};
    return std::string(reinterpret_cast<const char*>(body + at), length);
}

}  // namespace

void TlsRecords::note(bool in, const unsigned char* bytes, std::size_t size) {
    constexpr unsigned char kWarning = 1, kFatal = 2;
    constexpr int kServerHello = 2, kCertificateMessage = 11;
    if (size == 2 && (bytes[0] == kWarning || bytes[0] == kFatal)) {  // an alert: level and description
        if (!in) {
            if (bytes[0] == kFatal && !alert_sent) {
                alert_sent = bytes[1];
                alert_sent_for_certificate = last_handshake_in == kCertificateMessage;
            }
            return;
        }
        if (alert_received_ends) return;
        // As OpenSSL reads them: in TLS 1.2 a fatal alert or a close_notify
        // ends the connection; in TLS 1.3 any but user_canceled, whatever its
        // level, so a warning close_notify ends it and a fatal user_canceled
        // does not.
        alert_received = bytes[1];
        alert_received_ends = tls13 ? bytes[1] != kUserCanceled : bytes[0] == kFatal || bytes[1] == kCloseNotify;
    } else if (in && size >= 4 && ((std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) | bytes[3]) == size - 4) {
        last_handshake_in = bytes[0];  // a handshake message: type and 24-bit length
        if (!alert_received_ends) alert_received.reset();  // the peer went on after its warning
        if (bytes[0] == kServerHello) tls13 = chooses_tls13(bytes + 4, size - 4);
        if (bytes[0] == kCertificateMessage) certificate = first_certificate(bytes + 4, size - 4, tls13);
    }
}

namespace {

// Why our side refused the certificate: OpenSSL's verification, else the
// alert we sent; one that passed both was refused by libcurl for its names.
CertificateFault fault_of(const TlsRecords& tls, const TlsAlert* sent) {
    if (tls.verify_result != 0) return openssl_fault(tls.verify_result);
    return sent ? sent->fault : CertificateFault::OtherHost;
}

}  // namespace

std::optional<std::string> tls_failure(const TlsRecords& tls, bool curl_refused_certificate, bool origin,
                                       const std::string& host) {
    const std::string whose = origin ? "the certificate of " + host : "the https proxy's certificate";
    const TlsAlert* sent = tls.alert_sent_for_certificate ? tls_alert(tls.alert_sent) : nullptr;
    if (sent && sent->refusal) return certificate_refusal(whose, fault_of(tls, sent), tls.certificate, tls.host);
    if (tls.alert_received) return peer_alert_text(origin ? host : std::string("the https proxy"), *tls.alert_received);
    if (curl_refused_certificate) return certificate_refusal(whose, fault_of(tls, nullptr), tls.certificate, tls.host);
    return std::nullopt;
}

bool proxy_ended_tunnel(const TlsRecords& proxy, const TlsRecords& origin) {
    // An alert of ours on the origin's connection other than a refusal
    // answers the tunnel closing under it; an alert of the origin's that
    // ends nothing (a warning it may go on after) leaves the end to the proxy.
    if (!proxy.alert_received || (origin.alert_received && origin.alert_received_ends) ||
        origin.alert_sent_for_certificate)
        return false;
    // A proxy closes its connection, close_notify and all, when the origin
    // closes the one it relays: only where no handshake message of the
    // origin's came through is that, or a warning, the proxy's own end.
    const bool closing = *proxy.alert_received == kCloseNotify || !proxy.alert_received_ends;
    return !closing || origin.last_handshake_in < 0;
}

void watch_tls_records(void* ssl_ctx, TlsRecords* records) {
    // OpenSSL's types and numbers, for a library that is only ever loaded by libcurl.
    using MessageCallback = void (*)(int write_p, int version, int content_type, const void* buf, std::size_t len,
                                     void* ssl, void* arg);
    struct Ssl {
        void (*set_message_callback)(void* ctx, MessageCallback) = nullptr;
        long (*ctrl)(void* ctx, int command, long number, void* pointer) = nullptr;
        long (*verify_result)(const void* ssl) = nullptr;
    };
    constexpr int kSetMessageCallbackArg = 16;
    static const Ssl ssl = [] {
        Ssl s;
        DynLib lib("libssl.so.3", /*only_if_loaded=*/true);
        if (!lib.bind("SSL_CTX_set_msg_callback", s.set_message_callback, "SSL_CTX_ctrl", s.ctrl,
                      "SSL_get_verify_result", s.verify_result))
            s = {};
        return s;
    }();
    if (!ssl.set_message_callback) return;
    ssl.set_message_callback(ssl_ctx, [](int write_p, int, int content_type, const void* buf, std::size_t len,
                                         void* connection, void* arg) {
        constexpr int kAlert = 21, kHandshake = 22;
        if (!arg || (content_type != kAlert && content_type != kHandshake)) return;
        auto* records = static_cast<TlsRecords*>(arg);
        records->note(write_p == 0, static_cast<const unsigned char*>(buf), len);
        // Set as the peer's Certificate message is read; the connection is
        // gone by the time the hop's failure is known.
        if (connection) records->verify_result = ssl.verify_result(connection);
    });
    ssl.ctrl(ssl_ctx, kSetMessageCallbackArg, 0, records);
}

namespace {

// GnuTLS, as libcurl's GnuTLS build has loaded it.
struct Gnutls {
    const char* (*alert_name)(int) = nullptr;
    const char* (*error_text)(int) = nullptr;
    int (*alert_get)(void*) = nullptr;
    int (*last_message_in)(void*) = nullptr;
};

const Gnutls& gnutls() {
    static const Gnutls g = [] {
        Gnutls g;
        DynLib lib("libgnutls.so.30", /*only_if_loaded=*/true);
        if (!lib.bind("gnutls_alert_get_name", g.alert_name, "gnutls_strerror", g.error_text, "gnutls_alert_get",
                      g.alert_get, "gnutls_handshake_get_last_in", g.last_message_in))
            g = {};
        return g;
    }();
    return g;
}

}  // namespace

void GnutlsSeen::note(void* session) {
    const Gnutls& g = gnutls();
    if (!g.alert_get || !session) return;
    if (session != checked_session_) check(session);
    const int now = g.alert_get(session);
    const int message = g.last_message_in(session);
    if (now != alert) {
        alert = now;
        message_at_alert_ = message;
        went_on = false;
    } else if (message != message_at_alert_) {
        went_on = true;
    }
}

// libcurl's GnuTLS build ends a handshake with a connect error whose text
// ends with GnuTLS's name of the alert that ended it, or GnuTLS's error text
// (for an alert it has no name for, a close_notify, or the connection closed
// after a warning, which it goes on after in TLS 1.2).
std::optional<std::string> gnutls_peer_alert(std::string_view text, const std::string& host, const GnutlsSeen& seen) {
    const Gnutls& g = gnutls();
    if (!g.alert_name) return std::nullopt;
    constexpr int kFatalAlertReceived = -12, kUnexpectedPacket = -15, kWarningAlertReceived = -16, kPullError = -54,
                  kPrematureTermination = -110, kSessionEof = -328;
    const auto says = [&](const char* what) { return what && text.ends_with(std::string(": ") + what); };
    if (says(g.error_text(kSessionEof))) return peer_alert_text(host, kCloseNotify);
    if (seen.alert < 0) {
        for (const TlsAlert& a : kTlsAlerts)
            if (says(g.alert_name(a.code))) return peer_alert_text(host, a.code);
        return std::nullopt;
    }
    if (says(g.alert_name(seen.alert)) || says(g.error_text(kFatalAlertReceived))) return peer_alert_text(host, seen.alert);
    // A warning the peer said nothing after, then the connection closed; or
    // GnuTLS's answer to a no_renegotiation warning in a handshake.
    if (seen.alert > 0 && !seen.went_on &&
        (says(g.error_text(kWarningAlertReceived)) || says(g.error_text(kPrematureTermination)) ||
         says(g.error_text(kPullError)) || (seen.alert == kNoRenegotiation && says(g.error_text(kUnexpectedPacket)))))
        return peer_alert_text(host, seen.alert);
    return std::nullopt;
}

}  // namespace velkin::platform::http::detail
