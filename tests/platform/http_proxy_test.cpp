// Replies through a tunnelling (CONNECT) proxy are the origin's or a network
// error naming the proxy, and only the proxy's final answer decides the tunnel.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/loopback_server.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/tls_server.hpp"
#include "platform/http.hpp"
#include "platform/http_fixture.hpp"

namespace velkin::platform::http {
namespace {

using http_fixture::closed_port;
using http_fixture::HttpProxyTest;
using http_fixture::kBasicUserSecret;
using velkin::test_support::kProxyVariables;
using velkin::test_support::ProxyFake;

TEST_F(HttpProxyTest, ARefusedTunnelFailsNamingTheProxyAndItsAnswer) {
    struct Case {
        const char* variable;
        std::string user_info;  // written into the variable, never into the message
        bool scheme;            // the variable written without "http://" as well
        const char* loopback;
        const char* status;
        const char* host;
    };
    const std::vector<Case> cases = {
        {"https_proxy", "", true, "127.0.0.1", "403 Forbidden", "api.github.com"},
        {"HTTPS_PROXY", "user:secret@", true, "127.0.0.1", "407 Proxy Authentication Required",
         "objects.githubusercontent.com"},
        {"all_proxy", "", false, "127.0.0.1", "502 Bad Gateway", "obsproject.com"},
        {"HTTPS_PROXY", "", true, "::1", "403 Forbidden", "github.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + c.loopback + " " + c.status);
        ProxyFake proxy(c.status, c.loopback);
        // Every proxy variable is cleared again on each pass, since the previous case set a
        // different variable that would otherwise still be read.
        for (const char* name : kProxyVariables) env.set(name, std::nullopt);
        env.set(c.variable, (c.scheme ? "http://" : "") + c.user_info + proxy.host_port());

        // The origin host only reaches the proxy in the CONNECT line; its port 443 comes from the
        // https scheme's default, as the expected line shows.
        auto got = get("https://" + std::string(c.host) + "/some/path");
        // The streamed status is only evaluated when the assertion fails, that is when got does
        // hold a reply.
        ASSERT_FALSE(got.ok()) << "status " << got->head.status;
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
        EXPECT_EQ(got.error().display(), "Network error: The proxy at " + proxy.host_port() +
                                             " refused the connection to " + c.host + ": " + c.status);
        // Exactly one CONNECT line: a refusal must not be retried, nor followed by a second
        // attempt at the same proxy.
        EXPECT_EQ(proxy.lines(), std::vector<std::string>{"CONNECT " + std::string(c.host) + ":443 HTTP/1.1"});
    }
}

TEST_F(HttpProxyTest, AnOpenTunnelYieldsTheOriginsReplyOrANetworkError) {
    // The tunnel reaches a plain-http server: the proxy's "200 Connection
    // established" is no reply, and the TLS handshake with a server that
    // does not speak it fails before any head.
    test_support::LoopbackServer origin;
    origin.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/plain");
    });
    origin.start();
    // Each variable that applies to an https address is tried with a fresh fake, which tunnels
    // every CONNECT to the plain origin's port.
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy"}) {
        SCOPED_TRACE(variable);
        ProxyFake proxy(origin.port());
        for (const char* name : kProxyVariables) env.set(name, std::nullopt);
        env.set(variable, proxy.address());

        auto got = get("https://api.github.com/repos/a/b/releases/latest");
        ASSERT_FALSE(got.ok()) << "status " << got->head.status << " body " << got->body;
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
        // The tunnel opened, so this failure must not read as a refusal; it names the full address
        // instead.
        EXPECT_EQ(got.error().display().find("refused"), std::string::npos) << got.error().display();
        EXPECT_NE(got.error().display().find("https://api.github.com/repos/a/b/releases/latest"), std::string::npos)
            << got.error().display();
        EXPECT_EQ(proxy.lines(), std::vector<std::string>{"CONNECT api.github.com:443 HTTP/1.1"});
    }
}

TEST_F(HttpProxyTest, OnlyTheProxysFinalAnswerDecidesTheTunnel) {
    // Interim heads are passed over: a final 2xx opens the tunnel (the TLS
    // handshake then reaches the origin, whose certificate nobody trusts),
    // anything else is a refusal quoting the final status, and a status line
    // that does not read is no answer at all.
    test_support::SelfSignedServer origin;
    struct Case {
        std::string answer;
        const char* refused;  // the quoted status; null when the tunnel opens
        const char* loopback;
        bool reads = true;  // false: no HTTP reply, the tunnel stays shut
    };
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The third case's 200 carries a Content-Length and must still open the tunnel; the last four
    // status lines each lack a version digit or the space after the code, one of them after an
    // interim 100.
    const std::vector<Case> cases = {
        {"HTTP/1.1 100 Continue\r\n\r\n" + established, nullptr, "127.0.0.1"},
        {"HTTP/1.1 102 Processing\r\nX-Wait: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n" + established, nullptr, "::1"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", nullptr, "127.0.0.1"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "403 Forbidden", "127.0.0.1"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
         "407 Proxy Authentication Required", "::1"},
        {"HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n", "302 Found", "127.0.0.1"},
        {"HTTP/ 200 Connection established\r\n\r\n", nullptr, "127.0.0.1", false},
        {"HTTP/1. 200 Connection established\r\n\r\n", nullptr, "::1", false},
        {"HTTP/1.1 200Connection established\r\n\r\n", nullptr, "127.0.0.1", false},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/ 200 Connection established\r\n\r\n", nullptr, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // relay_port points an opened tunnel at the self-signed origin, so each case that passes
        // the tunnel ends in a certificate failure rather than a reply.
        ProxyFake proxy(ProxyFake::Script{.answer = c.answer, .relay_port = origin.port()}, c.loopback);
        // Only https_proxy is set here: the fixture's SetUp cleared the others, and each case
        // overwrites this one.
        env.set("https_proxy", "http://user:secret@" + proxy.host_port());

        auto got = get("https://api.github.com/repos/a/b/releases/latest");
        ASSERT_FALSE(got.ok()) << "status " << got->head.status;
        const std::string text = got.error().display();
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
        // An unreadable status line is checked first because those cases also leave refused null,
        // which would otherwise send them to the open-tunnel branch.
        if (!c.reads) {
            EXPECT_EQ(text, "Network error: the proxy's answer to the tunnel request is not an HTTP reply "
                            "(https://api.github.com/repos/a/b/releases/latest through the proxy at " +
                                proxy.host_port() + ")");
        } else if (c.refused) {
            EXPECT_EQ(text, "Network error: The proxy at " + proxy.host_port() +
                                " refused the connection to api.github.com: " + c.refused);
        } else {
            EXPECT_NE(text.find("certificate"), std::string::npos) << text;
            EXPECT_NE(text.find("https://api.github.com/repos/a/b/releases/latest through the proxy at " +
                                proxy.host_port()),
                      std::string::npos)
                << text;
        }
        // The credentials must reach the proxy as the Basic header checked below, yet never appear
        // in the message, whichever branch was taken.
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        // One head only: neither a refusal nor an unreadable answer may lead to a second CONNECT.
        ASSERT_EQ(proxy.heads().size(), 1u);
        EXPECT_EQ(proxy.lines().front(), "CONNECT api.github.com:443 HTTP/1.1");
        EXPECT_NE(proxy.heads().front().find(kBasicUserSecret), std::string::npos) << proxy.heads().front();
    }
}

TEST_F(HttpProxyTest, EveryOtherFailureNamesTheProxyBesideTheAddress) {
    test_support::SelfSignedServer tls_origin;
    test_support::LoopbackServer plain_origin;
    plain_origin.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/plain");
    });
    plain_origin.start();
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // Filler headers are added until the head passes 200 KiB with no blank line after them, so the
    // head never ends and the client has to give up on its own.
    std::string endless_headers = "HTTP/1.1 200 Connection established\r\n";
    while (endless_headers.size() < 200 * 1024) endless_headers += "X-Filler: " + std::string(60, 'x') + "\r\n";
    struct Case {
        const char* name;
        ProxyFake::Script script;
        const char* loopback = "127.0.0.1";
    };
    const std::vector<Case> cases = {
        {"200 then a close", {.answer = established}},
        {"200 then a self-signed certificate", {.answer = established, .relay_port = tls_origin.port()}, "::1"},
        {"200 then a server without TLS", {.answer = established, .relay_port = plain_origin.port()}},
        {"an interim answer then a close", {.answer = "HTTP/1.1 100 Continue\r\n\r\n"}},
        {"an interim answer then silence", {.answer = "HTTP/1.1 100 Continue\r\n\r\n", .hold = true}, "::1"},
        {"HTTP/0.9", {.answer = "<html>hello</html>\n"}},
        {"garbage", {.answer = std::string("\x16\x03\x01\0\x05garbage\r\n\r\n", 16)}},
        {"a lower-case status line", {.answer = "http/1.1 200 Connection established\r\n\r\n"}},
        {"no status code", {.answer = "HTTP/1.1 OK\r\n\r\n"}},
        {"endless headers", {.answer = endless_headers, .hold = true}},
        {"silence", {.answer = "", .hold = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyFake proxy(c.script, c.loopback);
        env.set("HTTPS_PROXY", "http://user:secret@" + proxy.host_port());
        Request request;
        request.url = "https://obsproject.com/files/pkg.zip";
        request.public_https_only = true;
        // The short bound lets the held cases (an interim answer then silence, endless headers,
        // silence) fail within half a second each.
        request.head_timeout = std::chrono::milliseconds(500);  // for the silent ones

        auto got = fetch(std::move(request));
        ASSERT_FALSE(got.ok()) << "status " << got->head.status;
        const std::string text = got.error().display();
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
        EXPECT_NE(text.find("https://obsproject.com/files/pkg.zip through the proxy at " + proxy.host_port()),
                  std::string::npos)
            << text;
        // None of these is a refusal: only a readable final non-2xx answer to CONNECT is reported
        // with the word "refused".
        EXPECT_EQ(text.find("refused"), std::string::npos) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        // The bare word "user" is also excluded, so no part of the user info may leak into the
        // message, not just the password.
        EXPECT_EQ(text.find("user"), std::string::npos) << text;
        ASSERT_EQ(proxy.heads().size(), 1u);
        EXPECT_NE(proxy.heads().front().find(kBasicUserSecret), std::string::npos);
    }

    // Nothing listening where the proxy should be.
    const std::string at = "127.0.0.1:" + std::to_string(closed_port());
    // Written with no scheme but with user info, which must still be kept out of the message.
    env.set("HTTPS_PROXY", "user:secret@" + at);
    auto got = get("https://obsproject.com/files/pkg.zip");
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().display().find("https://obsproject.com/files/pkg.zip through the proxy at " + at),
              std::string::npos)
        << got.error().display();
    EXPECT_EQ(got.error().display().find("secret"), std::string::npos) << got.error().display();
}

}  // namespace
}  // namespace velkin::platform::http
