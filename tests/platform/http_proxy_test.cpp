// Replies through a tunnelling (CONNECT) proxy are the origin's or a network
// error, and no reply ever carries a status outside 100-599.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/proxy_fake.hpp"
#include "platform/http.hpp"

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

}  // namespace
}  // namespace velkin::platform::http
