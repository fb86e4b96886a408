// Peers that break off a TLS handshake with no alert: an answer to the
// ClientHello that is no TLS (an HTTP reply, garbage), a record cut short
// (the first one, or the one after a real ServerHello on TLS 1.2 and 1.3),
// a close between records, or a close before any byte. An origin does so
// reached directly, through an http proxy (tinyproxy) and through an https
// proxy (stunnel in front of tinyproxy); an https proxy does so in its own
// handshake. Each failure names the peer and what happened in the program's
// own words, the same on every path and on either libcurl, with none of
// libcurl's or the TLS library's text. The requests run in a child with a
// stage of its own (peer_stage.hpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/child_report.hpp"
#include "fixtures/env_sandbox.hpp"
#include "fixtures/handshake_answer_peer.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/test_authority.hpp"
#include "fixtures/tls_alert_peer.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::HandshakeEnd, test_support::Path, test_support::Route;
using test_support::kHttpProxy, test_support::kTlsForwarder, test_support::kTls12, test_support::kTls13;

const std::string kNotTls = " did not answer in TLS: it sent bytes that are not a TLS record";
const std::string kCut = " closed the connection in the middle of a TLS record";
const std::string kClosed = " closed the connection during the TLS handshake";

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// What the peer does in place of its part of the handshake: answers with
// `answer` (a raw peer), or, a real TLS server, ends as `end` says on `version`.
struct Peer {
    const char* what;
    std::string answer;
    int version = 0;  // 0: the raw peer
    HandshakeEnd end = HandshakeEnd::Alert;
    const std::string* says;
};

const std::vector<Peer>& peers() {
    static const std::vector<Peer> all = {
        {"an HTTP reply", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0,
         HandshakeEnd::Alert, &kNotTls},
        {"garbage", bytes({0, 1, 2, 0xff}) + " none of this is TLS", 0, HandshakeEnd::Alert, &kNotTls},
        {"a handshake record's header promising more than the 10 bytes that follow",
         bytes({22, 3, 3, 0, 64}) + std::string(10, '\x02'), 0, HandshakeEnd::Alert, &kCut},
        {"a handshake record's header alone", bytes({22, 3, 3, 1, 0}), 0, HandshakeEnd::Alert, &kCut},
        {"nothing", "", 0, HandshakeEnd::Alert, &kClosed},
        {"TLS 1.2, its ServerHello, then its Certificate's record cut short", "", kTls12, HandshakeEnd::CutRecord, &kCut},
        {"TLS 1.3, its ServerHello, then its Certificate's record cut short", "", kTls13, HandshakeEnd::CutRecord, &kCut},
        {"TLS 1.2, its ServerHello, then a close", "", kTls12, HandshakeEnd::Close, &kClosed},
        {"TLS 1.3, its ServerHello and EncryptedExtensions, then a close", "", kTls13, HandshakeEnd::Close, &kClosed},
    };
    return all;
}

constexpr auto kPaths = test_support::paths("an https proxy in its own handshake");

// What a failure must say: the peer and what happened.
std::string wanted(const Peer& peer, const Path& path) {
    if (path.route == Route::HttpsProxy && peer.answer.empty() && peer.version == 0) {
        // An https proxy closes its own TLS connection, close_notify and
        // all, as the origin closes the one it relays: with nothing of the
        // origin's come through, that reads as the proxy's own end
        // (http_tls_alerts_test.cpp has a proxy that sends it of itself).
        return "the https proxy ended the TLS connection with an alert of its own: close_notify";
    }
    return (path.route == Route::TheHttpsProxyItself ? "the https proxy" : "pub.test") + *peer.says;
}

// In the child: "PASS name" or "FAIL name: why" a line for each peer on each path.
[[noreturn]] void run_cases(int out, const fs::path& dir) {
    test_support::TestAuthority authority;
    const auto stage = test_support::enter_proxy_stage(out, dir, authority, kHttpProxy, kTlsForwarder);
    test_support::HandshakeAnswerPeer raw;
    test_support::TlsAlertPeer origin_tls(stage.origin.cert_pem, stage.origin.key_pem);
    test_support::TlsAlertPeer proxy_tls(stage.proxy.cert_pem, stage.proxy.key_pem);
    test_support::await_ports(out, {kHttpProxy, kTlsForwarder, raw.port(), origin_tls.port(), proxy_tls.port()});

    for (const Peer& peer : peers()) {
        for (const Path& path : kPaths) {
            const bool proxy_breaks = path.route == Route::TheHttpsProxyItself;
            test_support::TlsAlertPeer& tls = proxy_breaks ? proxy_tls : origin_tls;
            const int port = peer.version ? tls.port() : raw.port();
            if (peer.version) {
                tls.set({.version = peer.version, .at = test_support::AlertAt::BeforeCertificate, .end = peer.end});
            } else {
                raw.set(peer.answer);
            }
            const std::string via = test_support::route_through(path.route, port, false);
            Request request;
            // The origin that breaks off, or one that is never reached.
            request.url = "https://pub.test:" + std::to_string(proxy_breaks ? 9 : port) + "/r";
            request.head_timeout = 10s;
            // As package downloads ask (a direct request would be refused the loopback address).
            request.public_https_only = !via.empty();
            const auto got = fetch(std::move(request));

            std::string why = test_support::missed(got, wanted(peer, path), via);
            if (!why.empty() && peer.version)
                if (const std::string trouble = tls.trouble(); !trouble.empty()) why += " (the peer: " + trouble + ")";
            const std::string name = std::string(peer.what) + " from " + path.what;
            test_support::say(out, (why.empty() ? "PASS " : "FAIL ") + name + (why.empty() ? "" : ": " + why));
        }
    }
    for (pid_t p : stage.proxies) ::kill(p, SIGKILL);
    ::_exit(0);
}

TEST(HttpTlsBreaks, EachPeerThatBreaksOffAHandshakeReadsTheSameOnEveryPath) {
    test_support::expect_stage_passes(run_cases, static_cast<int>(peers().size() * std::size(kPaths)));
}

}  // namespace
}  // namespace velkin::platform::http
