// How a failed TLS handshake, and a reply broken off after it, are blamed,
// from the records OpenSSL's message callback shows on libcurl's OpenSSL
// build (each record's header, in TLS 1.3 the inner content type, then the
// message; the client passes on only the alerts and handshake messages, and
// notes each header the peer's records have with the bytes read so far).
// This file holds the input's format, the handshake's checks and the target;
// tls_records_model.hpp turns the events into those records and notes what
// happened, so that the judgement knows it; tls_reply_checks.hpp holds the
// checks of a reply and of GnuTLS's receive errors. The input:
//   byte 0: bit 0, a ServerHello says TLS 1.3 (else 1.2); bit 1, the
//           origin's handshake inside the tunnel (else the https proxy's
//           own); bit 2, libcurl ended with the code of a refused
//           certificate; bit 3, OpenSSL's verification found it expired;
//           bit 4, a tunnel: the origin's connection inside an https
//           proxy's, which has answered the CONNECT, and the proxy's own
//           (bit 1 is then unused); bit 5, libcurl says the reply's stream
//           ended early (else that a read failed); bit 6, in a tunnel the
//           origin speaks plain HTTP inside it (no TLS of its own); bit 7,
//           none of this: a GnuTLS receive error (below)
//   then events, the first byte's value modulo 8 picking one:
//     0 TYPE [LEN BODY]  the peer's handshake message (a ServerHello is
//                        written whole, LEN and BODY only for others)
//     1 TYPE [LEN BODY]  ours
//     2 LEVEL CODE       the peer's alert (LEVEL's bit 0: fatal, else warning)
//     3 CODE             our alert (fatal, as OpenSSL sends them)
//     4, 5               the peer's, our ChangeCipherSpec
//     6, 7 LEN BYTES     the peer's last bytes, read as records are read (a
//                        header, then its body) up to a header no TLS record
//                        has or their end; then the connection ends (7: the
//                        peer resets it)
//   and in a tunnel, the event's bit 3 set makes it the proxy's connection's;
//   as the proxy's connection ends, so does the origin's stream inside it.
//   A GnuTLS receive error (bit 7): after the flags, a byte of the alert
//   GnuTLS's session last received (255: GnuTLS was not asked), a byte of
//   bits (1: the peer went on after it, 2: the peer closed its end, 4: it
//   reset it), then libcurl's receive error text.
// Where a handshake stops, and that the events after the peer's Finished
// are a reply's, is the model's (tls_records_model.hpp). The client stops
// reading at a peer's alert after its handshake, as long as neither
// connection had ended (it tells that as the reply's end, never as the
// handshake's).
//
// A certificate counts as refused only after our alert in answer to the
// peer's Certificate message, or by libcurl's own check (its code with no
// alert from the peer that ended the handshake), and says why in the
// program's words: OpenSSL's verification result where it failed, else for
// its names. An alert of the peer's that ended the handshake is named as
// that peer's, and by name. A handshake that began (our ClientHello) and
// broke off otherwise is told as its bytes say: the peer's first record
// header no TLS one, a record cut short, else, before the peer's Finished,
// our alert or the peer's close. Through a tunnel, each end is named as the
// peer whose it was (check_tunnel). Then the bytes are noted as they come,
// for the sanitizers only.

#include <cstdint>
#include <string>

#include "platform/http_tls.hpp"
#include "tls_records_model.hpp"
#include "tls_reply_checks.hpp"

using namespace fuzz_tls;

namespace {

// How a handshake that broke off is told, as the text says it.
enum class Break { None, NotTls, Cut, Closed, Refused };

Break said_break(const std::string& said) {
    if (said.find(" did not answer in TLS: it sent bytes that are not a TLS record") != std::string::npos)
        return Break::NotTls;
    if (said.find(" closed the connection in the middle of a TLS record") != std::string::npos) return Break::Cut;
    if (said.find(" closed the connection during the TLS handshake") != std::string::npos) return Break::Closed;
    if (said.find(" failed: our side could not accept what it sent") != std::string::npos) return Break::Refused;
    return Break::None;
}

// The checks on the text for one connection's handshake, the origin's or
// the https proxy's (`origin`).
void check_connection(const Connection& c, const std::string& said, bool origin, bool curl_refused,
                      bool verify_failed, const std::uint8_t* data, std::size_t size) {
    const Story& story = c.story;
    const bool refusal = said.find("was not accepted") != std::string::npos;
    const bool peers = said.find("alert of its own") != std::string::npos;
    if (refusal) {
        const bool ours = story.our_alert && story.our_alert_for_certificate;
        const bool curls = curl_refused && !story.peer_alert;
        if (!ours && !curls) broken("a certificate refusal claimed after neither our alert nor libcurl's check", said, data, size);
        const char* why = verify_failed ? ": it has expired"
                          : ours        ? nullptr
                                        : ": it is for another host";
        // A Certificate message that holds a certificate names the hosts it is for, or that it names none.
        const bool for_no_host = !verify_failed && !ours && said.find(": it names no host") != std::string::npos;
        if (why && !for_no_host && said.find(why) == std::string::npos)
            broken("a refusal that does not say why", said, data, size);
    }
    if (peers && !story.peer_sent_any_alert) broken("a peer's alert claimed that it never sent", said, data, size);
    if (story.peer_alert) {
        if (!peers) broken("the peer's alert that ended the handshake is not named as its own", said, data, size);
        if (registered(*story.peer_alert) && said.find("number") != std::string::npos)
            broken("a registered alert named by its number", said, data, size);
    }
    // A handshake that began and broke off otherwise: bytes that are no TLS
    // as its first, a record cut short, else (before the peer's Finished)
    // our alert or the peer's close.
    if (!refusal && !peers) {
        Break want = Break::None;
        if (story.hello_sent) {
            if (story.first_not_tls) want = Break::NotTls;
            else if (story.cut) want = Break::Cut;
            else if (!story.finished_in) want = story.our_alert ? Break::Refused : Break::Closed;
        }
        if (said_break(said) != want) broken("a handshake's break not told as its bytes say", said, data, size);
    }
    if (!said.empty()) {
        const bool names_host = said.find(kHost) != std::string::npos;
        if (origin != names_host || (!origin && said.find("proxy") == std::string::npos))
            broken(origin ? "the origin's handshake blamed on the proxy" : "the proxy's handshake blamed on the origin",
                   said, data, size);
    }
}

// Through an https proxy: which connection ended the hop is named as it
// happened. An alert is named only as the one of the peer that sent it;
// the origin's alert that ended its connection by itself is its own, as are
// its bytes that are no TLS and its record cut short; the proxy's own alert
// (not a close_notify) is the proxy's when the origin's connection did not
// end by itself; and our end of the proxy's connection, or its record cut
// short, is the proxy's.
void check_tunnel(const Connection& origin, const Connection& proxy, const std::string& said,
                  const std::uint8_t* data, std::size_t size) {
    const bool alert = said.find("alert of its own") != std::string::npos;
    const bool names_origin = said.find(kHost) != std::string::npos;
    const bool names_proxy = said.find("the https proxy") != std::string::npos;
    if (alert && names_origin && !origin.story.peer_sent_any_alert)
        broken("an alert named as the origin's that the origin never sent", said, data, size);
    if (alert && names_proxy && !proxy.story.peer_sent_any_alert)
        broken("an alert named as the proxy's that the proxy never sent", said, data, size);
    const Story& o = origin.story;
    const bool proxy_broke = proxy.story.our_alert || proxy.story.cut;
    const bool origin_ended = o.peer_alert || (o.our_alert && o.our_alert_for_certificate) || o.first_not_tls || o.cut;
    if (proxy_broke && names_origin) broken("our end of the proxy's connection blamed on the origin", said, data, size);
    if (!proxy_broke && o.peer_alert && !(alert && names_origin))
        broken("the origin's alert that ended its connection is not named as its own", said, data, size);
    if (!proxy_broke && o.hello_sent && (o.first_not_tls || o.cut) && !names_origin)
        broken("the origin's bytes blamed on the proxy", said, data, size);
    const auto& p = proxy.story.peer_alert;
    if (!proxy_broke && !origin_ended && p && *p != kCloseNotify && !(alert && names_proxy))
        broken("the proxy's own alert is not named as the proxy's", said, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 128) {
        check_gnutls_reply(data, size);
        return 0;
    }
    Reader in{data, data + size};
    const unsigned flags = in.next();
    const bool says_tls13 = flags & 1, origin_flag = flags & 2;
    const bool curl_refused = flags & 4;
    const bool verify_failed = flags & 8;
    const bool tunnel = flags & 16;
    const bool stream_ended = flags & 32;
    const bool plain_origin = tunnel && (flags & 64);
    constexpr long kCertificateHasExpired = 10;

    Connection origin, proxy;
    origin.own_socket = !tunnel;
    if (verify_failed) origin.records.verify_result = proxy.records.verify_result = kCertificateHasExpired;
    if (tunnel) {
        // The proxy's own handshake was done: it has answered the CONNECT.
        proxy.record(false, kHandshake, handshake_message(kClientHello, "hi"));
        proxy.record(true, kHandshake, handshake_message(kServerHello, server_hello(says_tls13)));
        proxy.story.tls13 = says_tls13;
        proxy.record(true, kHandshake, handshake_message(kFinished, "fn"));
        proxy.story.hello_sent = proxy.story.finished_in = true;
        proxy.story.last_handshake_in = kFinished;
    }
    // Without a tunnel every event is the one connection's; in one, an
    // event with its bit 3 set is the proxy's.
    Connection gone;  // takes the events of a connection that has ended
    bool stopped = false;  // at a peer's alert after its handshake
    while (in.more() && !(tunnel ? origin.story.ended() && proxy.story.ended() : origin.story.ended())) {
        const bool reading = !origin.story.ended() && !proxy.story.ended();
        const unsigned event = in.next();
        Connection& c = tunnel && (event & 8) ? proxy : origin;
        (c.story.ended() ? gone : c).event(event % 8, in, says_tls13);
        if (reading && (origin.records.alert_after_handshake || proxy.records.alert_after_handshake)) {
            stopped = true;
            break;
        }
        if (tunnel && proxy.story.ended() && !origin.story.ended()) {
            origin.story.carrier_gone = true;
            origin.records.read_ended = true;
        }
    }

    if (stopped) {
        // Told as the reply's end (below).
    } else if (!tunnel) {
        const auto text = velkin::platform::http::detail::tls_failure(origin.records, curl_refused, origin_flag, kHost);
        check_connection(origin, text.value_or(""), origin_flag, curl_refused, verify_failed, data, size);
    } else {
        const bool by_proxy = velkin::platform::http::detail::proxy_ended_tunnel(proxy.records, origin.records);
        const Connection& judged = by_proxy ? proxy : origin;
        const auto text = velkin::platform::http::detail::tls_failure(judged.records, curl_refused, !by_proxy, kHost);
        check_connection(judged, text.value_or(""), !by_proxy, curl_refused, verify_failed, data, size);
        check_tunnel(origin, proxy, text.value_or(""), data, size);
    }

    // The reply, once the handshake was done.
    namespace detail = velkin::platform::http::detail;
    if (!tunnel && origin.story.finished_in) {
        const std::string who = origin_flag ? kHost : kProxy;
        check_reply(origin.story, detail::tls_reply_failure(origin.records, who), who, data, size);
    } else if (tunnel && (plain_origin || origin.story.finished_in || stopped)) {
        // A plain origin's connection shows the client nothing; where the
        // client stopped, libcurl's stream did not end.
        const Connection none;
        const Connection& o = plain_origin ? none : origin;
        const bool ended = stream_ended && !stopped;
        const auto r = detail::tunnel_reply_failure(proxy.records, o.records, !plain_origin, ended, kHost);
        check_tunnel_reply(o.story, proxy.story, ended, r, data, size);
    }

    // The same bytes as records of any shape: one byte of length, then the
    // record; odd lengths are the peer's.
    TlsRecords raw;
    for (Reader r{data, data + size}; r.more();) {
        const unsigned n = r.next();
        const std::string bytes = r.take(n / 2);
        raw.note(n & 1, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    (void)velkin::platform::http::detail::tls_failure(raw, curl_refused, origin_flag, kHost);
    return 0;
}
