#pragma once
// How a TLS handshake ended a hop: a certificate our side refused, or a
// fatal alert the peer sent of its own. The words for each alert live here
// once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkin::platform::http::detail {

// The fatal alerts each side sent, as libcurl's debug function shows the
// TLS records of its OpenSSL build.
struct TlsRecords {
    int alert_sent = 0;  // the first one each side sent
    bool alert_sent_for_certificate = false;  // ours answered the peer's Certificate message
    int alert_received = 0;
    int last_handshake_in = -1;  // the type of the peer's last handshake message

    // One record's content, sent (`in` false) or received.
    void note(bool in, const unsigned char* bytes, std::size_t size);
};

// What libcurl made of a failed handshake: whether it ended with the code of
// a refused certificate, and its text.
struct CurlTlsFailure {
    bool certificate_refused = false;
    std::string text;
};

// Through an https proxy, how a TLS handshake ended the hop, if one did: the
// origin's (`origin`, named `host`) or the proxy's. A certificate counts as
// refused only where our side refused it: the alert we sent in answer to the
// peer's Certificate message, or libcurl's own check (the code of a refused
// certificate with no alert from the peer: the host name, or a verify
// result). A fatal alert the peer sent is that peer's own failure.
std::optional<std::string> tls_failure(const TlsRecords& tls, const CurlTlsFailure& curl, bool origin,
                                       const std::string& host);

// On libcurl's GnuTLS build, which gives the debug function no TLS records:
// the text for an origin named `host` that ended the handshake with an alert
// of its own, when libcurl's connect error `text` says so.
std::optional<std::string> gnutls_peer_alert(std::string_view text, const std::string& host);

}  // namespace velkin::platform::http::detail
