// How a failed TLS handshake is blamed, from the records OpenSSL's message
// callback shows on libcurl's OpenSSL build (each record's header, in TLS 1.3
// the inner content type, then the message; the client passes on only the
// alerts and handshake messages, and notes each header the peer's records
// have with the bytes read so far). The input is a handshake as events,
// turned into those records here so that the judgement below knows what
// happened:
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
//                        has or their end; then the connection ends
//   and in a tunnel, the event's bit 3 set makes it the proxy's connection's;
//   as the proxy's connection ends, so does the origin's stream inside it.
// A handshake stops at the first alert that ends it: ours, or the peer's that
// ends a connection by itself, as OpenSSL reads them: in TLS 1.2 a fatal one
// or a close_notify; in TLS 1.3 (once a ServerHello says so) any but
// user_canceled, whatever its level (a warning close_notify ends it, a fatal
// user_canceled does not); or at the peer's last bytes.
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
//
// A reply broken off after the handshake (the peer's Finished came, and in
// a tunnel the origin's where it speaks TLS): events after it are the
// reply's records (whole ones in the last bytes) and how it ended. Told by
// tls_reply_failure for one connection, through a tunnel by
// tunnel_reply_failure, as the client asks them (check_reply,
// check_tunnel_reply). With bit 7 the input is, after the flags, a byte of
// the alert GnuTLS's session last received (255: GnuTLS was not asked), a
// byte of bits (1: the peer went on after it, 2: the peer closed its end),
// then libcurl's receive error text, told by gnutls_reply_failure
// (check_gnutls_reply). Every text is one line of valid UTF-8 with nothing
// to escape.

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/utf8_model.hpp"
#include "model/text.hpp"
#include "platform/http_tls.hpp"

using velkin::platform::http::detail::GnutlsSeen;
using velkin::platform::http::detail::ReplyBreak;
using velkin::platform::http::detail::ReplyEnd;
using velkin::platform::http::detail::TlsRecords;

namespace {

constexpr unsigned char kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22, kApplicationData = 23;
constexpr unsigned char kWarning = 1, kFatal = 2;
constexpr int kClientHello = 1, kServerHello = 2, kCertificate = 11, kFinished = 20;
constexpr int kCloseNotify = 0, kUserCanceled = 90;
const std::string kHost = "pub.test";
const std::string kProxy = "the https proxy";

// The alerts the TLS registry lists.
constexpr int kRegistered[] = {0,  10, 20, 21, 22, 30, 40, 41, 42, 43,  44,  45,  46,  47,  48,  49,  50, 51,
                               60, 70, 71, 80, 86, 90, 100, 109, 110, 111, 112, 113, 114, 115, 116, 120, 121};

bool registered(int code) {
    for (int c : kRegistered)
        if (c == code) return true;
    return false;
}

struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool more() const { return at < end; }
    unsigned next() { return at < end ? *at++ : 0; }
    std::string take(std::size_t n) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end - at));
        std::string s(reinterpret_cast<const char*>(at), n);
        at += n;
        return s;
    }
};

std::string server_hello(bool tls13) {
    std::string body = "\x03\x03" + std::string(32, '\x5a') + std::string(1, '\0');
    std::string extensions;
    if (tls13) {
        body += "\x13\x01";
        body += '\0';
        extensions = std::string("\x00\x2b\x00\x02\x03\x04", 6) + std::string("\x00\x33\x00\x24\x00\x1d\x00\x20", 8) +
                     std::string(32, '\x33');
    } else {
        body += "\xc0\x2f";
        body += '\0';
        extensions = std::string("\xff\x01\x00\x01\x00", 5);
    }
    body += static_cast<char>(extensions.size() >> 8);
    body += static_cast<char>(extensions.size() & 0xff);
    return body + extensions;
}

std::string handshake_message(unsigned type, const std::string& body) {
    std::string m(1, static_cast<char>(type));
    m += static_cast<char>((body.size() >> 16) & 0xff);
    m += static_cast<char>((body.size() >> 8) & 0xff);
    m += static_cast<char>(body.size() & 0xff);
    return m + body;
}

// What happened, as the events say.
struct Story {
    bool tls13 = false;          // a ServerHello said TLS 1.3
    int last_handshake_in = -1;  // the type of the peer's last handshake message
    std::optional<int> peer_alert;           // the one that ended the handshake
    bool peer_sent_any_alert = false;
    std::optional<int> our_alert;            // the one that ended the handshake
    bool our_alert_for_certificate = false;  // in answer to the peer's Certificate
    bool hello_sent = false;   // our ClientHello
    bool finished_in = false;  // the peer's Finished
    bool header_in = false;    // a record header of the peer's was read
    bool first_not_tls = false;  // the first one is no TLS record's
    bool not_tls = false;        // one is, the first or a later one
    bool cut = false;          // the connection ended inside a record
    bool closed = false;       // the peer's last bytes came, then its end
    bool close_notify = false;   // the peer sent one, whatever its level
    bool carrier_gone = false;   // in a tunnel, the proxy's connection under it ended
    bool ended() const { return peer_alert || our_alert || closed || carrier_gone; }
};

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

[[noreturn]] void broken(const char* what, const std::string& text, const std::uint8_t* data, std::size_t size) {
    std::fprintf(stderr, "%s\n  text: %s\n  input:", what, text.c_str());
    for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
    std::fputc('\n', stderr);
    std::abort();
}

// A TLS header a record may have: a content type TLS has, version 3.x, a
// length within 2^14 and its largest expansion (the rule, written apart).
bool tls_header(const std::string& h) {
    const unsigned type = static_cast<unsigned char>(h[0]);
    const unsigned length = (unsigned{static_cast<unsigned char>(h[3])} << 8) | static_cast<unsigned char>(h[4]);
    return type >= 20 && type <= 24 && h[1] == 3 && length <= 16384 + 2048;
}

// One TLS connection: the records OpenSSL's callbacks show, and the bytes
// its read BIO hands OpenSSL, as the events make them.
struct Connection {
    TlsRecords records;
    Story story;

    // One whole record as OpenSSL shows it: the header (noted as read, and
    // as content too, which the client never passes on); once TLS 1.3
    // encrypts, that of an application-data record and the inner type;
    // then the message.
    void record(bool from_peer, unsigned char type, const std::string& message) {
        const bool encrypted = story.tls13;
        std::string header(1, static_cast<char>(encrypted ? kApplicationData : type));
        const std::size_t length = message.size() + (encrypted ? 17 : 0);
        header += "\x03\x03";
        header += static_cast<char>(length >> 8);
        header += static_cast<char>(length & 0xff);
        if (from_peer) {
            records.bytes_in += 5;
            records.note_header(reinterpret_cast<const unsigned char*>(header.data()), header.size());
            records.bytes_in += length;
            story.header_in = true;
        }
        records.note(from_peer, reinterpret_cast<const unsigned char*>(header.data()), header.size());
        if (encrypted) records.note(from_peer, &type, 1);
        records.note(from_peer, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    }

    // The peer's last bytes, read as OpenSSL reads records (a header, then
    // its body), up to a header no TLS record has or their end; then the
    // connection ends. A whole record among them shows no content.
    void tail(const std::string& bytes) {
        for (std::size_t at = 0;;) {
            const std::size_t left = bytes.size() - at;
            if (left < 5) {
                records.bytes_in += left;
                break;
            }
            const std::string header = bytes.substr(at, 5);
            records.bytes_in += 5;
            records.note_header(reinterpret_cast<const unsigned char*>(header.data()), 5);
            const bool first = !story.header_in;
            story.header_in = true;
            if (!tls_header(header)) {
                story.first_not_tls = first;
                story.not_tls = true;
                break;
            }
            at += 5;
            const std::size_t length = (std::size_t{static_cast<unsigned char>(header[3])} << 8) |
                                       static_cast<unsigned char>(header[4]);
            if (bytes.size() - at < length) {
                records.bytes_in += bytes.size() - at;
                story.cut = true;
                break;
            }
            records.bytes_in += length;
            at += length;
        }
        story.closed = true;
        records.read_ended = true;
    }

    void event(unsigned kind, Reader& in, bool says_tls13) {
        switch (kind) {
            case 0:
            case 1: {
                const bool from_peer = kind == 0;
                const unsigned type = in.next();
                const bool hello = from_peer && type == kServerHello;
                const std::string body = hello ? server_hello(says_tls13) : in.take(in.next() % 64);
                record(from_peer, kHandshake, handshake_message(type, body));
                if (from_peer) story.last_handshake_in = static_cast<int>(type);
                if (from_peer && type == kFinished) story.finished_in = true;
                if (!from_peer && type == kClientHello) story.hello_sent = true;
                if (hello) story.tls13 = says_tls13;
                break;
            }
            case 2: {
                const unsigned char level = in.next() & 1 ? kFatal : kWarning;
                const unsigned char code = static_cast<unsigned char>(in.next());
                const unsigned char alert[] = {level, code};
                record(true, kAlert, std::string(reinterpret_cast<const char*>(alert), 2));
                story.peer_sent_any_alert = true;
                if (code == kCloseNotify) story.close_notify = true;
                if (story.tls13 ? code != kUserCanceled : level == kFatal || code == kCloseNotify) story.peer_alert = code;
                break;
            }
            case 3: {
                const unsigned char alert[] = {kFatal, static_cast<unsigned char>(in.next())};
                // OpenSSL sends close_notify as a warning only, never as an end of ours.
                if (alert[1] == kCloseNotify) break;
                record(false, kAlert, std::string(reinterpret_cast<const char*>(alert), 2));
                story.our_alert = alert[1];
                story.our_alert_for_certificate = story.last_handshake_in == kCertificate;
                break;
            }
            case 4:
            case 5:
                record(kind == 4, kChangeCipherSpec, "\x01");
                break;
            default:
                tail(in.take(in.next()));
                break;
        }
    }
};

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


// One line of valid UTF-8 holding nothing to escape.
void check_line(const std::string& said, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < said.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = velkin::test_support::well_formed_utf8_at(said, i, cp);
        if (n == 0) broken("a text that is not valid UTF-8", said, data, size);
        if (velkin::text::must_escape(static_cast<char32_t>(cp)))
            broken("a text holding a line break or a character to escape", said, data, size);
        i += n;
    }
}

// An alert told after the handshake: never a close_notify (a close), and a
// registered one by its name.
void check_alert_named(const ReplyEnd& r, const std::string& said, const std::uint8_t* data, std::size_t size) {
    if (r.alert == kCloseNotify) broken("a close_notify told as an alert after the handshake", said, data, size);
    if (said.find(" ended the TLS connection with an alert of its own: ") == std::string::npos)
        broken("an alert not named as the one of the peer that sent it", said, data, size);
    if (registered(r.alert) == (said.find("number") != std::string::npos))
        broken(registered(r.alert) ? "a registered alert named by its number" : "an unknown alert given a name", said,
               data, size);
}

// The text names WHO, and not the other peer.
void check_names(const std::string& who, const std::string& said, const std::uint8_t* data, std::size_t size) {
    const bool origin = who == kHost;
    const bool host = said.find(kHost) != std::string::npos, proxy = said.find(kProxy) != std::string::npos;
    if (origin ? !host || proxy : host || !proxy)
        broken(origin ? "the origin's break not named as the origin's" : "the proxy's break named as the origin's", said,
               data, size);
}

// How a connection broke off a reply by itself, as its story says: the
// peer's alert that ended it (not a close_notify), bytes that are no TLS
// record, a record cut short, our alert; else nothing of its own.
std::optional<ReplyBreak> own_break(const Story& s) {
    if (s.peer_alert && *s.peer_alert != kCloseNotify) return ReplyBreak::Alert;
    if (s.not_tls) return ReplyBreak::NotTls;
    if (s.cut) return ReplyBreak::Cut;
    if (s.our_alert) return ReplyBreak::Refused;
    return std::nullopt;
}

const char* wrong_break(ReplyBreak want) {
    switch (want) {
        case ReplyBreak::Alert: return "the peer's alert that ended its connection is not named as its own";
        case ReplyBreak::NotTls: return "bytes that are no TLS record not told so";
        case ReplyBreak::Cut: return "a record cut short not told so (as a clean close, or nothing)";
        case ReplyBreak::Refused: return "our alert at a record we could not accept not told so";
        case ReplyBreak::Closed: break;
    }
    return "a close not told so";
}

// One connection's reply after its handshake, told by tls_reply_failure:
// as its own break, else nothing (a close is the caller's).
void check_reply(const Story& s, const std::optional<ReplyEnd>& r, const std::string& who, const std::uint8_t* data,
                 std::size_t size) {
    const std::string said = r ? r->text() : "";
    check_line(said, data, size);
    const auto want = own_break(s);
    if (!want) {
        if (r) broken("an answer where no rule applies", said, data, size);
        return;
    }
    if (!r || r->how != *want) broken(wrong_break(*want), said, data, size);
    if (r->who != who) broken("a break named as another peer's", said, data, size);
    check_names(who, said, data, size);
    if (r->how == ReplyBreak::Alert) {
        if (r->alert != *s.peer_alert) broken("an alert named that did not end the peer's connection", said, data, size);
        check_alert_named(*r, said, data, size);
    }
}

// Through a tunnel: the origin's connection's own break is the origin's;
// else the proxy's connection's own break, or its close with no
// close_notify, is the proxy's, never the origin's; else a close (libcurl
// says the stream ended, the origin's stream inside the tunnel ended, or
// the proxy's close_notify passed it on) is the origin's; else nothing.
void check_tunnel_reply(const Story& o, const Story& p, bool stream_ended, const std::optional<ReplyEnd>& r,
                        const std::uint8_t* data, std::size_t size) {
    const std::string said = r ? r->text() : "";
    check_line(said, data, size);
    if (r) check_names(r->who, said, data, size);
    if (r && r->how == ReplyBreak::Alert) {
        const Story& sender = r->who == kHost ? o : p;
        if (!sender.peer_alert || *sender.peer_alert != r->alert)
            broken("an alert named as the one of a peer whose connection it did not end", said, data, size);
        check_alert_named(*r, said, data, size);
    }
    if (const auto want = own_break(o)) {
        if (!r || r->how != *want) broken(wrong_break(*want), said, data, size);
        if (r->who != kHost) broken("the origin's own break blamed on the proxy", said, data, size);
        return;
    }
    if (r && r->who == kHost && r->how != ReplyBreak::Closed)
        broken("the origin named for a break only the proxy's connection shows", said, data, size);
    if (const auto want = own_break(p)) {
        if (!r || r->how != *want) broken(wrong_break(*want), said, data, size);
        return;
    }
    if (p.closed && !p.close_notify) {
        if (!r || r->who != kProxy || r->how != ReplyBreak::Closed)
            broken("the proxy's close with no close_notify not told as the proxy's", said, data, size);
        return;
    }
    const bool closed = stream_ended || o.closed || o.carrier_gone || p.close_notify;
    if (closed != r.has_value()) broken(closed ? "a close not told" : "an answer where no rule applies", said, data, size);
}

// GnuTLS, loaded as libcurl's GnuTLS build has it, and its own texts.
struct GnutlsTexts {
    const char* (*error)(int) = nullptr;
    const char* (*alert)(int) = nullptr;
};

const GnutlsTexts& gnutls_texts() {
    static const GnutlsTexts g = [] {
        void* lib = dlopen("libgnutls.so.30", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            std::fprintf(stderr, "libgnutls.so.30 does not load: %s\n", dlerror());
            std::abort();
        }
        GnutlsTexts g;
        g.error = reinterpret_cast<const char* (*)(int)>(dlsym(lib, "gnutls_strerror"));
        g.alert = reinterpret_cast<const char* (*)(int)>(dlsym(lib, "gnutls_alert_get_name"));
        if (!g.error || !g.alert) std::abort();
        return g;
    }();
    return g;
}

// libcurl's receive error on its GnuTLS build, told by gnutls_reply_failure.
void check_gnutls_reply(const std::uint8_t* data, std::size_t size) {
    const GnutlsTexts& g = gnutls_texts();
    Reader in{data + 1, data + size};
    GnutlsSeen seen;
    const unsigned alert = in.next(), bits = in.next();
    seen.alert = alert == 255 ? -1 : static_cast<int>(alert);
    seen.went_on = bits & 1;
    seen.peer_closed = bits & 2;
    const std::string text = in.take(size);
    const auto r = velkin::platform::http::detail::gnutls_reply_failure(text, kHost, seen);
    const std::string said = r ? r->text() : "";
    check_line(said, data, size);
    const auto says = [&](const char* what) { return what && text.ends_with(std::string(": ") + what); };
    // The errors GnuTLS reports as a reply's records break off, and its names of alerts.
    constexpr int kUnsupportedVersion = -8, kUnexpectedLength = -9, kFatalAlert = -12, kUnexpectedPacket = -15,
                  kWarningAlert = -16, kDecryptionFailed = -24, kPullError = -54, kPremature = -110, kEof = -328,
                  kRecordOverflow = -417;
    bool any = false;
    for (int code : {kUnsupportedVersion, kUnexpectedLength, kFatalAlert, kUnexpectedPacket, kWarningAlert,
                     kDecryptionFailed, kPullError, kPremature, kEof, kRecordOverflow})
        any = any || says(g.error(code));
    for (int code : kRegistered) any = any || says(g.alert(code));
    if (!any && r) broken("an answer where no rule applies", said, data, size);
    if (!r) return;
    if (r->who != kHost) broken("GnuTLS's break named as another peer's", said, data, size);
    check_names(kHost, said, data, size);
    if (r->how == ReplyBreak::Alert) {
        check_alert_named(*r, said, data, size);
        // The alert the session received, or where GnuTLS was not asked, the one its text names.
        if (seen.alert >= 0 ? r->alert != seen.alert : !says(g.alert(r->alert)))
            broken("an alert named that the peer did not send", said, data, size);
    }
    if (says(g.error(kUnexpectedLength)) && (r->how == ReplyBreak::Closed || (seen.peer_closed && r->how != ReplyBreak::Cut)))
        broken("a record cut short told as a clean close", said, data, size);
    if ((says(g.error(kUnsupportedVersion)) || says(g.error(kRecordOverflow))) && r->how != ReplyBreak::NotTls)
        broken("a header no TLS record has not told so", said, data, size);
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
    while (in.more() && !(tunnel ? origin.story.ended() && proxy.story.ended() : origin.story.ended())) {
        const unsigned event = in.next();
        Connection& c = tunnel && (event & 8) ? proxy : origin;
        (c.story.ended() ? gone : c).event(event % 8, in, says_tls13);
        if (tunnel && proxy.story.ended() && !origin.story.ended()) {
            origin.story.carrier_gone = true;
            origin.records.read_ended = true;
        }
    }

    if (!tunnel) {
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
    } else if (tunnel && (plain_origin || origin.story.finished_in)) {
        // A plain origin's connection shows the client nothing.
        const Connection none;
        const Connection& o = plain_origin ? none : origin;
        const auto r = detail::tunnel_reply_failure(proxy.records, o.records, !plain_origin, stream_ended, kHost);
        check_tunnel_reply(o.story, proxy.story, stream_ended, r, data, size);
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
