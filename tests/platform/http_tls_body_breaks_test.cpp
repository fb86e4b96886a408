// Peers that finish a TLS handshake, read the request and then break off
// their reply: inside its head, inside its body, or before any byte of it;
// with a TLS record cut short, bytes that are no TLS record, a record that
// does not open, a close with no close_notify, a close_notify, an alert at
// either level (then a close, or the connection held open), or a reset; on
// TLS 1.2 and 1.3. An origin does so reached directly, through an http proxy
// (tinyproxy) and through an https proxy (stunnel in front of tinyproxy); an
// https proxy does so on its own connection. A plain http origin closes or
// resets the connection there too. Each failure names the peer and what
// happened in the program's own words (a close before a final status: the
// reply's end, as a plain connection's reads), the same on every path and on
// either libcurl, with none of libcurl's or the TLS library's text. A body
// whose head declares no length ends with the connection: whole after a
// close_notify (and over plain http), cut short after a close with none.
// The requests run in a child with a stage of its own (peer_stage.hpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/body_break_peer.hpp"
#include "fixtures/child_report.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/test_authority.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BodyBreak, test_support::BreakAt, test_support::Path, test_support::Route;
using test_support::kHttpProxy, test_support::kTlsForwarder, test_support::kTls12, test_support::kTls13;

constexpr int kWarning = 1;
constexpr int kUserCanceled = 90, kNoRenegotiation = 100;

struct Break {
    const char* what;
    test_support::BodyBreakScript script;  // its version and place set for each case
    const char* says;  // after the peer's name, or with it where it holds "WHO"; "" a whole body
};
const char* const kClosed = " closed the connection before the end of its reply";
const char* const kReset = " reset the connection before the end of its reply";
constexpr Break kBreaks[] = {
    {"a record cut short", {.how = BodyBreak::CutRecord}, " closed the connection in the middle of a TLS record"},
    {"bytes that are no TLS record", {.how = BodyBreak::NotTls},
     " stopped speaking TLS: it sent bytes that are not a TLS record"},
    {"a record that does not open", {.how = BodyBreak::Garbled},
     "the TLS connection with WHO failed: our side could not accept what it sent"},
    {"a close with no close_notify", {.how = BodyBreak::Close}, kClosed},
    {"a close_notify", {.how = BodyBreak::CloseNotify}, kClosed},
    {"a fatal internal_error", {.how = BodyBreak::Alert}, " ended the TLS connection with an alert of its own: internal_error"},
    {"a reset", {.how = BodyBreak::Reset}, kReset},
    // A warning ends the reply as the peer's alert, whether the peer closes
    // after it or holds the connection open.
    {"a warning user_canceled, then a close", {.how = BodyBreak::Alert, .alert = kUserCanceled, .level = kWarning},
     " ended the TLS connection with an alert of its own: user_canceled"},
    {"a warning user_canceled, the connection held open",
     {.how = BodyBreak::Alert, .alert = kUserCanceled, .level = kWarning, .hold = true},
     " ended the TLS connection with an alert of its own: user_canceled"},
    {"a warning no_renegotiation, then a close", {.how = BodyBreak::Alert, .alert = kNoRenegotiation, .level = kWarning},
     " ended the TLS connection with an alert of its own: no_renegotiation"},
    {"a warning no_renegotiation, the connection held open",
     {.how = BodyBreak::Alert, .alert = kNoRenegotiation, .level = kWarning, .hold = true},
     " ended the TLS connection with an alert of its own: no_renegotiation"},
};
// A body whose head declares no length: it ends with the connection.
constexpr Break kOpenBodies[] = {
    {"a close_notify after a body of no declared length", {.how = BodyBreak::CloseNotify, .no_length = true}, ""},
    {"a close with no close_notify after a body of no declared length", {.how = BodyBreak::Close, .no_length = true},
     kClosed},
    {"a warning user_canceled, then a close, in a body of no declared length",
     {.how = BodyBreak::Alert, .alert = kUserCanceled, .level = kWarning, .no_length = true},
     " ended the TLS connection with an alert of its own: user_canceled"},
    {"a reset in a body of no declared length", {.how = BodyBreak::Reset, .no_length = true}, kReset},
};
// Before any byte of the reply.
constexpr Break kSilences[] = {
    {"a close_notify", {.how = BodyBreak::CloseNotify}, kClosed},
    {"a close with no close_notify", {.how = BodyBreak::Close}, kClosed},
    {"a reset", {.how = BodyBreak::Reset}, kReset},
};
// Before a final status a close, with a close_notify or none, is the
// reply's end, in the words a plain connection's has; URL stands for the
// address asked for and the proxy it went through.
const std::string kHeadEnded = "the reply from URL ended before a final HTTP status";

constexpr auto kPaths = test_support::paths("an https proxy on its own connection");

struct Case {
    std::string name;
    test_support::BodyBreakScript script;
    Path path;
    std::string want;  // "" for the whole body
};

// What a break reads as on `path`. An https proxy's close_notify passes on
// the origin's close, as a proxy closes so when the origin closes: only a
// close with none is its own (and a body of no declared length that the
// proxy ends so was cut short, the origin's TLS inside its tunnel ended with
// no close_notify of its own). A reset reaches the client as one only where
// the peer that resets holds the client's connection: the proxies here
// answer the origin's reset by closing theirs.
std::string wanted(const Break& b, const Path& path, BreakAt at) {
    const BodyBreak how = b.script.how;
    const bool itself = path.route == Route::TheHttpsProxyItself;
    const bool closes = how == BodyBreak::Close || how == BodyBreak::CloseNotify ||
                        (how == BodyBreak::Reset && !itself && path.route != Route::Direct);
    if (closes && at != BreakAt::Body) return kHeadEnded;
    std::string text = closes && *b.says ? kClosed : b.says;
    if (text.empty() && !itself) return "";
    if (text.empty()) text = kClosed;
    const std::string who = itself && how != BodyBreak::CloseNotify ? "the https proxy" : "pub.test";
    if (const auto at_who = text.find("WHO"); at_who != std::string::npos) text.replace(at_who, 3, who);
    else text = who + text;
    // Before a final status the address follows what happened.
    return at == BreakAt::Body ? text : text + " (URL)";
}

const char* place_of(BreakAt at) {
    return at == BreakAt::Body ? " in the body" : at == BreakAt::Head ? " in the head" : " before any reply";
}

void add_tls(std::vector<Case>& all, const Break* first, const Break* last, BreakAt at) {
    for (const int version : {kTls12, kTls13}) {
        for (const Break* b = first; b != last; ++b) {
            for (const Path& path : kPaths) {
                test_support::BodyBreakScript script = b->script;
                script.version = version;
                script.at = at;
                all.push_back({std::string(version == kTls13 ? "TLS 1.3, " : "TLS 1.2, ") + b->what + place_of(at) +
                                   " from " + path.what,
                               script, path, wanted(*b, path, at)});
            }
        }
    }
}

// Plain http, where only the origin speaks: a close or a reset, and a body
// of no declared length, whole at the connection's end. A proxy answers a
// head cut short, or none, with a reply of its own.
void add_plain(std::vector<Case>& all, BreakAt at) {
    constexpr Break kPlain[] = {
        {"a close", {.how = BodyBreak::Close}, kClosed},
        {"a reset", {.how = BodyBreak::Reset}, kReset},
        {"a close after a body of no declared length", {.how = BodyBreak::Close, .no_length = true}, ""},
    };
    for (const Break& b : kPlain) {
        if (b.script.no_length && at != BreakAt::Body) continue;
        for (const Path& path : kPaths) {
            if (path.route == Route::TheHttpsProxyItself || (at != BreakAt::Body && path.route != Route::Direct))
                continue;
            test_support::BodyBreakScript script = b.script;
            script.version = 0;
            script.at = at;
            all.push_back({std::string("plain http, ") + b.what + place_of(at) + " from " + path.what, script, path,
                           wanted(b, path, at)});
        }
    }
}

// In the child: "PASS name" or "FAIL name: why" a line for each case.
[[noreturn]] void run_cases(int out, const fs::path& dir, const std::vector<Case>& all) {
    test_support::TestAuthority authority;
    const auto stage = test_support::enter_proxy_stage(out, dir, authority, kHttpProxy, kTlsForwarder);
    test_support::BodyBreakPeer origin(stage.origin.cert_pem, stage.origin.key_pem);
    test_support::BodyBreakPeer proxy(stage.origin.cert_pem, stage.origin.key_pem, stage.proxy.cert_pem,
                                      stage.proxy.key_pem);
    test_support::await_ports(out, {kHttpProxy, kTlsForwarder, origin.port(), proxy.port()});

    for (const Case& c : all) {
        const bool proxy_breaks = c.path.route == Route::TheHttpsProxyItself;
        test_support::BodyBreakPeer& peer = proxy_breaks ? proxy : origin;
        peer.set(c.script);
        const bool plain = c.script.version == 0;
        const std::string via = test_support::route_through(c.path.route, proxy.port(), plain);
        Request request;
        // The origin that breaks off, or one that is never reached.
        const std::string url = (plain ? "http" : "https") + std::string("://pub.test:") +
                                std::to_string(proxy_breaks ? 9 : origin.port()) + "/r";
        request.url = url;
        request.head_timeout = 10s;
        request.read_timeout = 10s;
        // As package downloads ask (a direct request would be refused the loopback address).
        request.public_https_only = !via.empty() && !plain;
        const auto got = fetch(std::move(request));

        std::string want = c.want;
        if (const auto at = want.find("URL"); at != std::string::npos)
            want.replace(at, 3, url + (via.empty() ? "" : " through the proxy at " + via));
        std::string why;
        if (!want.empty()) why = test_support::missed(got, want, via);
        else if (!got.ok()) why = "refused a whole body: " + got.error().display();
        else if (got->body != std::string(test_support::kBodyPartBytes, 'b'))
            why = "the body is not the one sent: " + std::to_string(got->body.size()) + " bytes";
        if (!why.empty())
            if (const std::string trouble = peer.trouble(); !trouble.empty()) why += " (the peer: " + trouble + ")";
        test_support::say(out, (why.empty() ? "PASS " : "FAIL ") + c.name + (why.empty() ? "" : ": " + why));
    }
    for (pid_t p : stage.proxies) ::kill(p, SIGKILL);
    ::_exit(0);
}

void check(const std::vector<Case>& all) {
    test_support::expect_stage_passes([&](int out, const fs::path& dir) { run_cases(out, dir, all); },
                                      static_cast<int>(all.size()));
}

TEST(HttpTlsBodyBreaks, EachPeerThatBreaksOffABodyReadsTheSameOnEveryPath) {
    std::vector<Case> all;
    add_tls(all, std::begin(kBreaks), std::end(kBreaks), BreakAt::Body);
    add_plain(all, BreakAt::Body);
    check(all);
}

TEST(HttpTlsBodyBreaks, EachPeerThatBreaksOffAHeadReadsTheSameOnEveryPath) {
    std::vector<Case> all;
    add_tls(all, std::begin(kBreaks), std::end(kBreaks), BreakAt::Head);
    add_plain(all, BreakAt::Head);
    check(all);
}

TEST(HttpTlsBodyBreaks, EachPeerThatAnswersNothingReadsTheSameOnEveryPath) {
    std::vector<Case> all;
    add_tls(all, std::begin(kSilences), std::end(kSilences), BreakAt::NoReply);
    add_plain(all, BreakAt::NoReply);
    check(all);
}

// A vendor installer or an archive served so, cut short with no
// close_notify, is refused, never taken as whole.
TEST(HttpTlsBodyBreaks, ABodyOfNoDeclaredLengthIsWholeOnlyAtAClose_notify) {
    std::vector<Case> all;
    add_tls(all, std::begin(kOpenBodies), std::end(kOpenBodies), BreakAt::Body);
    check(all);
}

}  // namespace
}  // namespace velkin::platform::http
