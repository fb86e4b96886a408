// Peers that finish a TLS handshake, start their reply and then break off
// inside its head or its body: a TLS record cut short, bytes that are no TLS
// record, a record that does not open, a close with no close_notify, a
// close_notify, or a fatal alert; on TLS 1.2 and 1.3. An origin does so
// reached directly, through an http proxy (tinyproxy) and through an https
// proxy (stunnel in front of tinyproxy); an https proxy does so on its own
// connection. A plain http origin closes the connection there too. Each
// failure names the peer and what happened in the program's own words (a
// close in the head: the reply's end, as a plain connection's reads), the
// same on every path and on either libcurl, with none of libcurl's or the
// TLS library's text. The requests run in a child with a stage of its own
// (peer_stage.hpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/body_break_peer.hpp"
#include "fixtures/child_report.hpp"
#include "fixtures/env_sandbox.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/test_authority.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BodyBreak, test_support::Path, test_support::Route;
using test_support::kHttpProxy, test_support::kTlsForwarder, test_support::kTls12, test_support::kTls13;

struct Break {
    const char* what;
    BodyBreak how;
    const char* says;  // after the peer's name, or with it where it holds "WHO"
};
const char* const kClosed = " closed the connection before the end of its reply";
constexpr Break kBreaks[] = {
    {"a record cut short", BodyBreak::CutRecord, " closed the connection in the middle of a TLS record"},
    {"bytes that are no TLS record", BodyBreak::NotTls,
     " stopped speaking TLS: it sent bytes that are not a TLS record"},
    {"a record that does not open", BodyBreak::Garbled,
     "the TLS connection with WHO failed: our side could not accept what it sent"},
    {"a close with no close_notify", BodyBreak::Close, kClosed},
    {"a close_notify", BodyBreak::CloseNotify, kClosed},
    {"a fatal internal_error", BodyBreak::Alert, " ended the TLS connection with an alert of its own: internal_error"},
};
// In the head a close, with a close_notify or none, is the reply's end, in
// the words a plain connection's has; URL stands for the address asked for
// and the proxy it went through.
const std::string kHeadEnded = "the reply from URL ended before a final HTTP status";

constexpr auto kPaths = test_support::paths("an https proxy on its own connection");

struct Case {
    std::string name;
    test_support::BodyBreakScript script;
    Path path;
    std::string want;
};

std::string wanted(const Break& b, const Path& path, bool in_head) {
    const bool closes = b.how == BodyBreak::Close || b.how == BodyBreak::CloseNotify;
    if (closes && in_head) return kHeadEnded;
    // An https proxy's close_notify passes on the origin's close, as a proxy
    // closes so when the origin closes: only a close with none is its own.
    const bool proxy = path.route == Route::TheHttpsProxyItself && b.how != BodyBreak::CloseNotify;
    const std::string who = proxy ? "the https proxy" : "pub.test";
    std::string text = b.says;
    if (const auto at = text.find("WHO"); at != std::string::npos) return text.replace(at, 3, who);
    return who + text;
}

std::vector<Case> cases(bool in_head) {
    const std::string where = in_head ? " in the head" : " in the body";
    std::vector<Case> all;
    for (const int version : {kTls12, kTls13}) {
        for (const Break& b : kBreaks) {
            for (const Path& path : kPaths) {
                all.push_back({std::string(version == kTls13 ? "TLS 1.3, " : "TLS 1.2, ") + b.what + where + " from " +
                                   path.what,
                               {.version = version, .how = b.how, .in_head = in_head}, path, wanted(b, path, in_head)});
            }
        }
    }
    // Plain http, where only the origin speaks. A proxy answers a head cut
    // short with a reply of its own.
    for (const Path& path : kPaths) {
        if (path.route == Route::TheHttpsProxyItself || (in_head && path.route != Route::Direct)) continue;
        all.push_back({"plain http, a close" + where + " from " + path.what,
                       {.version = 0, .how = BodyBreak::Close, .in_head = in_head}, path,
                       in_head ? kHeadEnded : "pub.test" + std::string(kClosed)});
    }
    return all;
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
        std::string why = test_support::missed(got, want, via);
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

TEST(HttpTlsBodyBreaks, EachPeerThatBreaksOffABodyReadsTheSameOnEveryPath) { check(cases(false)); }
TEST(HttpTlsBodyBreaks, EachPeerThatBreaksOffAHeadReadsTheSameOnEveryPath) { check(cases(true)); }

}  // namespace
}  // namespace velkin::platform::http
