#pragma once
// How a TLS handshake ended a hop: a certificate our side refused, or an
// alert the peer sent of its own; and how a connection broke off a reply
// after it. The words for each alert live here once, and those for each
// reason to refuse a certificate in http_certificates.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_certificate_names.hpp"

namespace velkin::platform::http::detail {

// Why our side refused a peer's certificate.
enum class CertificateFault {
    OtherHost,         // it is for other names than the host asked for
    Expired,
    NotYetValid,
    SelfSigned,
    UnknownAuthority,  // its chain leads to no authority in the system's list
    BadSignature,      // it names an authority whose key did not sign it
    NotForServer,      // its key usage excludes a TLS server
    Revoked,
    ChainTooLong,      // the peer sent more certificates than are checked
    Unknown,
    Unreadable,        // it, or one sent with it, does not read as a certificate
    AuthorityLimit,    // its chain breaks a limit an authority in it sets (pathLen, names, key usage)
    StatusMissing,     // it requires a stapled OCSP answer and none came
    StatusInvalid,     // the stapled OCSP answer does not verify, or is for another certificate
    StatusOutdated,    // the stapled OCSP answer's time is past
};

// The alerts each side of one TLS connection sent, from its records' content
// as OpenSSL's message callback shows them (an alert's level and
// description; a handshake message with its header).
struct TlsRecords {
    int alert_sent = 0;  // the first fatal one our side sent
    bool alert_sent_for_certificate = false;  // ours answered the peer's Certificate message
    // The peer's alert that ended the connection: the first that ends one by
    // itself, as OpenSSL reads them (in TLS 1.2 a fatal one or a
    // close_notify; in TLS 1.3 any but user_canceled, whatever its level, so
    // a warning close_notify ends it and a fatal user_canceled does not),
    // else its last other alert with nothing from it after (it closed the
    // connection then).
    std::optional<int> alert_received;
    bool alert_received_ends = false;  // the one noted ends a connection by itself
    int last_handshake_in = -1;  // the type of the peer's last handshake message
    bool tls13 = false;          // the peer's ServerHello chose TLS 1.3
    std::string certificate;     // the peer's own certificate (DER), from its Certificate message
    long verify_result = 0;      // OpenSSL's verification of it, as last seen (0: none failed)
    bool hello_sent = false;     // our ClientHello went out: a handshake began
    bool finished_in = false;    // the peer's Finished came: its handshake was done
    // The peer's bytes as read, records and all, and what their headers say.
    std::uint64_t bytes_in = 0;
    bool header_in = false;            // a record header of the peer's was read
    bool first_header_not_tls = false;  // the first was no TLS record's
    bool header_not_tls = false;        // one was, the first or a later one
    std::uint64_t record_end = 0;      // where the record of the last header read ends, in bytes_in
    bool read_ended = false;           // a read found the peer's stream ended
    std::string host;            // what its certificate is checked against: the host connected to
    // The peer's first alert after its Finished, at either level, other than
    // a close_notify: it ends the reply, though OpenSSL reads on after a
    // TLS 1.2 warning or a user_canceled (GnuTLS fails the read on any).
    std::optional<int> alert_after_handshake;
    bool reset = false;  // the peer reset the connection (noted by the caller)
    // Why our side refused the peer's certificate where OpenSSL's result
    // does not say: one that does not read, a limit GnuTLS holds its chain
    // to, or its stapled answer (check_certificates_here).
    std::optional<CertificateFault> fault_here;

    // One record's content, sent (`in` false) or received.
    void note(bool in, const unsigned char* bytes, std::size_t size);
    // The header of a record of the peer's, once read (`bytes_in` counts it).
    void note_header(const unsigned char* header, std::size_t size);
    // The connection ended inside a record whose header was read.
    bool cut() const { return record_end > bytes_in; }
    // The peer's close_notify ended it.
    bool closed_by_peer() const { return alert_received_ends && alert_received == 0; }
};

// "WHOSE was not accepted: REASON", in the same words whichever TLS library
// refused it. For another host's certificate the names `host` was checked
// against follow, read from its DER `certificate` and escaped, or that it
// names none that can be.
std::string certificate_refusal(const std::string& whose, CertificateFault fault, const std::string& certificate,
                                const std::string& host);

// An OpenSSL certificate's DER through libcrypto's `to_der` (i2d_X509),
// bound where it is used; empty for none or one that does not write.
std::string openssl_der(int (*to_der)(void*, unsigned char**), void* certificate);

// The fault OpenSSL's verification result `code` (X509_V_ERR_*) stands for.
CertificateFault openssl_fault(long code);

// How a handshake broke off without an alert of the peer's or a refused
// certificate.
enum class HandshakeBreak {
    NotTls,   // the peer's first bytes are no TLS record
    Cut,      // the connection ended inside one of its records
    Closed,   // it ended between records, or before any
    Refused,  // our side could not accept what the peer sent
};

// "WHO did not answer in TLS: …", "WHO closed the connection …", in the
// same words on either TLS library.
std::string handshake_break_text(const std::string& who, HandshakeBreak how);

// How a connection broke off a reply, its handshake done: what each
// break is called after "WHO", in the same words on either TLS library.
enum class ReplyBreak {
    Alert,    // "… ended the TLS connection with an alert of its own: NAME"
    NotTls,   // "… stopped speaking TLS: it sent bytes that are not a TLS record"
    Cut,      // "… closed the connection in the middle of a TLS record"
    Refused,  // "the TLS connection with … failed: our side could not accept what it sent"
    Closed,   // "… closed the connection before the end of its reply": a close_notify,
              // a close with none, or a plain connection's end
    Reset,    // "… reset the connection before the end of its reply"
};
struct ReplyEnd {
    std::string who;
    ReplyBreak how = ReplyBreak::Closed;
    int alert = 0;  // for ReplyBreak::Alert

    std::string text() const;
};

// "WHO ended the TLS connection with an alert of its own: NAME".
std::string peer_alert_text(const std::string& who, int alert);

// On libcurl's OpenSSL build, once the handshake was done: how the TLS
// connection `tls` to `who` broke off the reply, if it broke off by itself:
// an alert of the peer's, at either level, other than a close_notify; bytes
// that are no TLS record; a reset; a record cut short; or our alert at a
// record we could not accept. A close is the caller's to tell: through a
// tunnel, whose it was depends on both connections.
std::optional<ReplyEnd> tls_reply_failure(const TlsRecords& tls, const std::string& who);

// Through an https proxy, once the handshakes were done: how the hop's
// connections broke off the reply, if they did, where libcurl says a read
// failed or the stream ended early (`stream_ended`). The origin's connection
// inside the tunnel (`origin`, to `host`, where the hop speaks TLS to it:
// `origin_tls`) is asked first, as it breaks off by itself (a record of its
// cut short where the proxy reset its connection was cut by that reset),
// then the proxy's own; then a close: the proxy's where it closed with no
// close_notify, else the origin's (a close_notify of the proxy's passes on
// the origin's close).
std::optional<ReplyEnd> tunnel_reply_failure(const TlsRecords& proxy, const TlsRecords& origin, bool origin_tls,
                                             bool stream_ended, const std::string& host);

// How a TLS handshake ended the hop, if one did: the origin's (`origin`,
// named `host`) or the https proxy's. A certificate counts as refused only
// where our side refused it: the alert we sent in answer to the peer's
// Certificate message, or libcurl's own check (`curl_refused_certificate`,
// its code of a refused certificate, with no alert from the peer: the host
// name, or a verify result); OpenSSL's verification result says why, and a
// certificate it passed was refused for its names. An alert the peer sent is that peer's
// own failure. Else a handshake that began and did not finish broke off as
// the peer's bytes say (HandshakeBreak).
std::optional<std::string> tls_failure(const TlsRecords& tls, bool curl_refused_certificate, bool origin,
                                       const std::string& host);

// Through an https proxy, whether the proxy's own TLS connection ended the
// hop after it answered the CONNECT: our alert on it or a record of its cut
// short; else an alert of the proxy's, unless the origin's connection inside
// the tunnel ended by itself (an alert of the origin's that ends a
// connection by itself, our refusal of its certificate, bytes that are no
// TLS record or a record of the origin's cut short); a warning or a
// close_notify only where no handshake message of the origin's came through
// (a proxy closes so when the origin closes).
bool proxy_ended_tunnel(const TlsRecords& proxy, const TlsRecords& origin);

// On libcurl's OpenSSL build: has `records` note what the TLS connections
// made from `ssl_ctx` (its SSL_CTX) send and receive, the bytes they read,
// and how OpenSSL's verification of the peer's certificate went; nothing
// when OpenSSL's library cannot be asked.
void watch_tls_records(void* ssl_ctx, TlsRecords* records);

// On libcurl's OpenSSL build: has the TLS connections made from `ssl_ctx`
// verify the peer's certificate as OpenSSL does, then hold it to the rules
// the GnuTLS build holds it to (http_certificate_names.hpp): that GnuTLS
// reads every certificate sent and ours reads the peer's own (refused
// before all else), its chain's length, its use by a TLS server, the limits
// its authorities set as GnuTLS checks them and, once all else passed, the
// host `records->host`; then its stapled OCSP answer
// (check_stapled_status_here). A refusal sets OpenSSL's verification result
// to the fault's code, or notes the fault in `records->fault_here` where no
// code says it. Nothing more where OpenSSL's library cannot be asked.
void check_certificates_here(void* ssl_ctx, TlsRecords* records);

// On libcurl's OpenSSL build: has the TLS connections made from `ssl_ctx`
// ask for the peer's stapled OCSP answer and, once its first flight is in,
// refuse the certificate where GnuTLS would for the answer, or for its
// absence (http_certificate_status.cpp); the fault goes to
// `records->fault_here`.
void check_stapled_status_here(void* ssl_ctx, TlsRecords* records);

// On libcurl's GnuTLS build, which shows no TLS records: what its session
// has received as the handshake goes, read at each line libcurl writes (it
// writes one as it goes on after a warning, and one as the handshake fails).
// Once the session holds the peer's certificate, it is checked as libcurl
// checks it (the same session, so the same list of authorities, and its
// stapled OCSP answer or the lack of one), and by the rules the OpenSSL
// build is held to here: that every certificate sent reads (GnuTLS's
// reading, and ours of the peer's own), its chain's length, its use by a
// TLS server (which GnuTLS leaves to its caller) and the host it is for;
// again as each handshake message comes.
struct GnutlsSeen {
    std::string host;      // what the certificate is checked against: the host connected to
    int alert = -1;        // the last alert received, 0 also when none came; -1: GnuTLS was not asked
    bool went_on = false;  // the peer sent a handshake message after it
    bool record_in = false;    // a whole record of the peer's was read
    bool peer_closed = false;  // its connection had ended from the peer's side (noted by the caller)
    bool reset = false;        // the peer reset it (noted by the caller)
    bool checked = false;  // the peer's certificate was checked, as below
    unsigned status = 0;   // GnuTLS's verification status of it (0: it passed)
    bool self_issued = false;  // its issuer is itself
    std::size_t chain = 0;     // the certificates the peer sent
    bool for_server = true;    // its uses admit a TLS server
    bool host_matches = true;  // it is for `host`
    bool readable = true;      // GnuTLS reads every certificate sent, and ours the peer's own
    int message_in = -1;       // the type of the peer's last handshake message
    std::string certificate;   // DER

    void note(void* session);
    // More certificates than are checked: GnuTLS fails the handshake
    // before it verifies any, and libcurl with a connect error.
    bool chain_too_long() const { return checked && chain > kLongestChain; }
    // Why a certificate libcurl let pass is refused here, if it is.
    std::optional<CertificateFault> refused_here() const;
    // Why libcurl refused the certificate, or why it was refused here.
    CertificateFault fault() const;

private:
    void check(void* session);

    int message_at_alert_ = -1;  // the type of the last handshake message in when the alert came
    void* checked_session_ = nullptr;
    int checked_at_message_ = -1;  // the last handshake message in when it was checked
};

// On libcurl's GnuTLS build: the text for how the handshake with an origin
// named `host` failed, from libcurl's connect error `text`, which ends with
// GnuTLS's: an alert of the origin's own, a certificate GnuTLS refused for
// its key's usage or could not read, or how the handshake broke off (HandshakeBreak), in the
// words the OpenSSL build's records give. Where
// GnuTLS was never asked (`seen.alert` -1) only an alert GnuTLS names is
// found.
std::optional<std::string> gnutls_failure(std::string_view text, const std::string& host, const GnutlsSeen& seen);

// On libcurl's GnuTLS build, once the handshake with `host` was done: how
// its TLS connection broke off the reply, from libcurl's receive error
// `text`, which ends with GnuTLS's: an alert of the origin's own at either
// level, bytes that are no TLS record, a reset (`seen.reset`), a record cut
// short (on a connection the peer closed), a close with no close_notify, or
// a record our side could not accept.
std::optional<ReplyEnd> gnutls_reply_failure(std::string_view text, const std::string& host, const GnutlsSeen& seen);

}  // namespace velkin::platform::http::detail
