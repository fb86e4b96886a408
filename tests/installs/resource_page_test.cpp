// Following resource pages against hostile pages: links and redirects that
// lead to plain http or to this machine, a page sent slowly, and a page of
// more links than the resolution tries.

#include "installs/sources/resource_page.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/loopback_server.hpp"

namespace velkin::installs {
namespace {

using namespace std::chrono_literals;
using test_support::LoopbackServer;

class ResourcePageRules : public ::testing::Test {
protected:
    void SetUp() override {
        srv.server().Get("/probe.zip", [&](const httplib::Request&, httplib::Response& res) {
            ++probes;
            res.set_content("PK", "application/zip");
        });
        srv.server().Get("/files/p.zip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("PK", "application/zip");
        });
        srv.server().Get("/page/", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content("<a href=\"" + page_link + "\">get</a>", "text/html");
        });
        srv.server().Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://cdn.example.com/files/p.zip");
        });
        // One byte every 20 ms, for up to 3 s.
        srv.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [&](size_t offset, httplib::DataSink& sink) {
                if (offset >= 150 || release) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(20ms);
                return sink.write("<", 1);
            });
        });
        srv.start();
        // Remote names lead to the loopback server, as in the install tests.
        env.set("VELKIN_HOST_OVERRIDES", "obsproject.com=" + srv.base() + ",cdn.example.com=" + srv.base());
    }
    void TearDown() override {
        release = true;
        srv.stop();
    }

    Result<ResolvedResourcePackage> resolve(const std::string& address, ResolutionState& state) {
        return resolve_resource_page_package(FetchOptions{}, address, "package", 0, state);
    }

    test_support::EnvSandbox env;
    LoopbackServer srv;
    std::string page_link;  // the one link of /page/
    std::atomic<int> probes{0};
    std::atomic<bool> release{false};
};

TEST_F(ResourcePageRules, RemotePagesReachNoPlainHttpAndNoLocalAddress) {
    const std::string port = std::to_string(srv.port());
    struct Case {
        std::string link;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {"http://127.0.0.1:" + port + "/probe.zip",
              "Network error: refusing a private or local address: https://127.0.0.1:" + port + "/probe.zip"},
             {"https://2130706433:" + port + "/probe.zip",
              "Network error: refusing a private or local address: https://2130706433:" + port + "/probe.zip"},
             {"https://obsproject.com/to-http",
              "Network error: refusing a non-https address: http://cdn.example.com/files/p.zip"},
         }) {
        ResolutionState state;
        page_link = c.link;
        auto r = resolve("https://obsproject.com/page/", state);
        ASSERT_FALSE(r.ok()) << c.link;
        EXPECT_EQ(r.error().display(), c.error) << c.link;
    }
    EXPECT_EQ(probes.load(), 0);

    // An http link is asked for over https; the visited set keeps it as written.
    ResolutionState state;
    page_link = "http://cdn.example.com/files/p.zip";
    auto r = resolve("https://obsproject.com/page/", state);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->fileName, "p.zip");
    EXPECT_EQ(r->download->final_url(), "https://cdn.example.com/files/p.zip");
    EXPECT_TRUE(state.visited.count("http://cdn.example.com/files/p.zip"));

    // Work that begins on this machine (a local service) keeps plain http.
    ResolutionState local;
    page_link = srv.url("/probe.zip");
    EXPECT_TRUE(resolve(srv.url("/page/"), local).ok());
    EXPECT_EQ(probes.load(), 1);
}

TEST_F(ResourcePageRules, APageSentSlowlyEndsAtTheWholeBodyLimit) {
    ResolutionState state;
    state.page_read_limit = 200ms;
    auto started = std::chrono::steady_clock::now();
    auto r = resolve("https://obsproject.com/slow", state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Network) << r.error().display();
    EXPECT_NE(r.error().display().find("timed out"), std::string::npos) << r.error().display();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

// A page may list any number of links: the resolution tries at most 50 of
// them in order, passing over the ones it has visited (before or while trying
// others) without counting them, and stops once its requests are used up.
TEST(PageLinkTries, AtMostFiftyOfThePagesUnvisitedLinksInOrder) {
    std::vector<std::string> links;
    for (int i = 0; i < 60; ++i) links.push_back("https://cdn.example.com/p-" + std::to_string(i) + ".zip");
    ResolutionState state;
    std::vector<std::string> tried;
    bool requests = false;  // whether a try sends one (past the depth limit it fails first)
    auto attempt = [&](const std::string& link) -> Result<ResolvedResourcePackage> {
        tried.push_back(link);
        state.visited.insert(link);
        if (requests) ++state.requests;
        if (link == links[1]) state.visited.insert(links[2]);  // reached on the way
        return AppError::message("no package at " + link);
    };

    state.visited = {links[0]};
    auto r = try_page_links(links, state, attempt);
    std::vector<std::string> expected{links[1]};
    expected.insert(expected.end(), links.begin() + 3, links.begin() + 52);
    EXPECT_EQ(tried, expected);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "no package at " + links[51]);

    // Two requests left: two tries. None left: none, and the page's own text.
    requests = true;
    for (std::size_t left : {2, 0}) {
        SCOPED_TRACE(left);
        state = ResolutionState{};
        state.requests = kMaxPagesPerResolution - left;
        tried.clear();
        r = try_page_links(links, state, attempt);
        EXPECT_EQ(tried, std::vector<std::string>(links.begin(), links.begin() + static_cast<long>(left)));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), left ? "no package at " + links[left - 1] : std::string(kNoDirectPackage));
    }
}

}  // namespace
}  // namespace velkin::installs
