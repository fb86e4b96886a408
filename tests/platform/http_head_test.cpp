// A reply carries only a final status its head holds, from 200 to 599,
// whether it comes straight from the origin or through a proxy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/proxy_fake.hpp"
#include "platform/http.hpp"
#include "platform/http_fixture.hpp"

namespace velkin::platform::http {
namespace {

using velkin::test_support::kProxyVariables;
using velkin::test_support::ProxyFake;

using HttpStatusRange = http_fixture::NoProxyEnvTest;
using HttpFinalHead = http_fixture::NoProxyEnvTest;

TEST_F(HttpStatusRange, OnlyStatusesFrom100To599AreReplies) {
    struct Case {
        const char* status_line;
        int status;  // 0: no reply, a network error
    };
    for (auto c : {Case{"000 Nothing", 0}, Case{"099 Below", 0}, Case{"600 Beyond", 0}, Case{"999 Far", 0},
                   Case{"599 Last", 599}, Case{"404 Not Found", 404}, Case{"200 OK", 200}}) {
        SCOPED_TRACE(c.status_line);
        // The fake answers every request with this status line, as an origin would.
        ProxyFake origin(c.status_line);
        // The URL is kept because a failed fetch's message must name it.
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/pkg.zip";
        Request request;
        request.url = url;
        auto got = fetch(std::move(request));
        if (c.status == 0) {
            // The streamed message is evaluated only when the assertion fails, that is, when got
            // holds a reply, so dereferencing got there is valid. The same holds for got.error()
            // at the next ASSERT_TRUE.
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

// Interim 1xx heads are skipped and only a complete final head ends the read. A close after only
// interim heads, a final head cut short, an unrequested 101, or a malformed status line must each
// be a network error.
TEST_F(HttpFinalHead, OnlyAFinalStatusLineEndsTheHead) {
    // curl ends some of these without an error, or reads a status line it
    // cannot parse as a 200: the head read here decides.
    struct Case {
        const char* name;
        std::string reply;
        int status;  // 0: no reply, a network error
        // Defaults to empty for the error cases, which have no body to compare.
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
    // Through a proxy the same fake serves as the proxy and the URL names pub.test, so an error
    // must name both the URL and the proxy's host:port.
    for (bool through_proxy : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (through_proxy ? " through a proxy" : ""));
            // Cleared in every pass so that the http_proxy set for the proxied run of one case
            // cannot carry into the next case's setup.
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
                // Stops here after a wrongly successful fetch, since got.error() must not be
                // called on a success.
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
                // The 103's Link header must not leak into the result: only the final head's
                // headers are kept.
                EXPECT_FALSE(got->head.header("Link"));
            }
        }
    }
}

}  // namespace
}  // namespace velkin::platform::http
