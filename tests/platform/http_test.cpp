#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/loopback_listener.hpp"
#include "fixtures/loopback_server.hpp"
#include "fixtures/proxy_fake.hpp"
#include "platform/http_curl.hpp"
#include "platform/http_detail.hpp"
#include "platform/http_fixture.hpp"

namespace velkin::platform::http {
namespace {

using namespace std::chrono_literals;
using test_support::kProxyVariables;
using test_support::LoopbackServer;

std::string drain(Transfer& t, std::size_t* largest = nullptr) {
    std::string out;
    for (;;) {
        auto piece = t.read();
        EXPECT_TRUE(piece.ok()) << piece.error().display();
        if (!piece || piece->empty()) return out;
        if (largest) *largest = std::max(*largest, piece->size());
        out += *piece;
    }
}

// Waits in a handler until the test lets go, so a stalled server never holds up stop().
void hold(const std::atomic<bool>& release) {
    for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
}

class HttpTest : public http_fixture::NoProxyEnvTest {
protected:
    void TearDown() override {
        release = true;
        srv.stop();
    }
    LoopbackServer srv;
    std::atomic<bool> release{false};
};

TEST_F(HttpTest, BodiesWithLengthAndChunkedArriveWholeInBoundedPieces) {
    const std::string big(1'000'000, 'x');
    srv.server().Get("/length", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    srv.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= big.size()) {
                sink.done();
                return true;
            }
            sink.write(big.data() + offset, std::min<size_t>(100'000, big.size() - offset));
            return true;
        });
    });
    srv.start();

    for (const char* path : {"/length", "/chunked"}) {
        SCOPED_TRACE(path);
        auto t = open({.url = srv.url(path)});
        ASSERT_TRUE(t.ok()) << t.error().display();
        EXPECT_EQ((*t)->response().status, 200);
        std::size_t largest = 0;
        EXPECT_EQ(drain(**t, &largest), big);
        EXPECT_LE(largest, kChunkSize);
        if (std::string(path) == "/length") EXPECT_EQ((*t)->response().content_length, big.size());
        else EXPECT_FALSE((*t)->response().content_length);
    }
}

// A length beside a transfer coding means nothing: the chunks end the body,
// and no caller holds the body to the length.
TEST_F(HttpTest, ALengthBesideChunksIsNoLength) {
    test_support::LoopbackListener peer;
    peer.start([&](int fd) {
        return std::function<void()>([&peer, fd] {
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0);
            test_support::send_all(fd,
                                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
                                   "a\r\n0123456789\r\n0\r\n\r\n");
            peer.close_once_left(fd);
        });
    });
    auto t = open({.url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/"});
    ASSERT_TRUE(t.ok()) << t.error().display();
    EXPECT_FALSE((*t)->response().content_length);
    EXPECT_EQ(drain(**t), "0123456789");
    t.value().reset();
    peer.stop();
}

TEST_F(HttpTest, RequestHeadersUserAgentAndPostBody) {
    httplib::Request seen;
    srv.server().Get("/get", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req;
        res.set_header("Content-Disposition", "attachment; filename=\"a b.zip\"");
        res.set_header("x-raw-download", "https://example.com/raw");
        res.status = 404;
        res.set_content("missing", "text/plain");
    });
    srv.server().Post("/post", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req;
        res.set_content("{\"ok\":true}", "application/json");
    });
    srv.start();

    auto got = fetch({.url = srv.url("/get"), .user_agent = "velkin/0.1"});
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->head.status, 404);  // statuses are the caller's to judge
    EXPECT_EQ(got->body, "missing");
    EXPECT_EQ(got->head.header("content-disposition"), "attachment; filename=\"a b.zip\"");
    EXPECT_EQ(got->head.header("X-Raw-Download"), "https://example.com/raw");
    EXPECT_EQ(seen.get_header_value("Accept"), "*/*");
    EXPECT_EQ(seen.get_header_value("User-Agent"), "velkin/0.1");

    ASSERT_TRUE(fetch({.url = srv.url("/get")}).ok());
    EXPECT_FALSE(seen.has_header("User-Agent"));

    auto posted = fetch({.method = "POST",
                         .url = srv.url("/post"),
                         .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                         .body = std::string("{\"a\":1}")});
    ASSERT_TRUE(posted.ok()) << posted.error().display();
    EXPECT_EQ(posted->body, "{\"ok\":true}");
    EXPECT_EQ(seen.body, "{\"a\":1}");
    EXPECT_EQ(seen.get_header_value("Accept"), "application/json");
    EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json");
}

TEST_F(HttpTest, RedirectChainsLoopsAndTheLimit) {
    // /hop/N redirects to /hop/N-1 (relative form on even hops); /hop/0 answers.
    srv.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        if (n == 0) return res.set_content("end", "text/plain");
        std::string next = "/hop/" + std::to_string(n - 1);
        res.set_redirect(n % 2 ? srv.url(next) : std::string(next.substr(5)), 302);
    });
    srv.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    srv.server().Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/target", 303);
    });
    srv.server().Post("/keep", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target", 307); });
    srv.server().Get("/target", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("GET " + req.body, "text/plain");
    });
    srv.server().Post("/target", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("POST " + req.body, "text/plain");
    });
    srv.start();

    auto ten = fetch({.url = srv.url("/hop/10")});
    ASSERT_TRUE(ten.ok()) << ten.error().display();
    EXPECT_EQ(ten->body, "end");
    EXPECT_EQ(ten->head.final_url, srv.url("/hop/0"));

    auto eleven = fetch({.url = srv.url("/hop/11")});
    ASSERT_FALSE(eleven.ok());
    EXPECT_EQ(eleven.error().kind(), AppError::Kind::Network);

    auto loop = fetch({.url = srv.url("/loop")});
    ASSERT_FALSE(loop.ok());
    EXPECT_NE(loop.error().display().find("too many redirects"), std::string::npos);

    auto unfollowed = fetch({.url = srv.url("/hop/3"), .max_redirects = 0});
    ASSERT_TRUE(unfollowed.ok());
    EXPECT_EQ(unfollowed->head.status, 302);
    EXPECT_EQ(unfollowed->head.header("Location"), srv.url("/hop/2"));

    auto see_other = fetch({.method = "POST", .url = srv.url("/see-other"), .body = std::string("x")});
    ASSERT_TRUE(see_other.ok());
    EXPECT_EQ(see_other->body, "GET ");
    auto keep = fetch({.method = "POST", .url = srv.url("/keep"), .body = std::string("x")});
    ASSERT_TRUE(keep.ok());
    EXPECT_EQ(keep->body, "POST x");
}

TEST_F(HttpTest, HttpsOnlyRefusesPlainHopsExceptLoopback) {
    srv.server().Get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://updates.example.invalid/pkg");
    });
    srv.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    srv.start();

    EXPECT_TRUE(fetch({.url = srv.url("/ok"), .https_only = true}).ok());
    auto away = fetch({.url = srv.url("/away"), .https_only = true});
    ASSERT_FALSE(away.ok());
    EXPECT_NE(away.error().display().find("non-https"), std::string::npos);
    EXPECT_FALSE(fetch({.url = "http://example.invalid/", .https_only = true}).ok());

    struct Case { const char* url; bool secure; };
    for (auto c : {Case{"https://example.com/a", true}, Case{"http://127.0.0.1:9/a", true},
                   Case{"http://localhost/a", true}, Case{"http://[::1]:80/", true},
                   Case{"http://example.com/a", false}, Case{"http://127.0.0.1.example.com/", false},
                   Case{"ftp://example.com/", false}, Case{"not a url", false}})
        EXPECT_EQ(is_secure_or_loopback(c.url), c.secure) << c.url;
}

TEST_F(HttpTest, PublicRequestsStayOnHttpsAndOffLocalAddresses) {
    std::atomic<int> hits{0};
    srv.server().Get("/ok", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("ok", "text/plain");
    });
    srv.server().Get("/go", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"));
    });
    srv.start();
    const std::string port = std::to_string(srv.port());
    // Remote names lead to the loopback server, as in the install tests.
    env.set("VELKIN_HOST_OVERRIDES", "downloads.example.com=" + srv.base() + ",known.localhost=" + srv.base());
    auto get = [](std::string url, std::string origin = "") {
        return fetch({.url = std::move(url), .public_https_only = true, .origin = std::move(origin)});
    };
    auto hop_to = [](const std::string& to) { return "https://downloads.example.com/go?to=" + to; };

    // Allowed: https on a remote name, an http first address asked over https,
    // and work that began on loopback (local services) going anywhere.
    auto plain = get(hop_to("https://downloads.example.com/ok"));
    ASSERT_TRUE(plain.ok()) << plain.error().display();
    EXPECT_EQ(plain->body, "ok");
    auto upgraded = get("http://downloads.example.com/ok");
    ASSERT_TRUE(upgraded.ok()) << upgraded.error().display();
    EXPECT_EQ(upgraded->head.final_url, "https://downloads.example.com/ok");
    EXPECT_TRUE(get("https://known.localhost/ok").ok());  // overridden names skip the connected check
    EXPECT_TRUE(get(srv.url("/go?to=") + srv.url("/ok")).ok());
    EXPECT_TRUE(get(srv.url("/go?to=http://downloads.example.com/ok")).ok());

    struct Case {
        std::string url;
        std::string origin;
        std::string error;
    };
    const std::string local = "Network error: refusing a private or local address: ";
    const std::vector<Case> refused = {
        {hop_to("http://downloads.example.com/ok"), "", "Network error: refusing a non-https address: http://downloads.example.com/ok"},
        {hop_to("https://127.0.0.1:" + port + "/ok"), "", local + "https://127.0.0.1:" + port + "/ok"},
        {hop_to("https://2130706433:" + port + "/ok"), "", local + "https://127.0.0.1:" + port + "/ok"},
        {hop_to("https://0x7f.1:" + port + "/ok"), "", local + "https://127.0.0.1:" + port + "/ok"},
        {hop_to("https://127.1/"), "", local + "https://127.0.0.1/"},
        {hop_to("https://localhost/"), "", local + "https://localhost/"},
        {hop_to("https://10.20.30.40/"), "", local + "https://10.20.30.40/"},
        {hop_to("https://169.254.169.254/latest"), "", local + "https://169.254.169.254/latest"},
        {hop_to("https://[::1]/"), "", local + "https://[::1]/"},
        {hop_to("https://[::ffff:192.168.1.1]/"), "", local + "https://[::ffff:c0a8:101]/"},
        {"https://[fe80::1]/", "", local + "https://[fe80::1]/"},
        // A name that resolves to this machine is refused where it connects.
        {"https://probe.localhost:" + port + "/ok", "", local + "https://probe.localhost:" + port + "/ok"},
        // A loopback link on a remote page: the work began remotely.
        {srv.url("/ok"), "https://obsproject.com/forum/resources/x.1/", local + "https://127.0.0.1:" + port + "/ok"},
    };
    for (const auto& c : refused) {
        auto got = get(c.url, c.origin);
        ASSERT_FALSE(got.ok()) << c.url;
        EXPECT_EQ(got.error().display(), c.error) << c.url;
    }
    EXPECT_EQ(hits.load(), 5);  // only the allowed requests reached the server

    struct HostCase {
        const char* host;
        bool local;
    };
    for (auto c : {HostCase{"127.0.0.1", true}, HostCase{"0.0.0.0", true}, HostCase{"10.0.0.1", true},
                   HostCase{"172.16.0.1", true}, HostCase{"172.31.255.255", true}, HostCase{"172.32.0.1", false},
                   HostCase{"192.168.0.1", true}, HostCase{"169.254.1.1", true}, HostCase{"[::]", true},
                   HostCase{"[::1]", true}, HostCase{"[fc00::1]", true}, HostCase{"[fd12::1]", true},
                   HostCase{"[fe80::1]", true}, HostCase{"[febf::1]", true}, HostCase{"[fec0::1]", false},
                   HostCase{"[::ffff:a00:1]", true}, HostCase{"[::ffff:808:808]", false}, HostCase{"localhost", true},
                   HostCase{"8.8.8.8", false}, HostCase{"[2001:db8::1]", false}, HostCase{"example.com", false}})
        EXPECT_EQ(is_local_host(c.host), c.local) << c.host;
}

TEST_F(HttpTest, OnlyConnectionsToTheProxyInUseSkipTheConnectedCheck) {
    srv.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    srv.start();
    test_support::ProxyFake proxy("502 Bad Gateway");
    // A name that resolves to this machine: refused where it connects, unless
    // curl connects to the proxy instead.
    const std::string host = "probe.localhost:" + std::to_string(srv.port());
    const std::string url = "https://" + host + "/ok";
    const std::string P = proxy.address();
    struct Case {
        std::vector<std::pair<const char*, std::string>> vars;
        bool proxied;
    };
    const std::vector<Case> cases = {
        {{{"http_proxy", P}, {"no_proxy", "probe.localhost"}}, false},
        {{{"HTTPS_PROXY", P}, {"NO_PROXY", "probe.localhost"}}, false},
        {{{"http_proxy", P}}, false},  // curl sends only http through it
        {{{"HTTP_PROXY", P}, {"all_proxy", ""}}, false},
        {{{"https_proxy", P}, {"no_proxy", "example.com, .localhost"}}, false},
        {{{"ALL_PROXY", P}, {"no_proxy", "*"}}, false},
        {{{"https_proxy", P}, {"NO_PROXY", "probe.localhost"}, {"no_proxy", "example.com"}}, true},
        {{{"https_proxy", P}, {"no_proxy", "robe.localhost,127.0.0.1"}}, true},
        {{{"HTTPS_PROXY", P}}, true},
        {{{"all_proxy", P}}, true},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& [name, value] : c.vars) label += std::string(name) + "=" + value + " ";
        SCOPED_TRACE(label);
        for (const char* name : kProxyVariables) env.set(name, std::nullopt);
        for (const auto& [name, value] : c.vars) env.set(name, value);
        const std::size_t seen = proxy.lines().size();
        auto got = fetch({.url = url, .public_https_only = true});
        ASSERT_FALSE(got.ok());
        const auto lines = proxy.lines();
        if (c.proxied) {
            // The proxy on loopback is where curl connected, and it was let through.
            EXPECT_EQ(got.error().display().find("refusing"), std::string::npos) << got.error().display();
            ASSERT_EQ(lines.size(), seen + 1);
            EXPECT_EQ(lines.back(), "CONNECT " + host + " HTTP/1.1");
        } else {
            EXPECT_EQ(got.error().display(), "Network error: refusing a private or local address: " + url);
            EXPECT_EQ(lines.size(), seen);
        }
    }

    // The no_proxy forms curl knows: names with their subdomains, addresses
    // and networks; nothing else passes a proxy by.
    env.set("https_proxy", P);
    env.set("NO_PROXY", std::nullopt);
    struct Bypass {
        const char* no_proxy;
        const char* url;
        bool direct;
    };
    for (auto b : {Bypass{"Example.COM", "https://example.com./", true}, Bypass{"example.com", "https://a.b.example.com/", true},
                   Bypass{"example.com", "https://badexample.com/", false}, Bypass{"10.0.0.0/8", "https://10.2.3.4/", true},
                   Bypass{"10.0.0.0/8", "https://11.2.3.4/", false}, Bypass{"10.0.0.1", "https://10.0.0.1/", true},
                   Bypass{"::1", "https://[::1]/", true}, Bypass{"[fd00::]/8", "https://[fd12::1]/", true},
                   Bypass{"fd00::/8", "https://[fe80::1]/", false}, Bypass{"a.com  b.com", "https://b.com/", true},
                   Bypass{"", "https://b.com/", false}}) {
        env.set("no_proxy", b.no_proxy);
        EXPECT_EQ(!detail::proxy_for(*parse_url(b.url)), b.direct) << b.no_proxy << " " << b.url;
    }
}

TEST_F(HttpTest, HostOverridesApplyOnEveryHopWhileAddressesStayOriginal) {
    std::vector<std::string> paths;
    srv.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        paths.push_back(req.path + (req.params.empty() ? "" : "?q=" + req.get_param_value("q")));
        if (req.path == "/first") return res.set_redirect("https://objects.githubusercontent.com/second?q=2");
        if (req.path == "/second") return res.set_redirect("/third");
        res.set_content("done", "text/plain");
    });
    srv.start();
    env.set("VELKIN_HOST_OVERRIDES",
            " api.github.com = " + srv.base() + " ,objects.githubusercontent.com=" + srv.base() + "/ignored,bad");

    auto got = fetch({.url = "https://API.GitHub.com:8443/first?q=1"});
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->body, "done");
    EXPECT_EQ(got->head.final_url, "https://objects.githubusercontent.com/third");
    EXPECT_EQ(paths, (std::vector<std::string>{"/first?q=1", "/second?q=2", "/third"}));

    struct Case { const char* in; std::string out; };
    for (const auto& c : {Case{"https://api.github.com/repos/a/b", srv.base() + "/repos/a/b"},
                          Case{"http://api.github.com:81/x?y#z", srv.base() + "/x?y#z"},
                          Case{"https://github.com/a", "https://github.com/a"},
                          Case{"https://xapi.github.com/a", "https://xapi.github.com/a"}})
        EXPECT_EQ(apply_host_override(c.in), c.out) << c.in;

    // A failure names the original address only.
    env.set("VELKIN_HOST_OVERRIDES", "downloads.example.com=http://127.0.0.1:9");
    auto refused = fetch({.url = "https://downloads.example.com/pkg.zip"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display().find("127.0.0.1"), std::string::npos) << refused.error().display();
    EXPECT_NE(refused.error().display().find("https://downloads.example.com/pkg.zip"), std::string::npos);

    env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
    EXPECT_EQ(apply_host_override("https://api.github.com/x"), "https://api.github.com/x");
}

TEST_F(HttpTest, TimeoutsDropsAndRefusedConnections) {
    srv.server().Get("/slow-head", [&](const httplib::Request&, httplib::Response& res) {
        hold(release);
        res.set_content("late", "text/plain");
    });
    srv.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(std::string(100, 'a').data(), 100);
            hold(release);
            return false;
        });
    });
    srv.server().Get("/dropped", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(std::string(500, 'a').data(), 500);
            return false;  // closes the connection half-way
        });
    });
    srv.start();

    auto t0 = std::chrono::steady_clock::now();
    auto head = open({.url = srv.url("/slow-head"), .head_timeout = 200ms});
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().kind(), AppError::Kind::Network);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

    auto stall = open({.url = srv.url("/stall"), .read_timeout = 200ms});
    ASSERT_TRUE(stall.ok()) << stall.error().display();
    auto first = (*stall)->read();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->size(), 100u);
    auto second = (*stall)->read();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind(), AppError::Kind::Io);

    auto total = open({.url = srv.url("/stall"), .total_timeout = 300ms});
    ASSERT_TRUE(total.ok());
    auto body = (*total)->read_all(1 << 20);
    EXPECT_FALSE(body.ok());

    auto dropped = open({.url = srv.url("/dropped")});
    ASSERT_TRUE(dropped.ok());
    auto partial = (*dropped)->read_all(1 << 20);
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error().kind(), AppError::Kind::Io);

    srv.stop();
    auto refused = open({.url = srv.url("/x")});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), AppError::Kind::Network);
    EXPECT_FALSE(open({.url = "relative/path"}).ok());
    EXPECT_FALSE(open({.url = "file:///etc/passwd"}).ok());
}

TEST_F(HttpTest, CancelInterruptsAStalledTransferPromptly) {
    srv.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(std::string(10, 'a').data(), 10);
            hold(release);
            return false;
        });
    });
    srv.server().Get("/slow-head", [&](const httplib::Request&, httplib::Response& res) {
        hold(release);
        res.set_content("late", "text/plain");
    });
    srv.start();

    for (const char* path : {"/stall", "/slow-head"}) {
        SCOPED_TRACE(path);
        std::atomic<bool> cancel{false};
        std::thread canceler([&] {
            std::this_thread::sleep_for(150ms);
            cancel = true;
        });
        auto t0 = std::chrono::steady_clock::now();
        Result<std::string> outcome = std::string();
        auto t = open({.url = srv.url(path), .canceled = [&] { return cancel.load(); }});
        if (t.ok()) outcome = (*t)->read_all(1 << 20);
        else outcome = t.error();
        canceler.join();
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().kind(), AppError::Kind::Canceled);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    }
}

TEST(HttpReasonPhrase, StandardPhrases) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(503), "Service Unavailable");
    EXPECT_EQ(reason_phrase(422), "Unprocessable Entity");
    EXPECT_FALSE(reason_phrase(599));
}

// scripts/test runs these tests a second time on another libcurl; this makes
// sure that run did load it, for both builds, rather than the system's.
TEST(HttpCurlBuilds, BothBuildsAreTheLibcurlTheRunAsksFor) {
    const char* want = std::getenv("VELKIN_TEST_CURL_VERSION");
    if (!want) GTEST_SKIP() << "VELKIN_TEST_CURL_VERSION names no version";
    for (const detail::CurlApi* api : {&detail::curl(), &detail::curl_openssl()}) {
        ASSERT_TRUE(api->failure.empty()) << api->failure;
        EXPECT_STREQ(api->version_info(CURLVERSION_NOW)->version, want);
    }
}

}  // namespace
}  // namespace velkin::platform::http
