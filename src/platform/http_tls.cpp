#include "platform/http_tls.hpp"

#include <algorithm>
#include <iterator>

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
constexpr int kClientHello = 1, kFinished = 20;

const TlsAlert* tls_alert(int code) {
    for (const TlsAlert& a : kTlsAlerts)
        if (a.code == code) return &a;
    return nullptr;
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

std::string peer_alert_text(const std::string& who, int alert) {
    const TlsAlert* known = tls_alert(alert);
    return who + " ended the TLS connection with an alert of its own: " +
           (known ? known->name : "number " + std::to_string(alert));
}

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
        if (finished_in && !alert_after_handshake && bytes[1] != kCloseNotify) alert_after_handshake = bytes[1];
        // As OpenSSL reads them: in TLS 1.2 a fatal alert or a close_notify
        // ends the connection; in TLS 1.3 any but user_canceled, whatever its
        // level, so a warning close_notify ends it and a fatal user_canceled
        // does not.
        alert_received = bytes[1];
        alert_received_ends = tls13 ? bytes[1] != kUserCanceled : bytes[0] == kFatal || bytes[1] == kCloseNotify;
    } else if (size >= 4 && ((std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) | bytes[3]) == size - 4) {
        // A handshake message: type and 24-bit length.
        if (!in) {
            if (bytes[0] == kClientHello) hello_sent = true;
            return;
        }
        last_handshake_in = bytes[0];
        if (bytes[0] == kFinished) finished_in = true;
        if (!alert_received_ends) alert_received.reset();  // the peer went on after its warning
        if (bytes[0] == kServerHello) tls13 = chooses_tls13(bytes + 4, size - 4);
        if (bytes[0] == kCertificateMessage) certificate = first_certificate(bytes + 4, size - 4, tls13);
    }
}

void TlsRecords::note_header(const unsigned char* header, std::size_t size) {
    if (size != 5) return;
    // A content type TLS has (ChangeCipherSpec to heartbeat), version 3.x
    // and a length no record may pass (2^14 and its largest expansion).
    constexpr unsigned kLongest = (1u << 14) + 2048;
    const unsigned length = (unsigned{header[3]} << 8) | header[4];
    const bool tls = header[0] >= 20 && header[0] <= 24 && header[1] == 3 && length <= kLongest;
    if (!header_in && !tls) first_header_not_tls = true;
    if (!tls) header_not_tls = true;
    header_in = true;
    record_end = bytes_in + (tls ? length : 0);
}

std::string handshake_break_text(const std::string& who, HandshakeBreak how) {
    switch (how) {
        case HandshakeBreak::NotTls: return who + " did not answer in TLS: it sent bytes that are not a TLS record";
        case HandshakeBreak::Cut: return who + " closed the connection in the middle of a TLS record";
        case HandshakeBreak::Closed: return who + " closed the connection during the TLS handshake";
        case HandshakeBreak::Refused: break;
    }
    return "the TLS handshake with " + who + " failed: our side could not accept what it sent";
}

std::string ReplyEnd::text() const {
    switch (how) {
        case ReplyBreak::Alert: return peer_alert_text(who, alert);
        case ReplyBreak::NotTls: return who + " stopped speaking TLS: it sent bytes that are not a TLS record";
        case ReplyBreak::Cut: return handshake_break_text(who, HandshakeBreak::Cut);
        case ReplyBreak::Closed: return who + " closed the connection before the end of its reply";
        case ReplyBreak::Reset: return who + " reset the connection before the end of its reply";
        case ReplyBreak::Refused: break;
    }
    return "the TLS connection with " + who + " failed: our side could not accept what it sent";
}

std::optional<ReplyEnd> tls_reply_failure(const TlsRecords& tls, const std::string& who) {
    // After the handshake a close_notify ends a reply as a close does, and
    // any other alert as the peer's, whatever OpenSSL made of it.
    if (tls.alert_after_handshake) return ReplyEnd{who, ReplyBreak::Alert, *tls.alert_after_handshake};
    if (tls.alert_received && tls.alert_received_ends && *tls.alert_received != kCloseNotify)
        return ReplyEnd{who, ReplyBreak::Alert, *tls.alert_received};
    if (tls.header_not_tls) return ReplyEnd{who, ReplyBreak::NotTls};
    // A reset in a record's middle is still a reset.
    if (tls.reset) return ReplyEnd{who, ReplyBreak::Reset};
    if (tls.cut()) return ReplyEnd{who, ReplyBreak::Cut};
    // Our alert; the one OpenSSL sends as the stream ends is not noted.
    if (tls.alert_sent) return ReplyEnd{who, ReplyBreak::Refused};
    return std::nullopt;
}

std::optional<ReplyEnd> tunnel_reply_failure(const TlsRecords& proxy, const TlsRecords& origin, bool origin_tls,
                                             bool stream_ended, const std::string& host) {
    const std::string the_proxy = "the https proxy";
    // A record of the origin's cut short as the proxy reset its connection was cut by the reset.
    if (origin_tls)
        if (auto own = tls_reply_failure(origin, host); own && !(proxy.reset && own->how == ReplyBreak::Cut)) return own;
    if (auto own = tls_reply_failure(proxy, the_proxy)) return own;
    // Its close with no close_notify (a warning before it ends nothing) is its own.
    if (proxy.read_ended && !(proxy.alert_received && proxy.alert_received_ends))
        return ReplyEnd{the_proxy, ReplyBreak::Closed};
    // A proxy closes its connection, close_notify and all, when the origin closes.
    if (stream_ended || origin.read_ended || (proxy.alert_received && proxy.alert_received_ends))
        return ReplyEnd{host, ReplyBreak::Closed};
    return std::nullopt;
}

namespace {

// Why our side refused the certificate: OpenSSL's verification, else the
// alert we sent; one that passed both was refused by libcurl for its names.
CertificateFault fault_of(const TlsRecords& tls, const TlsAlert* sent) {
    if (tls.fault_here) return *tls.fault_here;
    if (tls.verify_result != 0) return openssl_fault(tls.verify_result);
    return sent ? sent->fault : CertificateFault::OtherHost;
}

}  // namespace

std::optional<std::string> tls_failure(const TlsRecords& tls, bool curl_refused_certificate, bool origin,
                                       const std::string& host) {
    const std::string whose = origin ? "the certificate of " + host : "the https proxy's certificate";
    // Refused by our checks: what OpenSSL's alert was, and when, tells nothing.
    if (tls.fault_here) return certificate_refusal(whose, *tls.fault_here, tls.certificate, tls.host);
    const TlsAlert* sent = tls.alert_sent_for_certificate ? tls_alert(tls.alert_sent) : nullptr;
    if (sent && sent->refusal) return certificate_refusal(whose, fault_of(tls, sent), tls.certificate, tls.host);
    // A warning that ends nothing is not what ended a connection whose next record was cut short.
    if (tls.alert_received && (tls.alert_received_ends || !tls.cut()))
        return peer_alert_text(origin ? host : std::string("the https proxy"), *tls.alert_received);
    if (curl_refused_certificate) return certificate_refusal(whose, fault_of(tls, nullptr), tls.certificate, tls.host);
    // A handshake that began and broke off, as the peer's bytes say; once
    // it was done, only a record cut short is told here.
    if (!tls.hello_sent) return std::nullopt;
    const std::string who = origin ? host : std::string("the https proxy");
    if (tls.first_header_not_tls) return handshake_break_text(who, HandshakeBreak::NotTls);
    if (tls.cut()) return handshake_break_text(who, HandshakeBreak::Cut);
    if (tls.finished_in) return std::nullopt;
    return handshake_break_text(who, tls.alert_sent ? HandshakeBreak::Refused : HandshakeBreak::Closed);
}

bool proxy_ended_tunnel(const TlsRecords& proxy, const TlsRecords& origin) {
    // Our side ended the proxy's own connection, or it broke off in a record.
    if (proxy.alert_sent || proxy.cut()) return true;
    // An alert of ours on the origin's connection other than a refusal
    // answers the tunnel closing under it; an alert of the origin's that
    // ends nothing (a warning it may go on after) leaves the end to the
    // proxy. Bytes of the origin's that are no TLS, or its record cut short,
    // ended the origin's connection whatever the proxy sent as the tunnel
    // closed.
    if (!proxy.alert_received || (origin.alert_received && origin.alert_received_ends) ||
        origin.alert_sent_for_certificate || origin.first_header_not_tls || origin.cut())
        return false;
    // A proxy closes its connection, close_notify and all, when the origin
    // closes the one it relays: only where no handshake message of the
    // origin's came through is that, or a warning, the proxy's own end.
    const bool closing = *proxy.alert_received == kCloseNotify || !proxy.alert_received_ends;
    return !closing || origin.last_handshake_in < 0;
}

namespace {

// OpenSSL's types and numbers, for a library that is only ever loaded by libcurl.
using MessageCallback = void (*)(int write_p, int version, int content_type, const void* buf, std::size_t len,
                                 void* ssl, void* arg);
using BioCallback = long (*)(void* bio, int oper, const char* argp, std::size_t len, int argi, long argl, int ret,
                             std::size_t* processed);
struct Ssl {
    void (*set_message_callback)(void* ctx, MessageCallback) = nullptr;
    long (*ctrl)(void* ctx, int command, long number, void* pointer) = nullptr;
    long (*verify_result)(const void* ssl) = nullptr;
    void* (*read_bio)(const void* ssl) = nullptr;
    // libcrypto's, to count the bytes a connection reads; null when not bound.
    void (*set_bio_callback)(void* bio, BioCallback) = nullptr;
    void (*set_bio_callback_arg)(void* bio, char* arg) = nullptr;
    char* (*bio_callback_arg)(const void* bio) = nullptr;
    int (*bio_flags)(const void* bio, int flags) = nullptr;
};

const Ssl& ssl() {
    static const Ssl s = [] {
        Ssl s;
        DynLib lib("libssl.so.3", /*only_if_loaded=*/true);
        if (!lib.bind("SSL_CTX_set_msg_callback", s.set_message_callback, "SSL_CTX_ctrl", s.ctrl,
                      "SSL_get_verify_result", s.verify_result, "SSL_get_rbio", s.read_bio))
            return Ssl{};
        DynLib crypto("libcrypto.so.3", /*only_if_loaded=*/true);
        if (!crypto.bind("BIO_set_callback_ex", s.set_bio_callback, "BIO_set_callback_arg", s.set_bio_callback_arg,
                         "BIO_get_callback_arg", s.bio_callback_arg, "BIO_test_flags", s.bio_flags))
            s.set_bio_callback = nullptr;
        return s;
    }();
    return s;
}

// Counts what the connection's read BIO hands OpenSSL: its records, whole
// or not; and notes a read that failed other than for want of bytes (the
// peer's stream ended).
long count_read(void* bio, int oper, const char*, std::size_t, int, long, int ret, std::size_t* processed) {
    constexpr int kReadReturned = 0x02 | 0x80;  // BIO_CB_READ | BIO_CB_RETURN
    constexpr int kShouldRetry = 0x08;          // BIO_FLAGS_SHOULD_RETRY
    if (oper != kReadReturned) return ret;
    auto* records = reinterpret_cast<TlsRecords*>(ssl().bio_callback_arg(bio));
    if (ret > 0 && processed) records->bytes_in += *processed;
    else if (!ssl().bio_flags(bio, kShouldRetry)) records->read_ended = true;
    return ret;
}

void on_message(int write_p, int, int content_type, const void* buf, std::size_t len, void* connection, void* arg) {
    constexpr int kAlert = 21, kHandshake = 22, kHeader = 256;
    if (!arg) return;
    auto* records = static_cast<TlsRecords*>(arg);
    const auto* bytes = static_cast<const unsigned char*>(buf);
    const Ssl& s = ssl();
    if (content_type == kHeader) {
        // Counted only where the bytes read are: a header's record ends past them.
        if (write_p == 0 && s.set_bio_callback) records->note_header(bytes, len);
        return;
    }
    if (content_type != kAlert && content_type != kHandshake) return;
    // Where its read BIO says the stream ended, OpenSSL answers the peer's
    // close with an alert of ours (decode_error): the close, not our end.
    if (write_p == 1 && content_type == kAlert && records->read_ended) return;
    if (write_p == 1 && content_type == kHandshake && len > 0 && bytes[0] == kClientHello && s.set_bio_callback &&
        connection) {
        // The first record read comes after the ClientHello.
        if (void* bio = s.read_bio(connection)) {
            s.set_bio_callback_arg(bio, reinterpret_cast<char*>(records));
            s.set_bio_callback(bio, count_read);
        }
    }
    records->note(write_p == 0, bytes, len);
    // Set as the peer's Certificate message is read; the connection is
    // gone by the time the hop's failure is known.
    if (connection) records->verify_result = s.verify_result(connection);
}

}  // namespace

void watch_tls_records(void* ssl_ctx, TlsRecords* records) {
    constexpr int kSetMessageCallbackArg = 16;
    const Ssl& s = ssl();
    if (!s.set_message_callback) return;
    s.set_message_callback(ssl_ctx, on_message);
    s.ctrl(ssl_ctx, kSetMessageCallbackArg, 0, records);
}

namespace {

// GnuTLS, as libcurl's GnuTLS build has loaded it.
struct Gnutls {
    const char* (*alert_name)(int) = nullptr;
    const char* (*error_text)(int) = nullptr;
    int (*alert_get)(void*) = nullptr;
    int (*last_message_in)(void*) = nullptr;
    int (*record_state)(void*, unsigned read, void*, void*, void*, unsigned char* sequence) = nullptr;
};

const Gnutls& gnutls() {
    static const Gnutls g = [] {
        Gnutls g;
        DynLib lib("libgnutls.so.30", /*only_if_loaded=*/true);
        if (!lib.bind("gnutls_alert_get_name", g.alert_name, "gnutls_strerror", g.error_text, "gnutls_alert_get",
                      g.alert_get, "gnutls_handshake_get_last_in", g.last_message_in, "gnutls_record_get_state",
                      g.record_state))
            g = {};
        return g;
    }();
    return g;
}

bool ends_with_colon(std::string_view text, const char* what) {
    return what && text.ends_with(std::string(": ") + what);
}

// libcurl's text ends with GnuTLS's for error `code`.
bool gnutls_says(const Gnutls& g, std::string_view text, int code) { return ends_with_colon(text, g.error_text(code)); }

// GnuTLS's error codes that libcurl's text may end with.
constexpr int kUnsupportedVersionPacket = -8, kUnexpectedPacketLength = -9, kFatalAlertReceived = -12,
              kUnexpectedPacket = -15, kWarningAlertReceived = -16, kDecryptionFailed = -24, kCertificateError = -43,
              kPullError = -54, kPrematureTermination = -110, kSessionEof = -328, kRecordOverflow = -417;

// A record header of a type, version or length no TLS record has.
bool gnutls_says_not_tls(const Gnutls& g, std::string_view text) {
    return gnutls_says(g, text, kUnexpectedPacket) || gnutls_says(g, text, kUnsupportedVersionPacket) ||
           gnutls_says(g, text, kRecordOverflow);
}

}  // namespace

void GnutlsSeen::note(void* session) {
    const Gnutls& g = gnutls();
    if (!g.alert_get || !session) return;
    const int message = g.last_message_in(session);
    message_in = message;
    // Checked again as more comes: in TLS 1.2 a stapled answer follows the certificate.
    if (session != checked_session_ || message != checked_at_message_) {
        check(session);
        if (session == checked_session_) checked_at_message_ = message;
    }
    const int now = g.alert_get(session);
    // A record read moves its epoch's sequence on; a message needs a whole record.
    unsigned char sequence[8] = {};
    if (!record_in && (message >= 0 || (g.record_state(session, 1, nullptr, nullptr, nullptr, sequence) == 0 &&
                                        std::any_of(std::begin(sequence), std::end(sequence),
                                                    [](unsigned char b) { return b != 0; }))))
        record_in = true;
    if (now != alert) {
        alert = now;
        message_at_alert_ = message;
        went_on = false;
    } else if (message != message_at_alert_) {
        went_on = true;
    }
}

namespace {

// libcurl's GnuTLS build ends a handshake with a connect error whose text
// ends with GnuTLS's name of the alert that ended it, or GnuTLS's error text
// (for an alert it has no name for, a close_notify, or the connection closed
// after a warning, which it goes on after in TLS 1.2); a read after the
// handshake fails with the same. The alert, if one ended it.
std::optional<int> gnutls_peer_alert(const Gnutls& g, std::string_view text, const GnutlsSeen& seen) {
    const auto says = [&](int code) { return gnutls_says(g, text, code); };
    if (says(kSessionEof)) return kCloseNotify;
    if (seen.alert < 0) {
        for (const TlsAlert& a : kTlsAlerts)
            if (ends_with_colon(text, g.alert_name(a.code))) return a.code;
        return std::nullopt;
    }
    if (ends_with_colon(text, g.alert_name(seen.alert)) || says(kFatalAlertReceived))
        return seen.alert;
    // A warning the peer said nothing after, then the connection closed; or
    // GnuTLS's answer to a no_renegotiation warning in a handshake.
    if (seen.alert > 0 && !seen.went_on &&
        (says(kWarningAlertReceived) || says(kPrematureTermination) || says(kPullError) ||
         (seen.alert == kNoRenegotiation && says(kUnexpectedPacket))))
        return seen.alert;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> gnutls_failure(std::string_view text, const std::string& host, const GnutlsSeen& seen) {
    const Gnutls& g = gnutls();
    if (!g.alert_name) return std::nullopt;
    if (auto alert = gnutls_peer_alert(g, text, seen)) return peer_alert_text(host, *alert);
    // GnuTLS fails a handshake itself where it cannot read a certificate
    // sent (in TLS 1.2 as the Certificate message comes, keeping none of
    // it; in TLS 1.3 as it verifies them), or where the key's usage does
    // not fit.
    constexpr int kCertificateMessage = 11;
    if (seen.certificate.empty() && seen.message_in == kCertificateMessage && gnutls_says(g, text, kCertificateError))
        return certificate_refusal("the certificate of " + host, CertificateFault::Unreadable, {}, seen.host);
    if (!seen.certificate.empty() && (!seen.for_server || !seen.readable))
        return certificate_refusal("the certificate of " + host, seen.fault(), seen.certificate, seen.host);
    if (seen.alert < 0) return std::nullopt;
    const auto says = [&](int code) { return gnutls_says(g, text, code); };
    // Before any whole record: its header has a type, a version or a length
    // no TLS record has. (A record that reads, then breaks the handshake,
    // is counted first.)
    if (!seen.record_in && gnutls_says_not_tls(g, text))
        return handshake_break_text(host, HandshakeBreak::NotTls);
    // GnuTLS's word for a record short of its length, also for a message
    // short of its own: only a connection that ended had its record cut.
    if (seen.peer_closed && says(kUnexpectedPacketLength)) return handshake_break_text(host, HandshakeBreak::Cut);
    if (says(kPrematureTermination) || says(kPullError)) return handshake_break_text(host, HandshakeBreak::Closed);
    return handshake_break_text(host, HandshakeBreak::Refused);
}

std::optional<ReplyEnd> gnutls_reply_failure(std::string_view text, const std::string& host, const GnutlsSeen& seen) {
    const Gnutls& g = gnutls();
    if (!g.alert_name) return std::nullopt;
    const auto says = [&](int code) { return gnutls_says(g, text, code); };
    // After the handshake GnuTLS fails a read on any alert but a
    // close_notify, at either level: the one its session last received,
    // whatever came before it.
    if (seen.alert > 0 && (says(kWarningAlertReceived) || says(kFatalAlertReceived)))
        return ReplyEnd{host, ReplyBreak::Alert, seen.alert};
    // After the handshake a close_notify ends a reply as a close does.
    if (auto alert = gnutls_peer_alert(g, text, seen))
        return *alert == kCloseNotify ? ReplyEnd{host, ReplyBreak::Closed} : ReplyEnd{host, ReplyBreak::Alert, *alert};
    if (seen.reset) return ReplyEnd{host, ReplyBreak::Reset};
    // A header of a type, version or length no TLS record has.
    if (gnutls_says_not_tls(g, text)) return ReplyEnd{host, ReplyBreak::NotTls};
    // GnuTLS's word for a record short of its length: cut, where the connection ended.
    if (says(kUnexpectedPacketLength)) return ReplyEnd{host, seen.peer_closed ? ReplyBreak::Cut : ReplyBreak::Refused};
    if (says(kPrematureTermination) || says(kPullError)) return ReplyEnd{host, ReplyBreak::Closed};
    if (says(kDecryptionFailed)) return ReplyEnd{host, ReplyBreak::Refused};
    return std::nullopt;
}

}  // namespace velkin::platform::http::detail
