// A name server that takes queries and never answers: while a name is looked
// up, a cancel is heard within a second and the head timeout holds, both for
// the client's own tunnel (the proxy's name) and where curl looks names up
// (direct requests, https and SOCKS proxies). The requests run in a child
// with mount and network namespaces of its own, where /etc/resolv.conf names
// a silent socket on 127.0.0.1:53 and asks each query for 25 s, twice.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/child_report.hpp"
#include "fixtures/env_sandbox.hpp"
#include "fixtures/proxy_fake.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::say;

struct Case {
    const char* name;
    const char* proxy;  // https_proxy; null: direct
    const char* url;
    bool cancel;  // else the head timeout ends it
};

// Names in no hosts file.
const Case kCases[] = {
    {"the tunnel's proxy name, canceled", "http://proxy.unanswered.test:3128", "https://pub.test/pkg.zip", true},
    {"the tunnel's proxy name, timed out", "http://proxy.unanswered.test:3128", "https://pub.test/pkg.zip", false},
    {"a direct request, canceled", nullptr, "http://origin.unanswered.test/pkg.zip", true},
    {"a direct request, timed out", nullptr, "https://origin.unanswered.test/pkg.zip", false},
    {"an https proxy's name, canceled", "https://proxy.unanswered.test:3129", "https://pub.test/pkg.zip", true},
    {"an https proxy's name, timed out", "https://proxy.unanswered.test:3129", "https://pub.test/pkg.zip", false},
    {"a SOCKS proxy's name, canceled", "socks5://proxy.unanswered.test:1080", "https://pub.test/pkg.zip", true},
    {"a SOCKS proxy's name, timed out", "socks5h://proxy.unanswered.test:1080", "https://pub.test/pkg.zip", false},
};
constexpr auto kCancelAt = 500ms;
constexpr auto kHeadTimeout = 1500ms;

// In the child: "SKIP reason" or "FAIL reason" when the stage cannot be
// set, else a line per case ("<index> <kind> <ms past the cancel or the
// timeout> <text>") and "QUERIES <count>".
[[noreturn]] void run_child(int out, const std::string& resolv_conf) {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        say(out, std::string("SKIP no mount and network namespaces of its own (root, or user namespaces): ") +
                     std::strerror(errno));
        ::_exit(0);
    }
    auto fail = [&](const char* what) {
        say(out, std::string("FAIL ") + what + ": " + std::strerror(errno));
        ::_exit(0);
    };
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("making the mounts private");
    if (::mount(resolv_conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        fail("bind-mounting resolv.conf");
    if (!test_support::loopback_up()) fail("bringing the loopback up");
    // The name server: it takes every query and answers none.
    const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (dns < 0 || ::bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) fail("binding 127.0.0.1:53");

    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        for (const char* name : test_support::kProxyVariables) ::unsetenv(name);
        if (c.proxy) ::setenv("https_proxy", c.proxy, 1);
        const auto t0 = Clock::now();
        Request request;
        request.url = c.url;
        request.head_timeout = c.cancel ? std::chrono::milliseconds(60s) : kHeadTimeout;
        if (c.cancel) request.canceled = [t0] { return Clock::now() - t0 >= kCancelAt; };
        auto got = open(std::move(request));
        const auto past = Clock::now() - t0 - (c.cancel ? kCancelAt : kHeadTimeout);
        std::ostringstream line;
        line << i << ' ' << (got.ok() ? "ok" : got.error().kind() == AppError::Kind::Canceled ? "canceled" : "failed")
             << ' ' << std::chrono::duration_cast<std::chrono::milliseconds>(past).count() << ' '
             << (got.ok() ? std::string() : got.error().display());
        say(out, line.str());
    }
    int queries = 0;
    char packet[512];
    while (::recv(dns, packet, sizeof packet, MSG_DONTWAIT) > 0) ++queries;
    say(out, "QUERIES " + std::to_string(queries));
    ::_exit(0);
}

bool hosts_asks_dns() {
    std::ifstream in("/etc/nsswitch.conf");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("hosts:")) return line.find(" dns") != std::string::npos;
    return false;
}

TEST(HttpUnansweredLookup, CancelAndTheHeadTimeoutHoldWhileANameIsLookedUp) {
    if (!hosts_asks_dns()) {
        GTEST_SKIP() << "/etc/nsswitch.conf has glibc ask no name server for hosts";
    }
    test_support::EnvSandbox env;
    env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
    const std::string resolv_conf = (env.root / "resolv.conf").string();
    std::ofstream(resolv_conf) << "nameserver 127.0.0.1\noptions timeout:25 attempts:2\n";

    // Every case answers within a few seconds; a lookup that holds them
    // takes 25 s or more each, so the child is given up on well before.
    const auto child = test_support::run_reporting_child([&](int out) { run_child(out, resolv_conf); }, 45s);
    if (child.gave_up) ADD_FAILURE() << "the child was still waiting after 45 s";
    const std::string& report = child.text;
    SCOPED_TRACE("the child's report:\n" + report);
    if (report.starts_with("SKIP ")) {
        GTEST_SKIP() << report;
    }
    ASSERT_FALSE(report.starts_with("FAIL ")) << report;
    std::vector<bool> answered(std::size(kCases), false);
    int queries = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("QUERIES ")) {
            queries = std::stoi(line.substr(8));
            continue;
        }
        std::istringstream fields(line);
        std::size_t index = 0;
        std::string kind;
        long long past_ms = 0;
        fields >> index >> kind >> past_ms;
        ASSERT_LT(index, std::size(kCases)) << line;
        std::string text;
        std::getline(fields, text);
        const Case& c = kCases[index];
        SCOPED_TRACE(c.name);
        answered[index] = true;
        EXPECT_EQ(kind, c.cancel ? "canceled" : "failed") << text;
        if (!c.cancel) {
            EXPECT_NE(text.find("timed out"), std::string::npos) << text;
        }
        // A wait slice the size of a second would show here.
        EXPECT_LT(past_ms, 1000) << text;
    }
    for (std::size_t i = 0; i < std::size(kCases); ++i) EXPECT_TRUE(answered[i]) << kCases[i].name << ": no answer";
    // glibc did ask the silent name server.
    EXPECT_GT(queries, 0) << report;
}

}  // namespace
}  // namespace velkin::platform::http
