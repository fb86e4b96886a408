// fuzz_tls_records' checks of a reply broken off after the handshake: one
// connection's, told by tls_reply_failure (check_reply); through a tunnel,
// told by tunnel_reply_failure as the client asks it, the origin's
// connection first, then the proxy's (check_tunnel_reply); and libcurl's
// receive error on its GnuTLS build, told by gnutls_reply_failure with
// libgnutls loaded for its own texts (check_gnutls_reply). Every text is one
// line of valid UTF-8 with nothing to escape (check_line).

#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fixtures/utf8_model.hpp"
#include "model/text.hpp"
#include "platform/http_tls.hpp"
#include "tls_records_model.hpp"

namespace fuzz_tls {

using velkin::platform::http::detail::GnutlsSeen;
using velkin::platform::http::detail::ReplyBreak;
using velkin::platform::http::detail::ReplyEnd;

// One line of valid UTF-8 holding nothing to escape.
inline void check_line(const std::string& said, const std::uint8_t* data, std::size_t size) {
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
inline void check_alert_named(const ReplyEnd& r, const std::string& said, const std::uint8_t* data,
                              std::size_t size) {
    if (r.alert == kCloseNotify) broken("a close_notify told as an alert after the handshake", said, data, size);
    if (said.find(" ended the TLS connection with an alert of its own: ") == std::string::npos)
        broken("an alert not named as the one of the peer that sent it", said, data, size);
    if (registered(r.alert) == (said.find("number") != std::string::npos))
        broken(registered(r.alert) ? "a registered alert named by its number" : "an unknown alert given a name", said,
               data, size);
}

// The text names WHO, and not the other peer.
inline void check_names(const std::string& who, const std::string& said, const std::uint8_t* data, std::size_t size) {
    const bool origin = who == kHost;
    const bool host = said.find(kHost) != std::string::npos, proxy = said.find(kProxy) != std::string::npos;
    if (origin ? !host || proxy : host || !proxy)
        broken(origin ? "the origin's break not named as the origin's" : "the proxy's break named as the origin's", said,
               data, size);
}

// How a connection broke off a reply by itself, as its story says: the
// peer's alert that ended it (not a close_notify), bytes that are no TLS
// record, a reset (in a record's middle too), a record cut short, our
// alert; else nothing of its own.
inline std::optional<ReplyBreak> own_break(const Story& s) {
    if (s.peer_alert && *s.peer_alert != kCloseNotify) return ReplyBreak::Alert;
    if (s.not_tls) return ReplyBreak::NotTls;
    if (s.reset) return ReplyBreak::Reset;
    if (s.cut) return ReplyBreak::Cut;
    if (s.our_alert) return ReplyBreak::Refused;
    return std::nullopt;
}

inline const char* wrong_break(ReplyBreak want) {
    switch (want) {
        case ReplyBreak::Alert: return "the peer's alert that ended its connection is not named as its own";
        case ReplyBreak::NotTls: return "bytes that are no TLS record not told so";
        case ReplyBreak::Cut: return "a record cut short not told so (as a clean close, or nothing)";
        case ReplyBreak::Refused: return "our alert at a record we could not accept not told so";
        case ReplyBreak::Reset: return "a reset not told so";
        case ReplyBreak::Closed: break;
    }
    return "a close not told so";
}

// One connection's reply after its handshake, told by tls_reply_failure:
// as its own break, else nothing (a close is the caller's).
inline void check_reply(const Story& s, const std::optional<ReplyEnd>& r, const std::string& who,
                        const std::uint8_t* data, std::size_t size) {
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

// Through a tunnel: the origin's connection's own break is the origin's
// (but a record of its cut short as the proxy reset its connection); else
// the proxy's connection's own break, or its close with no close_notify, is
// the proxy's, never the origin's; else a close (libcurl says the stream
// ended, the origin's stream inside the tunnel ended, or the proxy's
// close_notify passed it on) is the origin's; else nothing.
inline void check_tunnel_reply(const Story& o, const Story& p, bool stream_ended, const std::optional<ReplyEnd>& r,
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
    if (r && r->how == ReplyBreak::Reset && r->who == kHost)
        broken("the proxy's reset blamed on the origin", said, data, size);
    if (const auto want = own_break(o); want && !(p.reset && *want == ReplyBreak::Cut)) {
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

inline const GnutlsTexts& gnutls_texts() {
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

// The break that words of the reply's say, read back, where they name
// `who` in one of its forms (nullopt: in none).
inline std::optional<ReplyBreak> said_reply(const std::string& said, const std::string& who) {
    if (said.starts_with(who + " ended the TLS connection with an alert of its own: ")) return ReplyBreak::Alert;
    if (said == who + " stopped speaking TLS: it sent bytes that are not a TLS record") return ReplyBreak::NotTls;
    if (said == who + " closed the connection in the middle of a TLS record") return ReplyBreak::Cut;
    if (said == "the TLS connection with " + who + " failed: our side could not accept what it sent")
        return ReplyBreak::Refused;
    if (said == who + " closed the connection before the end of its reply") return ReplyBreak::Closed;
    if (said == who + " reset the connection before the end of its reply") return ReplyBreak::Reset;
    return std::nullopt;
}

// The errors GnuTLS reports as a reply's records break off.
inline constexpr int kUnsupportedVersion = -8, kUnexpectedLength = -9, kFatalAlert = -12, kUnexpectedPacket = -15,
                     kWarningAlert = -16, kDecryptionFailed = -24, kPullError = -54, kPremature = -110, kEof = -328,
                     kRecordOverflow = -417;
inline constexpr int kGnutlsErrors[] = {kUnsupportedVersion, kUnexpectedLength, kFatalAlert, kUnexpectedPacket,
                                        kWarningAlert,       kDecryptionFailed, kPullError, kPremature,
                                        kEof,                kRecordOverflow};
inline constexpr int kNoRenegotiation = 100;

// The same break on the OpenSSL build, as GnuTLS's error and what its
// session received say it happened: the origin's TLS connection, its
// handshake done, inside a tunnel whose proxy shows nothing, as the client
// asks tunnel_reply_failure. nullopt where they tell no one break (GnuTLS
// was not asked, or its words fit a handshake's rather than a reply's).
inline std::optional<ReplyEnd> openssl_twin(const GnutlsTexts& g, const std::string& text, const GnutlsSeen& seen) {
    const auto says = [&](const char* what) { return what && text.ends_with(std::string(": ") + what); };
    Connection origin, proxy;
    origin.records.hello_sent = origin.records.finished_in = true;
    proxy.records.hello_sent = proxy.records.finished_in = true;
    bool stream_ended = false;
    const auto alert = [&](unsigned char level, int code) {
        const unsigned char bytes[] = {level, static_cast<unsigned char>(code)};
        origin.records.note(true, bytes, 2);
        stream_ended = code == kCloseNotify;  // libcurl's clean end
    };
    const auto header = [&](const std::string& h, std::uint64_t body) {
        origin.records.bytes_in += 5;
        origin.records.note_header(reinterpret_cast<const unsigned char*>(h.data()), 5);
        origin.records.bytes_in += body;
        origin.records.read_ended = true;
    };
    int named = -1;  // the alert GnuTLS's text names, where it was not asked
    if (seen.alert < 0)
        for (int code : kRegistered)
            if (says(g.alert(code))) named = code;
    if (seen.alert > 0 && (says(g.error(kWarningAlert)) || says(g.error(kFatalAlert)) || says(g.alert(seen.alert))))
        alert(kWarning, seen.alert);
    else if (seen.alert == 0 && (says(g.error(kFatalAlert)) || says(g.alert(0))))
        alert(kFatal, kCloseNotify);
    else if (named >= 0)
        alert(kFatal, named);
    else if (says(g.error(kEof)))
        alert(kWarning, kCloseNotify);
    else if (seen.alert < 0 || (seen.alert == kNoRenegotiation && !seen.went_on && says(g.error(kUnexpectedPacket))))
        return std::nullopt;
    else if (seen.alert > 0 && !seen.went_on && (says(g.error(kPremature)) || says(g.error(kPullError))))
        alert(kWarning, seen.alert);  // a warning, then the close: the client stops at the warning
    else if (seen.reset)
        origin.records.reset = true;
    else if (says(g.error(kUnexpectedPacket)) || says(g.error(kUnsupportedVersion)) || says(g.error(kRecordOverflow)))
        header("<html", 0);
    else if (says(g.error(kUnexpectedLength)) && seen.peer_closed)
        header(std::string("\x17\x03\x03\x00\x40", 5), 10);
    else if (says(g.error(kUnexpectedLength)) || says(g.error(kDecryptionFailed))) {
        const unsigned char bad_record_mac[] = {kFatal, 20};
        origin.records.note(false, bad_record_mac, 2);
    } else if (says(g.error(kPremature)) || says(g.error(kPullError)))
        origin.records.read_ended = true;
    else
        return std::nullopt;
    return velkin::platform::http::detail::tunnel_reply_failure(proxy.records, origin.records, true, stream_ended, kHost);
}

// libcurl's receive error on its GnuTLS build, told by gnutls_reply_failure.
inline void check_gnutls_reply(const std::uint8_t* data, std::size_t size) {
    const GnutlsTexts& g = gnutls_texts();
    Reader in{data + 1, data + size};
    GnutlsSeen seen;
    const unsigned alert = in.next(), bits = in.next();
    seen.alert = alert == 255 ? -1 : static_cast<int>(alert);
    seen.went_on = bits & 1;
    seen.peer_closed = bits & 2;
    seen.reset = bits & 4;
    const std::string text = in.take(size);
    const auto r = velkin::platform::http::detail::gnutls_reply_failure(text, kHost, seen);
    const std::string said = r ? r->text() : "";
    check_line(said, data, size);
    const auto says = [&](const char* what) { return what && text.ends_with(std::string(": ") + what); };
    bool any = false;
    for (int code : kGnutlsErrors) any = any || says(g.error(code));
    for (int code : kRegistered) any = any || says(g.alert(code));
    if (!any && !seen.reset && r) broken("an answer where no rule applies", said, data, size);
    // The same words as the OpenSSL build's for the same break.
    if (const auto twin = openssl_twin(g, text, seen); twin && twin->text() != said)
        broken(("not the OpenSSL build's words for the same break: " + twin->text()).c_str(), said, data, size);
    if (!r) {
        if (seen.reset) broken("a reset not told so", said, data, size);
        return;
    }
    if (r->who != kHost) broken("GnuTLS's break named as another peer's", said, data, size);
    check_names(kHost, said, data, size);
    // One wording for each break, the program's own: none of GnuTLS's or libcurl's words.
    if (said_reply(said, kHost) != r->how) broken("a break told in words that are not its own", said, data, size);
    for (int code : kGnutlsErrors)
        if (said.find(g.error(code)) != std::string::npos) broken("GnuTLS's words in the text", said, data, size);
    if (said.find("GnuTLS") != std::string::npos || said.find("recv error") != std::string::npos)
        broken("libcurl's words in the text", said, data, size);
    if (r->how == ReplyBreak::Alert) {
        check_alert_named(*r, said, data, size);
        // The alert the session received, or where GnuTLS was not asked, the one its text names.
        if (seen.alert >= 0 ? r->alert != seen.alert : !says(g.alert(r->alert)))
            broken("an alert named that the peer did not send", said, data, size);
    }
    if (says(g.error(kUnexpectedLength)) && (r->how == ReplyBreak::Closed || (seen.peer_closed && r->how != ReplyBreak::Cut)) &&
        !(seen.reset && r->how == ReplyBreak::Reset))
        broken("a record cut short told as a clean close", said, data, size);
    if ((says(g.error(kUnsupportedVersion)) || says(g.error(kRecordOverflow))) && r->how != ReplyBreak::NotTls &&
        r->how != ReplyBreak::Alert && r->how != ReplyBreak::Reset)
        broken("a header no TLS record has not told so", said, data, size);
    if (seen.reset && r->how != ReplyBreak::Reset && r->how != ReplyBreak::Alert && r->how != ReplyBreak::Closed)
        broken("a reset not told so", said, data, size);
}

}  // namespace fuzz_tls
