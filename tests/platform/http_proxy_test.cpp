// Replies through a tunnelling (CONNECT) proxy are the origin's or a network
// error naming the proxy, only the proxy's final answer decides the tunnel,
// a reply carries only a final status its head holds, from 200 to 599, and
// no message quotes a proxy's user name or password.

#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/invoke_run.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/minisign_signer.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/tls_server.hpp"
#include "platform/http.hpp"
#include "platform/http_curl.hpp"
#include "platform/http_detail.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http {
namespace {

using test_support::kProxyVariables;
using test_support::ProxyFake;

class HttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
        for (const char* name : kProxyVariables) env.set(name, std::nullopt);
    }
    // As the package, release and resource page routes ask.
    static Result<FullResponse> get(const std::string& url) {
        Request request;
        request.url = url;
        request.public_https_only = true;
        return fetch(std::move(request));
    }
    test_support::EnvSandbox env;
};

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
        for (const char* name : kProxyVariables) env.set(name, std::nullopt);
        env.set(c.variable, (c.scheme ? "http://" : "") + c.user_info + proxy.host_port());

        auto got = get("https://" + std::string(c.host) + "/some/path");
        ASSERT_FALSE(got.ok()) << "status " << got->head.status;
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
        EXPECT_EQ(got.error().display(), "Network error: The proxy at " + proxy.host_port() +
                                             " refused the connection to " + c.host + ": " + c.status);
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
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy"}) {
        SCOPED_TRACE(variable);
        ProxyFake proxy(origin.port());
        for (const char* name : kProxyVariables) env.set(name, std::nullopt);
        env.set(variable, proxy.address());

        auto got = get("https://api.github.com/repos/a/b/releases/latest");
        ASSERT_FALSE(got.ok()) << "status " << got->head.status << " body " << got->body;
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
        EXPECT_EQ(got.error().display().find("refused"), std::string::npos) << got.error().display();
        EXPECT_NE(got.error().display().find("https://api.github.com/repos/a/b/releases/latest"), std::string::npos)
            << got.error().display();
        EXPECT_EQ(proxy.lines(), std::vector<std::string>{"CONNECT api.github.com:443 HTTP/1.1"});
    }
}

// "user:secret" as a Basic credential.
constexpr const char* kBasicUserSecret = "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=";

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
        ProxyFake proxy(ProxyFake::Script{.answer = c.answer, .relay_port = origin.port()}, c.loopback);
        env.set("https_proxy", "http://user:secret@" + proxy.host_port());

        auto got = get("https://api.github.com/repos/a/b/releases/latest");
        ASSERT_FALSE(got.ok()) << "status " << got->head.status;
        const std::string text = got.error().display();
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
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
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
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
        request.head_timeout = std::chrono::milliseconds(500);  // for the silent ones

        auto got = fetch(std::move(request));
        ASSERT_FALSE(got.ok()) << "status " << got->head.status;
        const std::string text = got.error().display();
        EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
        EXPECT_NE(text.find("https://obsproject.com/files/pkg.zip through the proxy at " + proxy.host_port()),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("refused"), std::string::npos) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("user"), std::string::npos) << text;
        ASSERT_EQ(proxy.heads().size(), 1u);
        EXPECT_NE(proxy.heads().front().find(kBasicUserSecret), std::string::npos);
    }

    // Nothing listening where the proxy should be.
    const int closed_port = [] {
        ProxyFake gone(ProxyFake::Script{});
        return gone.port();
    }();
    const std::string at = "127.0.0.1:" + std::to_string(closed_port);
    env.set("HTTPS_PROXY", "user:secret@" + at);
    auto got = get("https://obsproject.com/files/pkg.zip");
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().display().find("https://obsproject.com/files/pkg.zip through the proxy at " + at),
              std::string::npos)
        << got.error().display();
    EXPECT_EQ(got.error().display().find("secret"), std::string::npos) << got.error().display();
}

// A port nothing listens on, on `loopback`.
int closed_port(const char* loopback) {
    ProxyFake gone(ProxyFake::Script{}, loopback);
    return gone.port();
}

// A proxy variable's value and what a message may never hold of it.
struct SecretForm {
    std::string value;
    std::string password;  // as the value means it, percent-decoded
    std::string says;      // what the message says instead; empty: the proxy named as host:port
    std::string at;        // that host:port
};

std::vector<std::string> secrets_of(const SecretForm& f) {
    const std::string basic = "user9:" + f.password;
    std::string b64(sodium_base64_ENCODED_LEN(basic.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(basic.data()), basic.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.find('\0'));
    // The user name, the password as written and decoded, the part of it
    // past a raw '#', '/' or '?', and the Basic credential.
    return {"user9", f.password, f.password.substr(f.password.size() - 6), "se%23cret77", b64};
}

// Every form the program cannot read, or curl cannot use as a proxy, and
// readable ones with credentials.
std::vector<SecretForm> secret_forms() {
    const std::string v4 = "127.0.0.1:" + std::to_string(closed_port("127.0.0.1"));
    const std::string v6 = "[::1]:" + std::to_string(closed_port("::1"));
    const std::string unreadable = "cannot be read as [scheme://][user[:password]@]host[:port]";
    auto scheme = [](const char* name) { return std::string("names the scheme ") + name + ", which is not a proxy scheme"; };
    return {
        {"http://user9:se#cret77@" + v4, "se#cret77", unreadable, ""},
        {"http://user9:se/cret77@" + v4, "se/cret77", unreadable, ""},
        {"http://user9:se?cret77@" + v4, "se?cret77", unreadable, ""},
        {"user9:se#cret77@" + v4, "se#cret77", unreadable, ""},
        // A raw '/' that leaves a readable host:port before it.
        {"http://user9:3130/cret77@" + v4, "3130/cret77", unreadable, ""},
        {"http://user9:Secr3t77@127.0.0.1:99999", "Secr3t77", unreadable, ""},
        {"http://user9:Secr3t77@127.0.0.1:9x", "Secr3t77", unreadable, ""},
        {"http://user9:Secr3t77@:3130", "Secr3t77", unreadable, ""},
        {"http://user9:Secr3t77@[::1:3130", "Secr3t77", unreadable, ""},
        {"user9:Se://cr3t77@" + v4, "Se://cr3t77", unreadable, ""},  // no plain scheme: not named
        {"ftp://user9:Secr3t77@" + v4, "Secr3t77", scheme("ftp"), ""},
        {"gopher://user9:Secr3t77@" + v4, "Secr3t77", scheme("gopher"), ""},
        {"SOCKS6://user9:Secr3t77@" + v4, "Secr3t77", scheme("socks6"), ""},
        {"http://user9:se%23cret77@" + v4, "se#cret77", "", v4},
        {"user9:Secr3t77@" + v6, "Secr3t77", "", v6},
        {"https://user9:Secr3t77@" + v4, "Secr3t77", "", v4},
        {"socks5h://user9:Secr3t77@" + v6, "Secr3t77", "", v6},
        {"SOCKS4://user9:Secr3t77@" + v4, "Secr3t77", "", v4},
    };
}

TEST_F(HttpProxyTest, NoMessageQuotesAProxysCredentials) {
    struct Use {
        const char* variable;
        const char* url;
    };
    const auto forms = secret_forms();
    for (auto use : {Use{"https_proxy", "https://api.github.com/repos/a/b/releases/latest"},
                     Use{"HTTPS_PROXY", "https://obsproject.com/files/pkg.zip"},
                     Use{"http_proxy", "http://pub.test/pkg.zip"}, Use{"all_proxy", "https://pub.test/pkg.zip"}}) {
        for (const auto& f : forms) {
            SCOPED_TRACE(std::string(use.variable) + "=" + f.value);
            for (const char* name : kProxyVariables) env.set(name, std::nullopt);
            env.set(use.variable, f.value);
            auto got = fetch({.url = use.url});
            ASSERT_FALSE(got.ok()) << "status " << got->head.status;
            const std::string text = got.error().display();
            EXPECT_EQ(got.error().kind(), AppError::Kind::Network) << text;
            for (const auto& secret : secrets_of(f)) EXPECT_EQ(text.find(secret), std::string::npos) << secret << ": " << text;
            EXPECT_NE(text.find(use.url), std::string::npos) << text;
            if (f.says.empty()) {
                EXPECT_NE(text.find(" through the proxy at " + f.at), std::string::npos) << text;
            } else {
                EXPECT_NE(text.find("the proxy variable " + std::string(use.variable) + " " + f.says), std::string::npos)
                    << text;
            }
        }
    }

    // curl gets the credentials apart from the address, decoded, and still sends them.
    ProxyFake proxy("502 Bad Gateway");
    for (const char* name : kProxyVariables) env.set(name, std::nullopt);
    env.set("http_proxy", "http://user:s%65cret@" + proxy.host_port());
    auto got = fetch({.url = "http://pub.test/pkg.zip"});
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->head.status, 502);
    ASSERT_EQ(proxy.heads().size(), 1u);
    EXPECT_NE(proxy.heads().front().find(kBasicUserSecret), std::string::npos) << proxy.heads().front();
}

// "host port" as libcurl's own parser reads `address` (the host lower-cased).
std::string curl_reads(const std::string& address) {
    const auto& api = detail::curl();
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(api.url(), api.url_cleanup);
    if (api.url_set(u.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return "refused";
    std::string out;
    for (CURLUPart part : {CURLUPART_HOST, CURLUPART_PORT}) {
        char* got = nullptr;
        if (api.url_get(u.get(), part, &got, 0) != CURLUE_OK || !got) return "no part " + std::to_string(part);
        out += (out.empty() ? "" : " ") + text::ascii_lower(got);
        api.free(got);
    }
    return out;
}

TEST_F(HttpProxyTest, AProxyIsReadAsCurlReadsItOrRefused) {
    struct Case {
        std::string value;
        // "scheme host port user password" as read; empty: refused
        std::string read;
    };
    const std::string long_label(63, 'a');
    const std::string host_253 = long_label + "." + long_label + "." + long_label + "." + std::string(61, 'b');
    const std::vector<Case> cases = {
        {"proxy.corp:3128", "http proxy.corp 3128  "},
        {"PROXY.Corp", "http proxy.corp 1080  "},
        {"https://proxy.corp", "https proxy.corp 443  "},
        {"HTTPS://proxy.corp:3129/", "https proxy.corp 3129  "},
        {"http:/proxy.corp:3128", "http proxy.corp 3128  "},
        {"socks5:/proxy:1080", "socks5 proxy 1080  "},
        {"socks4a://proxy:1081", "socks4a proxy 1081  "},
        {"http://proxy:00080", "http proxy 80  "},
        {"http://127.0.0.1:", "http 127.0.0.1 1080  "},
        {"http://0x7f.1:3128", "http 127.0.0.1 3128  "},
        {"http://0X7F.1:3128", "http 127.0.0.1 3128  "},  // 8.x reads "0X" as a name, "0x" as a number
        {"0X0:3128", "http 0.0.0.0 3128  "},
        {"http://%30:3128", "http 0.0.0.0 3128  "},  // where curl connects: "0" is an address there
        {"0x:3128", "http 0x 3128  "},
        {"http://pr%6Fxy.corp:3128", "http proxy.corp 3128  "},
        {"http://[::1]:3128", "http [::1] 3128  "},
        {"http://u%2541:p%3Ass%25@h:1", "http h 1 u%41 p:ss%"},
        {"socks5h://user:ab%2541@127.0.0.1:9", "socks5h 127.0.0.1 9 user ab%41"},
        {"ftp.corp:3128", "ftp ftp.corp 3128  "},  // curl guesses the scheme from the host
        {"http://" + host_253 + ":1", "http " + host_253 + " 1  "},
        // Refused, as curl refuses them.
        {"http://u1:pw@127.0.0.1:3128:", ""},
        {"http://a\\b:3128", ""},
        {"http:\\\\proxy:3128", ""},
        {"a:80:3128", ""},
        {"http:////proxy:3128", ""},
        {"http://proxy:65536", ""},
        {"http://" + host_253 + "c:1", ""},
        {"http://" + std::string(64 * 1024, 'a') + ":3128", ""},
        // Refused where curl connects.
        {"http://[fe80::1%25eth0]:3128", ""},
        // Names curl would decode a second time, or that hold no DNS name.
        {"http://pr%2541xy:3128", ""},
        {"http://a_b;c:3128", ""},
        {"2u_\xcd\xbe", ""},
        {"http://proxy:0", ""},
        {"http://u:p/w@proxy:1", ""},
        // curl's copy of the credentials would end at a NUL.
        {"http://u:p%00w@proxy:1", ""},
        {"socks5://u%00v@proxy:1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 80));
        const auto got = detail::read_proxy(c.value);
        ASSERT_EQ(got.has_value(), !c.read.empty());
        if (got) {
            EXPECT_EQ(got->scheme + " " + got->host + " " + std::to_string(got->port) + " " + got->user + " " +
                          got->password,
                      c.read);
            // What curl is handed reads back, by its own parser, as this host and port.
            EXPECT_EQ(curl_reads(got->address()), got->host + " " + std::to_string(got->port));
        }
    }

    // Each scheme a proxy can have is used; the refusals name the variable, never the value.
    const Url target = *parse_url("https://pub.test/pkg.zip");
    for (const char* scheme : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
        env.set("https_proxy", std::string(scheme) + "://proxy.test:1");
        const auto choice = detail::proxy_for(target);
        ASSERT_TRUE(choice && choice->address) << scheme << ": " << (choice ? choice->refusal : "direct");
    }
    struct Refusal {
        std::string value;
        const char* says;
    };
    // Each refusal names the rule the value breaks.
    const std::string host_rule = "names a host that is neither a name of letters, digits, '-', '.' and '_' of at "
                                  "most 253 characters nor an IPv6 address in brackets";
    for (const auto& r : {Refusal{"ftp.corp:3128", "has no scheme and its host starts with ftp.: that reads as the "
                                                   "scheme ftp, which is not a proxy scheme; write http://, https://, "
                                                   "socks4://, socks4a://, socks5:// or socks5h:// before it"},
                          Refusal{"socks://proxy.corp:1080", "names the scheme socks, which is not a proxy scheme"},
                          Refusal{"http://" + std::string(64 * 1024, 'a') + ":3128", host_rule.c_str()},
                          Refusal{"http://a~corp:3128", host_rule.c_str()},
                          Refusal{"http://[fe80::1%25eth0]:3128", "names an IPv6 address with a zone id"},
                          Refusal{"http://corp:0", "names port 0; a proxy's port is from 1 to 65535"},
                          Refusal{"http://corp:99999", "cannot be read as [scheme://][user[:password]@]host[:port]"},
                          Refusal{"http://u:corp%00@proxy:1", "has a %00 in its user name or password"}}) {
        SCOPED_TRACE(r.value.substr(0, 80));
        env.set("https_proxy", r.value);
        const auto choice = detail::proxy_for(target);
        ASSERT_TRUE(choice && !choice->address);
        EXPECT_NE(choice->refusal.find("the proxy variable https_proxy "), std::string::npos) << choice->refusal;
        EXPECT_NE(choice->refusal.find(r.says), std::string::npos) << choice->refusal;
        EXPECT_EQ(choice->refusal.find("aaaaaaaa"), std::string::npos) << choice->refusal.size();
        EXPECT_EQ(choice->refusal.find("corp"), std::string::npos) << choice->refusal;
    }
}

// A host that breaks the host rule is refused for it, whether curl's parser
// refuses the character or lets it through; every other value curl refuses
// gets the general text. Neither quotes the value.
TEST_F(HttpProxyTest, AHostBreakingTheHostRuleIsRefusedForIt) {
    const std::string host_rule = "names a host that is neither a name of letters, digits, '-', '.' and '_' of at "
                                  "most 253 characters nor an IPv6 address in brackets";
    const std::string general = "cannot be read as [scheme://][user[:password]@]host[:port] with a port from 1 to "
                                "65535; a '/', '?', '#' or '@' in its user name or password, and a ':' in its user "
                                "name, must be percent-encoded";
    const Url target = *parse_url("https://pub.test/pkg.zip");
    // Each host in each shape a value can have; the port is good in some and not in others.
    for (const std::string host : {"corp+x.lan", "corp!x", "corp*x", "corp$x", "corp=x", "corp'x", "corp,x", "corp;x",
                                   "corp&x", "corp(x", "corp\\x", "corp%20x", "corp%21x", "corp~x", "corp%7Ex",
                                   "corp|x", "corp%2541x", "[::corp]", "Corp+X"}) {
        for (const std::string& value :
             {"http://" + host + ":3128", host + ":3128", "socks5h://user9:Secr3t77@" + host,
              "https://user9:Secr3t77@" + host + ":99999/", "http://user9@x:Secr3t77@" + host + ":3128"}) {
            SCOPED_TRACE(value);
            env.set("https_proxy", value);
            const auto choice = detail::proxy_for(target);
            ASSERT_TRUE(choice && !choice->address);
            EXPECT_EQ(choice->refusal, "the proxy variable https_proxy " + host_rule);
        }
    }
    // Hosts that keep the rule, in values curl refuses for something else.
    struct Other {
        std::string value;
        std::string says;
    };
    for (const auto& o : {Other{"http://corp:99999", general}, Other{"http://user9:Secr3t77@corp:3128:", general},
                          Other{"corp:3128x", general}, Other{"http://:3128", general},
                          Other{"http://user9:Secr3t77@[::1:3128", general}, Other{"http://[::1]x:3128", general},
                          Other{"http://Secr3t77@corp.lan@x:3128", general},
                          Other{"http://[fe80::1%25eth0]:99999", "names an IPv6 address with a zone id"}}) {
        SCOPED_TRACE(o.value);
        env.set("https_proxy", o.value);
        const auto choice = detail::proxy_for(target);
        ASSERT_TRUE(choice && !choice->address);
        EXPECT_NE(choice->refusal.find("the proxy variable https_proxy " + o.says), std::string::npos)
            << choice->refusal;
        EXPECT_EQ(choice->refusal.find("Secr3t77"), std::string::npos) << choice->refusal;
        EXPECT_EQ(choice->refusal.find("corp"), std::string::npos) << choice->refusal;
    }
}

TEST(HttpProxyInvoke, AnUpdateCheckQuotesNoProxyCredentials) {
    // The whole way a failure travels: the reply, the events and the log
    // records of velkin-invoke, and every file it left.
    test_support::EnvSandbox env;
    for (const char* name : kProxyVariables) env.set(name, std::nullopt);
    env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
    test_support::MinisignSigner signer;
    env.set("VELKIN_UPDATE_PUBKEY", signer.public_key_base64());
    env.set("TAURI_UPDATE_BASE_URL", "https://updates.velkin.test");
    const auto forms = secret_forms();
    for (std::size_t i : {0u, 5u, 10u, 13u}) {
        const SecretForm& f = forms.at(i);
        SCOPED_TRACE(f.value);
        env.set("https_proxy", f.value);
        const auto run = test_support::run_invoke({"--session"}, "check_app_update\n");
        std::string seen = run.out + run.err;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(env.root))
            if (entry.is_regular_file()) seen += test_support::read_file(entry.path());
        for (const auto& secret : secrets_of(f)) EXPECT_EQ(seen.find(secret), std::string::npos) << secret << ": " << seen;
        ASSERT_TRUE(run.out.starts_with(R"(error: "Network error: )")) << run.out;
        EXPECT_NE(run.out.find(f.says.empty() ? " through the proxy at " + f.at : "the proxy variable https_proxy " + f.says),
                  std::string::npos)
            << run.out;
    }
}

TEST(HttpStatusRange, OnlyStatusesFrom100To599AreReplies) {
    test_support::EnvSandbox env;
    env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
    for (const char* name : kProxyVariables) env.set(name, std::nullopt);
    struct Case {
        const char* status_line;
        int status;  // 0: no reply, a network error
    };
    for (auto c : {Case{"000 Nothing", 0}, Case{"099 Below", 0}, Case{"600 Beyond", 0}, Case{"999 Far", 0},
                   Case{"599 Last", 599}, Case{"404 Not Found", 404}, Case{"200 OK", 200}}) {
        SCOPED_TRACE(c.status_line);
        // The fake answers every request with this status line, as an origin would.
        ProxyFake origin(c.status_line);
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/pkg.zip";
        Request request;
        request.url = url;
        auto got = fetch(std::move(request));
        if (c.status == 0) {
            ASSERT_FALSE(got.ok()) << "status " << got->head.status;
            EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
            EXPECT_NE(got.error().display().find(url), std::string::npos) << got.error().display();
        } else {
            ASSERT_TRUE(got.ok()) << got.error().display();
            EXPECT_EQ(got->head.status, c.status);
            EXPECT_EQ(got->body, "fake reply");
        }
    }
}

TEST(HttpFinalHead, OnlyAFinalStatusLineEndsTheHead) {
    // curl ends some of these without an error, or reads a status line it
    // cannot parse as a 200: the head read here decides.
    test_support::EnvSandbox env;
    env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
    struct Case {
        const char* name;
        std::string reply;
        int status;  // 0: no reply, a network error
        const char* body = "";
    };
    const std::vector<Case> cases = {
        {"100 then a close", "HTTP/1.1 100 Continue\r\n\r\n", 0},
        {"100 then a close before its blank line ends", "HTTP/1.1 100 Continue\r\n\r", 0},
        {"102 with headers then a close", "HTTP/1.1 102 Processing\r\nX-Wait: 1\r\n\r\n", 0},
        {"100 then a final head cut short", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0},
        {"an unasked-for 101 then a 404 head",
         "HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", 0},
        {"a lower-case status line", "http/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", 0},
        {"no version nor status", "HTTP/ OK\r\nContent-Length: 4\r\n\r\nnope", 0},
        {"no version", "HTTP/ 200 OK\r\nContent-Length: 4\r\n\r\nnope", 0},
        {"a version cut after its dot", "HTTP/1. 200 OK\r\nContent-Length: 4\r\n\r\nnope", 0},
        {"no space after the status", "HTTP/1.1 200OK\r\nContent-Length: 4\r\n\r\nnope", 0},
        {"a four-digit status", "HTTP/1.1 2000 OK\r\nContent-Length: 4\r\n\r\nnope", 0},
        {"100 then a 404", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", 404,
         "nope"},
        {"103 then a 200", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         200, "ok"},
        {"HTTP/1.0 to the close", "HTTP/1.0 200 OK\r\n\r\nold", 200, "old"},
    };
    for (bool through_proxy : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (through_proxy ? " through a proxy" : ""));
            for (const char* name : kProxyVariables) env.set(name, std::nullopt);
            ProxyFake server(ProxyFake::Script{.answer = c.reply});
            std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/pkg.zip";
            if (through_proxy) {
                env.set("http_proxy", server.address());
                url = "http://pub.test/pkg.zip";
            }
            auto got = fetch({.url = url});
            if (c.status == 0) {
                EXPECT_FALSE(got.ok()) << "status " << got->head.status << " body " << got->body;
                if (got.ok()) continue;
                EXPECT_EQ(got.error().kind(), AppError::Kind::Network);
                EXPECT_NE(got.error().display().find(url), std::string::npos) << got.error().display();
                if (through_proxy) {
                    EXPECT_NE(got.error().display().find("through the proxy at " + server.host_port()), std::string::npos)
                        << got.error().display();
                }
            } else {
                EXPECT_TRUE(got.ok()) << got.error().display();
                if (!got.ok()) continue;
                EXPECT_EQ(got->head.status, c.status);
                EXPECT_EQ(got->body, c.body);
                EXPECT_FALSE(got->head.header("Link"));
            }
        }
    }
}

}  // namespace
}  // namespace velkin::platform::http
