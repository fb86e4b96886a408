// Every kind of certificate our side refuses, at an origin reached directly,
// through an http proxy (tinyproxy) and through an https proxy (stunnel in
// front of tinyproxy), and as the https proxy's own, on TLS 1.2 and 1.3:
// each failure reads "the certificate of HOST was not accepted: WHY" (or
// "the https proxy's certificate …") in one wording per kind, the same on
// every path and on either libcurl. The requests run in a child with a stage
// of its own (peer_stage.hpp).

#include <gtest/gtest.h>

#include <httplib.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
using test_support::CertificateFlaw;
using test_support::IssuedCertificate;
using test_support::TestAuthority;

enum class Kind { OtherHost, Expired, NotYetValid, SelfSigned, UnknownAuthority, Forged, ClientOnly };

struct Refused {
    Kind kind;
    const char* why;  // after "… was not accepted: "
};
constexpr Refused kRefused[] = {
    {Kind::OtherHost, "it is for another host (other.test)"},
    {Kind::Expired, "it has expired"},
    {Kind::NotYetValid, "it is not yet valid"},
    {Kind::SelfSigned, "it is self-signed"},
    {Kind::UnknownAuthority, "it is from an authority not in the system's list"},
    {Kind::Forged, "its signature does not verify with the key of the authority it names"},
    {Kind::ClientOnly, "it is not meant for a server"},
};

IssuedCertificate certificate(Kind kind, const std::string& host, const TestAuthority& authority,
                              const TestAuthority& stranger) {
    switch (kind) {
        case Kind::OtherHost: return authority.issue("other.test");
        case Kind::Expired: return authority.issue(host, CertificateFlaw::Expired);
        case Kind::NotYetValid: return authority.issue(host, CertificateFlaw::NotYetValid);
        case Kind::SelfSigned: return TestAuthority::self_signed(host);
        case Kind::UnknownAuthority: return stranger.issue(host);
        case Kind::Forged: return authority.forged(host);
        case Kind::ClientOnly: return authority.issue(host, CertificateFlaw::ClientOnly);
    }
    return {};
}

enum class Route { Direct, HttpProxy, HttpsProxy, HttpsProxysOwn };
constexpr Route kRoutes[] = {Route::Direct, Route::HttpProxy, Route::HttpsProxy, Route::HttpsProxysOwn};
constexpr const char* kRouteNames[] = {"directly", "through an http proxy", "through an https proxy",
                                       "as the https proxy's own"};

constexpr int kPlainOrigin = 8080;
constexpr int kHttpProxy = 3128;  // tinyproxy
constexpr int kHttpsProxy = 3446;  // stunnel in front of it, with a certificate the client trusts
// stunnel with each kind's certificate: in front of the plain origin, and in front of tinyproxy.
int origin_port(std::size_t kind) { return 8500 + static_cast<int>(kind); }
int proxy_port(std::size_t kind) { return 3500 + static_cast<int>(kind); }

// In the child: "PASS name" or "FAIL name: why" a line for each case.
[[noreturn]] void run_cases(int out, const fs::path& dir, bool tls13) {
    TestAuthority authority;
    const TestAuthority stranger;
    test_support::enter_stage(out, dir, {"stunnel", "tinyproxy"}, authority.pem(), "proxy.test pub.test");
    const std::string version = tls13 ? "sslVersionMin = TLSv1.3" : "sslVersionMax = TLSv1.2";
    std::string stunnel = "foreground = yes\npid =\n";
    auto front = [&](int port, int to, const std::string& name, const IssuedCertificate& cert, const std::string& option) {
        test_support::write_file(dir / (name + ".pem"), cert.cert_pem);
        test_support::write_file(dir / (name + ".key"), cert.key_pem);
        stunnel += test_support::stunnel_service(port, to, dir / name, option);
    };
    front(kHttpsProxy, kHttpProxy, "proxy", authority.issue("proxy.test"), "");
    std::vector<int> ports = {kPlainOrigin, kHttpProxy, kHttpsProxy};
    for (std::size_t k = 0; k < std::size(kRefused); ++k) {
        front(origin_port(k), kPlainOrigin, "origin" + std::to_string(k),
              certificate(kRefused[k].kind, "pub.test", authority, stranger), version);
        front(proxy_port(k), kHttpProxy, "proxy" + std::to_string(k),
              certificate(kRefused[k].kind, "proxy.test", authority, stranger), version);
        ports.insert(ports.end(), {origin_port(k), proxy_port(k)});
    }
    test_support::write_file(dir / "stunnel.conf", stunnel);
    test_support::write_file(dir / "tinyproxy.conf", test_support::tinyproxy_config(kHttpProxy));
    httplib::Server plain;
    plain.Get(".*", [](const httplib::Request&, httplib::Response& r) { r.set_content("accepted", "text/plain"); });
    if (!plain.bind_to_port("127.0.0.1", kPlainOrigin)) test_support::stage_failed(out, "binding the origin");
    std::thread serving([&] { plain.listen_after_bind(); });
    const std::vector<pid_t> peers = {
        test_support::spawn({"tinyproxy", "-d", "-c", (dir / "tinyproxy.conf").string()}, dir / "tinyproxy.log"),
        test_support::spawn({"stunnel", (dir / "stunnel.conf").string()}, dir / "stunnel.log"),
    };
    test_support::await_ports(out, ports);

    for (std::size_t k = 0; k < std::size(kRefused); ++k) {
        for (Route route : kRoutes) {
            const bool own = route == Route::HttpsProxysOwn;
            std::string via;  // the proxy's host:port
            if (route == Route::HttpProxy) via = "proxy.test:" + std::to_string(kHttpProxy);
            if (route == Route::HttpsProxy) via = "proxy.test:" + std::to_string(kHttpsProxy);
            if (own) via = "proxy.test:" + std::to_string(proxy_port(k));
            for (const char* variable : test_support::kProxyVariables) ::unsetenv(variable);
            if (!via.empty())
                ::setenv("https_proxy", ((route == Route::HttpProxy ? "http://" : "https://") + via).c_str(), 1);
            Request request;
            request.url = "https://pub.test:" + std::to_string(own ? kPlainOrigin : origin_port(k)) + "/r";
            request.head_timeout = 10s;
            // As package downloads ask (a direct request would be refused the loopback address).
            request.public_https_only = !via.empty();
            const std::string want = std::string("Network error: ") +
                                     (own ? "the https proxy's certificate" : "the certificate of pub.test") +
                                     " was not accepted: " + kRefused[k].why + " (" + request.url +
                                     (via.empty() ? "" : " through the proxy at " + via) + ")";
            const auto got = fetch(std::move(request));
            const std::string said = got.ok() ? "answered, status " + std::to_string(got->head.status)
                                              : got.error().display();
            const std::string name = std::string(kRefused[k].why) + ", " + kRouteNames[static_cast<int>(route)];
            test_support::say(out, said == want ? "PASS " + name : "FAIL " + name + ": " + said);
        }
    }
    for (pid_t p : peers) ::kill(p, SIGKILL);
    plain.stop();
    serving.join();
    ::_exit(0);
}

void check(bool tls13) {
    test_support::EnvSandbox env;
    env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
    const auto child = test_support::run_reporting_child([&](int out) { run_cases(out, env.root, tls13); }, 110s);
    if (child.text.starts_with("SKIP ")) GTEST_SKIP() << child.text;
    EXPECT_EQ(test_support::count_passes(child), static_cast<int>(std::size(kRefused) * std::size(kRoutes)));
}

TEST(HttpCertificateRefusals, OnTls12) { check(false); }
TEST(HttpCertificateRefusals, OnTls13) { check(true); }

}  // namespace
}  // namespace velkin::platform::http
