#pragma once
// The stage the certificate tests run their cases on (http_certificates_test.cpp,
// http_certificate_limits_test.cpp): each case's certificate at an origin
// reached directly, through an http proxy (tinyproxy) and through an https
// proxy (stunnel in front of tinyproxy), and as the https proxy's own, on TLS
// 1.2 and 1.3: each has one outcome on every path and either libcurl, accepted
// or refused in one wording, "the certificate of HOST was not accepted: WHY"
// (or "the https proxy's certificate …"). Their servers are stunnel, or our
// own front (stapling_relay.hpp) where it staples an answer or stunnel will
// not load the certificate. The requests run in a child with a stage of its
// own (peer_stage.hpp), where the test's authority, one the user added and
// a second one it cross-signs are the system's list.

#include <signal.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/child_report.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/stapling_relay.hpp"
#include "fixtures/test_authority.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http::cert_stage {

namespace fs = std::filesystem;
using test_support::CertificateContent;
using test_support::IssuedCertificate;
using test_support::TestAuthority;

struct Authorities {
    TestAuthority system;  // in the system's list
    TestAuthority user;    // added to it by the user
    TestAuthority stranger;
    TestAuthority second{"Velkin Second Test Authority"};  // in the list too, and cross-signed by `system`
};

// A case is written for an origin whose domain is pub.test; as the https
// proxy's own, every "pub.test" in it reads "proxy.test".
struct Case {
    const char* name;
    std::string host;  // asked for
    std::function<IssuedCertificate(const Authorities&, const std::string& domain)> make;
    std::string why;  // after "… was not accepted: "; empty where it is accepted
    // On TLS 1.2 the peer finds no way to use it and ends the handshake
    // (handshake_failure) before it sends it.
    bool unused_on_tls12 = false;
    // Served by our own front rather than stunnel, which will not load it.
    bool own_front = false;
};

inline std::string for_domain(std::string text, const std::string& domain) {
    for (std::size_t at = 0; (at = text.find("pub.test", at)) != std::string::npos; at += domain.size())
        text.replace(at, 8, domain);
    return text;
}

// A certificate of the system's authority.
inline Case issued(const char* name, std::string host,
                   std::function<CertificateContent(const std::string& domain)> content, std::string why) {
    return {name, std::move(host),
            [content](const Authorities& a, const std::string& d) { return a.system.issue(content(d)); },
            std::move(why)};
}

enum class Route { Direct, HttpProxy, HttpsProxy, HttpsProxysOwn };
inline constexpr Route kRoutes[] = {Route::Direct, Route::HttpProxy, Route::HttpsProxy, Route::HttpsProxysOwn};
inline constexpr const char* kRouteNames[] = {"directly", "through an http proxy", "through an https proxy",
                                              "as the https proxy's own"};

inline constexpr int kPlainOrigin = 8080;
inline constexpr int kGoodOrigin = 8443;  // stunnel with a certificate the client takes, in front of the plain origin
inline constexpr int kHttpProxy = 3128;   // tinyproxy
inline constexpr int kHttpsProxy = 3446;  // stunnel in front of it, with a certificate the client takes

// What the stunnel fronts relay to, running in a stage's child: the plain
// origin, which answers "accepted", and tinyproxy; and stunnel with `services`.
class Backends {
public:
    Backends(int out, const fs::path& dir, const std::string& services) {
        plain_.Get(".*",
                   [](const httplib::Request&, httplib::Response& r) { r.set_content("accepted", "text/plain"); });
        if (!plain_.bind_to_port("127.0.0.1", kPlainOrigin)) test_support::stage_failed(out, "binding the origin");
        serving_ = std::thread([this] { plain_.listen_after_bind(); });
        proxies_ = test_support::start_proxies(dir, kHttpProxy, services);
    }
    // Stops them all, and the child.
    [[noreturn]] void end() {
        for (pid_t p : proxies_) ::kill(p, SIGKILL);
        plain_.stop();
        serving_.join();
        ::_exit(0);
    }

private:
    httplib::Server plain_;
    std::thread serving_;
    std::vector<pid_t> proxies_;
};

// stunnel with each case's certificate: in front of the plain origin, and in front of tinyproxy.
inline int origin_port(std::size_t k) { return 8500 + static_cast<int>(k); }
inline int proxy_port(std::size_t k) { return 3500 + static_cast<int>(k); }

// Every host name the cases ask for, as the origin's and as the proxy's.
inline std::string stage_hosts(const std::vector<Case>& cases) {
    std::set<std::string> hosts = {"pub.test", "proxy.test"};
    for (const Case& c : cases)
        if (c.host.find_first_not_of("0123456789.") != std::string::npos)
            hosts.insert({c.host, for_domain(c.host, "proxy.test")});
    std::string out;
    for (const auto& h : hosts) out += h + " ";
    return out;
}

// The request for case `c` on `route`, and what it must say.
struct Ask {
    Request request;
    std::string want;
};

inline Ask ask(const Case& c, std::size_t k, Route route, bool tls13) {
    const bool own = route == Route::HttpsProxysOwn;
    std::string via;  // the proxy's host:port
    if (route == Route::HttpProxy) via = "proxy.test:" + std::to_string(kHttpProxy);
    if (route == Route::HttpsProxy) via = "proxy.test:" + std::to_string(kHttpsProxy);
    if (own) via = for_domain(c.host, "proxy.test") + ":" + std::to_string(proxy_port(k));
    for (const char* variable : test_support::kProxyVariables) ::unsetenv(variable);
    if (!via.empty()) ::setenv("https_proxy", ((route == Route::HttpProxy ? "http://" : "https://") + via).c_str(), 1);
    Ask out;
    out.request.url = own ? "https://pub.test:" + std::to_string(kGoodOrigin) + "/r"
                          : "https://" + c.host + ":" + std::to_string(origin_port(k)) + "/r";
    out.request.head_timeout = std::chrono::seconds(10);
    // As package downloads ask (a direct request would be refused the loopback address).
    out.request.public_https_only = !via.empty();
    const std::string where = " (" + out.request.url + (via.empty() ? "" : " through the proxy at " + via) + ")";
    if (c.why.empty()) {
        out.want = "answered, status 200";
    } else if (c.unused_on_tls12 && !tls13) {
        out.want = "Network error: " + (own ? std::string("the https proxy") : c.host) +
                   " ended the TLS connection with an alert of its own: handshake_failure" + where;
    } else {
        const std::string whose = own ? "the https proxy's certificate" : "the certificate of " + c.host;
        out.want = "Network error: " + whose + " was not accepted: " + (own ? for_domain(c.why, "proxy.test") : c.why) +
                   where;
    }
    return out;
}

// In the child: "PASS name" or "FAIL name: what was said" a line for each
// case on each route.
[[noreturn]] inline void run_cases(int out, const fs::path& dir, const std::vector<Case>& cases, bool tls13) {
    Authorities authorities;
    test_support::enter_stage(out, dir, {"stunnel", "tinyproxy"},
                              authorities.system.pem() + authorities.user.pem() + authorities.second.pem(),
                              stage_hosts(cases));
    const std::string version = tls13 ? "sslVersionMin = TLSv1.3" : "sslVersionMax = TLSv1.2";
    using test_support::stunnel_front;
    std::string stunnel = stunnel_front(dir, kHttpsProxy, kHttpProxy, "proxy", authorities.system.issue("proxy.test"));
    stunnel += stunnel_front(dir, kGoodOrigin, kPlainOrigin, "good", authorities.system.issue("pub.test"));
    std::vector<int> ports = {kPlainOrigin, kHttpProxy, kHttpsProxy, kGoodOrigin};
    // A certificate with a stapled answer is served by our own front, which staples it.
    auto front = [&](int port, int to, const std::string& name, const IssuedCertificate& cert, bool own) {
        if (cert.ocsp_der.empty() && !own)
            stunnel += stunnel_front(dir, port, to, name, cert, version);
        else if (test_support::start_stapling_relay(port, to, cert,
                                                    tls13 ? test_support::kTls13 : test_support::kTls12) < 0)
            test_support::stage_failed(out, "starting a stapling front on port " + std::to_string(port));
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string n = std::to_string(k);
        front(origin_port(k), kPlainOrigin, "origin" + n, cases[k].make(authorities, "pub.test"), cases[k].own_front);
        front(proxy_port(k), kHttpProxy, "proxy" + n, cases[k].make(authorities, "proxy.test"), cases[k].own_front);
        ports.insert(ports.end(), {origin_port(k), proxy_port(k)});
    }
    Backends backends(out, dir, stunnel);
    test_support::await_ports(out, ports);

    for (std::size_t k = 0; k < cases.size(); ++k) {
        for (Route route : kRoutes) {
            Ask a = ask(cases[k], k, route, tls13);
            const auto got = fetch(std::move(a.request));
            const std::string said = got.ok() ? "answered, status " + std::to_string(got->head.status)
                                              : got.error().display();
            const std::string name = std::string(cases[k].name) + ", " + kRouteNames[static_cast<int>(route)];
            test_support::say(out, said == a.want ? "PASS " + name : "FAIL " + name + ": " + said);
        }
    }
    backends.end();
}

// Runs `cases` on every route in a stage's child, on TLS 1.3 alone or on 1.2 at most.
inline void check(const std::vector<Case>& cases, bool tls13) {
    test_support::expect_stage_passes([&](int out, const fs::path& dir) { run_cases(out, dir, cases, tls13); },
                                      static_cast<int>(cases.size() * std::size(kRoutes)));
}

}  // namespace velkin::platform::http::cert_stage
