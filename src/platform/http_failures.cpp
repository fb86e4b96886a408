// How a hop of the HTTP client failed, in the program's own words: a
// refused certificate or TLS handshake, a reply broken off, a proxy's refusal.

#include "platform/http_transfer.hpp"

namespace velkin::platform::http::detail {

namespace {

// A peer's certificate that was checked and refused.
bool certificate_failure(CURLcode code) { return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR; }

// How a TLS handshake ended the hop, if one did: whose certificate was
// refused, or which peer ended it. Through an https proxy both ends may speak
// TLS: the origin's once the proxy has answered the CONNECT, unless the
// proxy's own TLS connection ended it then; else the proxy's. Elsewhere TLS
// is only ever the origin's (an http proxy relays the bytes of its tunnel),
// on the GnuTLS build.
// A certificate is checked against the host connected to, which an override
// may have changed: the words name that one (`peer`).
std::optional<std::string> hop_tls_failure(Transfer::Impl& impl) {
    const std::string& peer = impl.peer;
    if (impl.https_proxy) {
        long connect_code = 0;
        impl.api->easy_getinfo(impl.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        const bool origin =
            impl.tls_hop && connect_code != 0 && !proxy_ended_tunnel(impl.proxy_tls, impl.origin_tls);
        return tls_failure(origin ? impl.origin_tls : impl.proxy_tls, certificate_failure(impl.result), origin, peer);
    }
    if (impl.api != &curl()) return std::nullopt;
    // libcurl fails a chain GnuTLS will not verify with a bare connect error.
    if (impl.refused_here || certificate_failure(impl.result) || impl.gnutls_seen.chain_too_long())
        return certificate_refusal("the certificate of " + peer, impl.gnutls_seen.fault(), impl.gnutls_seen.certificate,
                                   impl.gnutls_seen.host);
    if (impl.result == CURLE_SSL_CONNECT_ERROR) return gnutls_failure(impl.error_buf, peer, impl.gnutls_seen);
    return std::nullopt;
}

// libcurl's codes for a reply that broke off: a read failed, or the stream
// ended early (CURLE_PARTIAL_FILE), before any byte of the reply
// (CURLE_GOT_NOTHING) or, in the head, where libcurl takes a clean end for
// the reply's (CURLE_OK); or the hop stopped at a peer's alert.
bool reply_broke(const Transfer::Impl& impl) {
    const CURLcode r = impl.result;
    return r == CURLE_OK || r == CURLE_RECV_ERROR || r == CURLE_PARTIAL_FILE || r == CURLE_GOT_NOTHING ||
           impl.alert_ended();
}

// Whether the hop's TLS handshakes were done, so that its failure broke off
// the reply: through an https proxy, the origin's inside the tunnel where
// the hop speaks TLS to it, else the proxy's own. On the GnuTLS build a
// handshake's failure has codes of its own.
bool handshakes_done(const Transfer::Impl& impl) {
    if (!impl.https_proxy) return true;
    return impl.tls_hop ? impl.origin_tls.finished_in : impl.proxy_tls.finished_in;
}

}  // namespace

// How the hop's connections broke off the reply once their handshakes were
// done, if they did, in the same words on every path and build: libcurl's
// code says a read failed, or that the stream ended (reply_broke), what
// libcurl's socket found says whether the peer reset the connection, and
// what each TLS connection showed says how. Through an https proxy both
// connections are asked (tunnel_reply_failure).
std::optional<ReplyEnd> reply_failure(const Transfer::Impl& impl) {
    if (!reply_broke(impl)) return std::nullopt;
    const bool ended = impl.result != CURLE_RECV_ERROR && !impl.alert_ended();
    if (impl.https_proxy) return tunnel_reply_failure(impl.proxy_tls, impl.origin_tls, impl.tls_hop, ended, impl.peer);
    if (!impl.tls_hop && impl.reset) return ReplyEnd{impl.peer, ReplyBreak::Reset};
    // A plain connection's end, or a TLS one's: GnuTLS ends a stream without
    // an error only after the peer's close_notify.
    if (ended) return ReplyEnd{impl.peer, ReplyBreak::Closed};
    if (!impl.tls_hop || impl.api != &curl()) return std::nullopt;
    return gnutls_reply_failure(impl.error_buf, impl.peer, impl.gnutls_seen);
}

namespace {

// The text of a proxy's refusal, in a tunnel curl opened, to open it to
// `host`; nullopt when the failure was not one. An interim status is no
// refusal: curl takes it for the proxy's answer.
std::optional<std::string> tunnel_refusal(Transfer::Impl& impl, const std::string& proxy_at, const std::string& host) {
    long code = 0;
    impl.api->easy_getinfo(impl.easy, CURLINFO_HTTP_CONNECTCODE, &code);
    if (code < 300 || code > 999) return std::nullopt;
    return refusal_text(proxy_at, host, static_cast<int>(code));
}

}  // namespace

// Why a hop's reply ended before its final head: its address refused, a
// head that does not read, a proxy's refusal, a TLS handshake, a reply
// broken off after it, else libcurl's words. A close, with a close_notify or
// none, is the reply's end, as libcurl takes a clean one.
AppError head_failure(Transfer::Impl& impl, const std::string& host, const std::string& shown,
                      const std::string& where, const ProxyAddress* proxy, bool tunnel) {
    if (impl.refused_connection && impl.result != CURLE_OK) return AppError::network(kPrivateRefusal + shown);
    if (impl.bad_head) return AppError::network("no valid final HTTP status in the reply from " + where);
    // Once the handshakes were done a close_notify is the reply's end, not
    // an alert; a peer's alert that stopped the hop is told as the reply's
    // end wherever it came.
    const bool reply_ended = impl.alert_ended() || (reply_broke(impl) && handshakes_done(impl));
    if (impl.result != CURLE_OK && !reply_ended) {
        if (proxy && !tunnel)
            if (auto refusal = tunnel_refusal(impl, proxy->shown(), host)) return AppError::network(*refusal);
        if (auto ended = hop_tls_failure(impl))
            return AppError::network(*ended + " (" + where + ")");
    }
    const std::string ended_early = "the reply from " + where + " ended before a final HTTP status";
    if (auto broke = reply_failure(impl))
        return AppError::network(broke->how == ReplyBreak::Closed ? ended_early : broke->text() + " (" + where + ")");
    if (impl.result != CURLE_OK) return AppError::network(text::escape_controls(impl.failure_text()) + " (" + where + ")");
    return AppError::network(ended_early);
}

}  // namespace velkin::platform::http::detail
