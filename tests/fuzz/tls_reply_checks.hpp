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
// record, a record cut short, our alert; else nothing of its own.
inline std::optional<ReplyBreak> own_break(const Story& s) {
    if (s.peer_alert && *s.peer_alert != kCloseNotify) return ReplyBreak::Alert;
    if (s.not_tls) return ReplyBreak::NotTls;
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

// Through a tunnel: the origin's connection's own break is the origin's;
// else the proxy's connection's own break, or its close with no
// close_notify, is the proxy's, never the origin's; else a close (libcurl
// says the stream ended, the origin's stream inside the tunnel ended, or
// the proxy's close_notify passed it on) is the origin's; else nothing.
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

// libcurl's receive error on its GnuTLS build, told by gnutls_reply_failure.
inline void check_gnutls_reply(const std::uint8_t* data, std::size_t size) {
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

}  // namespace fuzz_tls
