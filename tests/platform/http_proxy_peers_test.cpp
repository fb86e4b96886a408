// Real proxies carry requests as curl would have them carried: https
// proxies (stunnel's TLS in front of the recording proxy, which notes each
// head and tunnels every CONNECT to the https origin, for https and http
// addresses; and in front of tinyproxy, forwarding an http address and
// tunnelling to origins whose certificates are self-signed, expired, from an
// unknown authority or forged), the recording proxy and tinyproxy as http
// proxies, microsocks as a SOCKS5 server, and a SOCKS4 listener that notes
// what it is sent. Each is given a user name and a password with "%25" and
// two hex digits, "%40", "%21" and "%3A" in them, which must arrive decoded
// exactly once, on whichever libcurl is loaded. Hostile peers write a TLS
// alert where a handshake is due (an origin, a proxy into its tunnel, a proxy
// in its own handshake): a peer's alert is never taken for a certificate our
// side refused (http_tls_alerts_test.cpp has every alert, at either level,
// from each place a peer can send one). The requests run in a child on a
// stage of its own (peer_stage.hpp): mount and network namespaces where the
// test's authority is the system's list of trusted certificates and
// /etc/hosts names proxy.test and pub.test.

#include <gtest/gtest.h>

#include <httplib.h>
#include <sodium.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/child_report.hpp"
#include "fixtures/env_sandbox.hpp"
#include "fixtures/invoke_run.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/test_authority.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::say;
using test_support::spawn;
using test_support::write_file;

// As the variables write them; every peer expects them decoded once.
constexpr const char* kUserWritten = "u%2541%40%3A";
constexpr const char* kPasswordWritten = "p%2541%40%21%3Ax";
constexpr const char* kUser = "u%41@:";
constexpr const char* kPassword = "p%41@!:x";

constexpr int kTlsOrigin = 8443;
// Origins for pub.test whose certificates no client may accept.
struct BadOrigin {
    const char* kind;
    int port;
    const char* why;
};
constexpr BadOrigin kBadOrigins[] = {
    {"self-signed", 8444, "it is self-signed"},
    {"expired", 8445, "it has expired"},
    {"from an unknown authority", 8446, "it is from an authority not in the system's list"}};
constexpr int kPlainOrigin = 8080;
constexpr int kHttpProxy = 3128;
constexpr int kTlsProxyOtherName = 3444;
constexpr int kSocks5 = 1080;
constexpr int kSocks4 = 1081;
// Certificates that name the test's authority, with its key id, but are
// signed with another key: at origins (stunnel in front of the plain one) and
// as the https proxy's (in front of the recording proxy), on each TLS version.
struct Forged {
    const char* tls;
    const char* stunnel_option;
    int origin;
    int proxy;
};
constexpr Forged kForged[] = {{"1.2", "sslVersionMax = TLSv1.2", 8448, 3448}, {"1.3", "sslVersionMin = TLSv1.3", 8449, 3449}};
constexpr const char* kForgedWhy = "its signature does not verify with the key of the authority it names";
// The alert certificate_expired, fatal, as a peer writes it in place of a handshake.
constexpr char kExpiredAlert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x2d};
constexpr const char* kExpiredAlertText = "ended the TLS connection with an alert of its own: certificate_expired";

// A SOCKS4 server that notes each request's user id and, for SOCKS4a, the
// host it names, then refuses it.
class Socks4Listener {
public:
    explicit Socks4Listener(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~Socks4Listener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::vector<std::string> seen() {
        std::lock_guard lk(m_);
        return seen_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // VN CD PORT(2) IP(4) USERID NUL [HOST NUL when IP is 0.0.0.x]
            std::string request;
            char buf[512];
            const auto until = std::chrono::steady_clock::now() + 5s;
            auto complete = [&] {
                if (request.size() < 9) return false;
                const auto user_end = request.find('\0', 8);
                if (user_end == std::string::npos) return false;
                const bool names_host = request[4] == 0 && request[5] == 0 && request[6] == 0 && request[7] != 0;
                return !names_host || request.find('\0', user_end + 1) != std::string::npos;
            };
            while (!complete() && std::chrono::steady_clock::now() < until) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 20) <= 0) continue;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            if (complete()) {
                const auto user_end = request.find('\0', 8);
                std::string host;
                if (user_end + 1 < request.size()) host = request.substr(user_end + 1, request.find('\0', user_end + 1) - user_end - 1);
                std::lock_guard lk(m_);
                seen_.push_back("user=" + request.substr(8, user_end - 8) + " host=" + host);
            }
            const char refused[8] = {0, 0x5B, 0, 0, 0, 0, 0, 0};
            (void)!::send(c, refused, sizeof refused, MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> seen_;
};

struct Case {
    std::string name;
    std::string variable;
    std::string proxy;
    std::string url;
    int status = 200;  // 0: a network error naming `at`
    std::string want;  // the reply's body, or the proxy (the address when there is none) the failure names
    bool basic = false;  // the recording proxy must have the credentials as Basic
    std::string body = {};  // POSTed when not empty
    std::string says = {};  // what a failure must also say
    std::string never = {};  // what it must not
};

std::string proxy_url(const std::string& scheme, const std::string& password, const std::string& where) {
    return scheme + "://" + kUserWritten + ":" + password + "@" + where;
}

// Ports given to the recording proxy, which tunnels every CONNECT to the
// https origin and answers anything else 405 after noting its head.
constexpr int kTlsRecorder = 3443;        // stunnel in front of it
constexpr int kTlsForwarder = 3446;       // stunnel in front of tinyproxy
constexpr int kTlsAlertInTunnel = 3447;   // stunnel in front of a proxy that writes an alert after its 200
// The ports the fakes were given.
struct FakePorts {
    int recorder = 0;
    int alert = 0;  // answers the first bytes, a ClientHello, with an alert
};
std::vector<Case> cases(const FakePorts& fakes) {
    const std::string https_at = "https://pub.test:" + std::to_string(kTlsOrigin) + "/r";
    const std::string http_at = "http://pub.test:" + std::to_string(kPlainOrigin) + "/r";
    const std::string tls_proxy = "proxy.test:" + std::to_string(kTlsRecorder);
    const std::string other_name = "proxy.test:" + std::to_string(kTlsProxyOtherName);
    const std::string recording = "proxy.test:" + std::to_string(fakes.recorder);
    const std::string socks5 = "proxy.test:" + std::to_string(kSocks5);
    std::vector<Case> out = {
        {"an https proxy, an https address", "https_proxy", proxy_url("https", kPasswordWritten, tls_proxy), https_at,
         200, "secure:/r", true},
        {"an https proxy on its default port", "https_proxy", proxy_url("https", kPasswordWritten, "proxy.test"),
         https_at, 200, "secure:/r", true},
        {"an https proxy written with a trailing slash", "HTTPS_PROXY",
         proxy_url("https", kPasswordWritten, tls_proxy + "/"), https_at, 200, "secure:/r", true},
        {"an https proxy, a POST", "all_proxy", proxy_url("https", kPasswordWritten, tls_proxy), https_at, 200,
         "posted:feedback", true, "feedback"},
        {"an https proxy, an http address", "http_proxy", proxy_url("https", kPasswordWritten, tls_proxy), http_at,
         405, "not a CONNECT", true},
        {"an https proxy forwarding an http address", "http_proxy",
         proxy_url("https", kPasswordWritten, "proxy.test:" + std::to_string(kTlsForwarder)), http_at, 200,
         "plain:/r"},
        {"an https proxy whose certificate names another host", "https_proxy",
         proxy_url("https", kPasswordWritten, other_name), https_at, 0, other_name, false, {},
         "the https proxy's certificate was not accepted"},
        {"an https proxy, an origin whose certificate names another host", "https_proxy",
         proxy_url("https", kPasswordWritten, tls_proxy), "https://wrong.test:" + std::to_string(kTlsOrigin) + "/r",
         0, tls_proxy, true, {}, "the certificate of wrong.test was not accepted"},
        {"an http proxy, an https address", "https_proxy", proxy_url("http", kPasswordWritten, recording), https_at,
         200, "secure:/r", true},
        {"an http proxy, an http address", "http_proxy", proxy_url("http", kPasswordWritten, recording), http_at, 405,
         "not a CONNECT", true},
        {"an http proxy forwarding an http address", "http_proxy",
         proxy_url("http", kPasswordWritten, "proxy.test:" + std::to_string(kHttpProxy)), http_at, 200, "plain:/r"},
    };
    // libcurl ends the origin's handshake inside the tunnel with a connect
    // error for these, not the certificate error it gives for a wrong name.
    const std::string forwarder = "proxy.test:" + std::to_string(kTlsForwarder);
    for (const BadOrigin& bad : kBadOrigins) {
        out.push_back({std::string("an https proxy, an origin whose certificate is ") + bad.kind, "https_proxy",
                       proxy_url("https", kPasswordWritten, forwarder),
                       "https://pub.test:" + std::to_string(bad.port) + "/r", 0, forwarder, false, {},
                       std::string("the certificate of pub.test was not accepted: ") + bad.why});
    }
    for (const Forged& f : kForged) {
        const std::string forged_proxy = "proxy.test:" + std::to_string(f.proxy);
        out.push_back({std::string("an https proxy, an origin whose certificate is forged, TLS ") + f.tls,
                       "https_proxy", proxy_url("https", kPasswordWritten, forwarder),
                       "https://pub.test:" + std::to_string(f.origin) + "/r", 0, forwarder, false, {},
                       std::string("the certificate of pub.test was not accepted: ") + kForgedWhy});
        out.push_back({std::string("an https proxy whose certificate is forged, TLS ") + f.tls, "https_proxy",
                       proxy_url("https", kPasswordWritten, forged_proxy), https_at, 0, forged_proxy, false, {},
                       std::string("the https proxy's certificate was not accepted: ") + kForgedWhy});
    }
    // A handshake that fails for another reason blames no certificate: an
    // origin that answers in plain HTTP did not answer in TLS.
    out.push_back({"an https proxy, an origin that speaks no TLS", "https_proxy",
                   proxy_url("https", kPasswordWritten, forwarder),
                   "https://pub.test:" + std::to_string(kPlainOrigin) + "/r", 0, forwarder, false, {},
                   "pub.test did not answer in TLS: it sent bytes that are not a TLS record", "certificate"});
    // A peer's alert is its own failure, named as such, wherever it comes from.
    const std::string alert_origin = "https://pub.test:" + std::to_string(fakes.alert) + "/r";
    const std::string alert_proxy = "proxy.test:" + std::to_string(fakes.alert);
    const std::string alert_in_tunnel = "proxy.test:" + std::to_string(kTlsAlertInTunnel);
    const std::string http_proxy = "proxy.test:" + std::to_string(kHttpProxy);
    out.push_back({"an https proxy, an origin that answers with an alert", "https_proxy",
                   proxy_url("https", kPasswordWritten, forwarder), alert_origin, 0, forwarder, false, {},
                   std::string("pub.test ") + kExpiredAlertText, "was not accepted"});
    out.push_back({"an https proxy that writes an alert into its tunnel", "https_proxy",
                   proxy_url("https", kPasswordWritten, alert_in_tunnel), https_at, 0, alert_in_tunnel, false, {},
                   std::string("pub.test ") + kExpiredAlertText, "was not accepted"});
    for (const auto& [variable, url] : {std::pair{"https_proxy", https_at}, {"http_proxy", http_at}}) {
        out.push_back({std::string("an https proxy that answers its handshake with an alert, ") + variable, variable,
                       proxy_url("https", kPasswordWritten, alert_proxy), url, 0, alert_proxy, false, {},
                       std::string("the https proxy ") + kExpiredAlertText, "was not accepted"});
    }
    // The other libcurl build, which hands no TLS records to the debug
    // function, names the alert in its own words: it must read the same.
    out.push_back({"no proxy, an origin that answers with an alert", "", "", alert_origin, 0, alert_origin, false, {},
                   std::string("pub.test ") + kExpiredAlertText, "Certificate is expired"});
    out.push_back({"an http proxy, an origin that answers with an alert", "https_proxy",
                   proxy_url("http", kPasswordWritten, http_proxy), alert_origin, 0, http_proxy, false, {},
                   std::string("pub.test ") + kExpiredAlertText, "Certificate is expired"});
    for (const char* scheme : {"socks5", "socks5h"}) {
        out.push_back({std::string(scheme) + ", an https address", "all_proxy",
                       proxy_url(scheme, kPasswordWritten, socks5), https_at, 200, "secure:/r"});
        out.push_back({std::string(scheme) + ", an http address", "all_proxy",
                       proxy_url(scheme, kPasswordWritten, socks5), http_at, 200, "plain:/r"});
    }
    out.push_back({"socks5 refusing a wrong password", "all_proxy", proxy_url("socks5", "p%2542", socks5), https_at, 0,
                   socks5});
    return out;
}

std::string basic_header() {
    const std::string plain = std::string(kUser) + ":" + kPassword;
    std::string b64(sodium_base64_ENCODED_LEN(plain.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return "Proxy-Authorization: Basic " + b64.substr(0, b64.find('\0'));
}

// Runs one case in the child: what was wrong with its answer, or nothing.
std::string run_case(const Case& c, test_support::ProxyFake& recorder) {
    for (const char* name : test_support::kProxyVariables) ::unsetenv(name);
    if (!c.variable.empty()) ::setenv(c.variable.c_str(), c.proxy.c_str(), 1);
    Request request;
    request.url = c.url;
    // Every peer answers at once; a client stalled on a reply fails here
    // rather than at the default bound of 30 s.
    request.head_timeout = 10s;
    // As package downloads, release lookups and resource pages ask (a
    // request without a proxy would be refused the loopback address).
    request.public_https_only = c.url.starts_with("https:") && !c.proxy.empty();
    if (!c.body.empty()) {
        request.method = "POST";
        request.body = c.body;
    }
    const std::size_t heads_before = recorder.heads().size();
    auto got = fetch(std::move(request));
    std::string why;
    if (c.status != 0) {
        if (!got.ok()) why = got.error().display();
        else if (got->head.status != c.status || got->body != c.want)
            why = "status " + std::to_string(got->head.status) + " body " + got->body;
    } else if (got.ok()) {
        why = "answered, status " + std::to_string(got->head.status);
    } else if (got.error().display().find(c.proxy.empty() ? c.want : " through the proxy at " + c.want) ==
               std::string::npos) {
        why = "the failure does not name " + c.want + ": " + got.error().display();
    } else if (got.error().display().find(c.says) == std::string::npos) {
        why = "the failure does not say " + c.says + ": " + got.error().display();
    } else if (!c.never.empty() && got.error().display().find(c.never) != std::string::npos) {
        why = "the failure says " + c.never + ": " + got.error().display();
    }
    if (c.basic) {
        // A connection that sent nothing (an earlier case's failed
        // handshake, closed through stunnel) may be noted late.
        const auto heads = recorder.heads();
        int sent = 0;
        for (std::size_t i = heads_before; i < heads.size(); ++i) {
            if (heads[i].empty() || heads[i] == "\r\n") continue;
            ++sent;
            if (heads[i].find(basic_header() + "\r\n") == std::string::npos) why += " (sent " + heads[i] + ")";
        }
        if (sent != 1) why += " (the recording proxy saw " + std::to_string(sent) + " requests)";
    }
    return why;
}

// The peers' certificates and keys, as <name>.pem and <name>.key in `dir`.
void write_certificates(const fs::path& dir, const test_support::TestAuthority& authority) {
    const auto origin_cert = authority.issue("pub.test");
    const auto proxy_cert = authority.issue("proxy.test");
    const auto other_cert = authority.issue("other.test");
    const test_support::TestAuthority stranger;
    const test_support::IssuedCertificate bad_certs[] = {test_support::TestAuthority::self_signed("pub.test"),
                                                         authority.issue("pub.test", test_support::CertificateFlaw::Expired),
                                                         stranger.issue("pub.test")};
    const auto forged_origin = authority.forged("pub.test");
    const auto forged_proxy = authority.forged("proxy.test");
    for (const auto& [name, cert] : {std::pair{"origin", origin_cert}, {"proxy", proxy_cert}, {"other", other_cert},
                                     {"bad0", bad_certs[0]}, {"bad1", bad_certs[1]}, {"bad2", bad_certs[2]},
                                     {"forged-origin", forged_origin}, {"forged-proxy", forged_proxy}}) {
        write_file(dir / (std::string(name) + ".pem"), cert.cert_pem);
        write_file(dir / (std::string(name) + ".key"), cert.key_pem);
    }
}

// In the child: "SKIP reason" or "FAIL reason" when the stage cannot be
// set, else "PASS name" or "FAIL name: why" a line.
[[noreturn]] void run_child(int out, const fs::path& dir) {
    test_support::TestAuthority authority;
    test_support::enter_stage(out, dir, {"stunnel", "tinyproxy", "microsocks"}, authority.pem(),
                              "proxy.test pub.test wrong.test");
    write_certificates(dir, authority);
    auto stage_failed = [&](const std::string& what) { test_support::stage_failed(out, what); };

    httplib::SSLServer tls_origin((dir / "origin.pem").c_str(), (dir / "origin.key").c_str());
    // An idle connection is kept for as long as the test runs: a client that
    // cannot read a reply through TLS inside TLS then waits out its bound
    // rather than being freed by the origin closing it.
    tls_origin.set_keep_alive_timeout(300);
    tls_origin.Get(".*", [](const httplib::Request& q, httplib::Response& r) {
        if (q.path == "/api/update") {
            r.set_content(R"({"latestVersion":"0.0.1","minimumSupportedVersion":"0.0.1","releaseNotes":"",)"
                          R"("releaseTag":"v0.0.1","releaseUrl":"https://pub.test/r","channel":"stable"})",
                          "application/json");
            return;
        }
        r.set_content("secure:" + q.path, "text/plain");
    });
    tls_origin.Post(".*", [](const httplib::Request& q, httplib::Response& r) { r.set_content("posted:" + q.body, "text/plain"); });
    httplib::Server plain_origin;
    plain_origin.Get(".*", [](const httplib::Request& q, httplib::Response& r) { r.set_content("plain:" + q.path, "text/plain"); });
    if (!tls_origin.bind_to_port("127.0.0.1", kTlsOrigin) || !plain_origin.bind_to_port("127.0.0.1", kPlainOrigin))
        stage_failed("binding the origins");
    std::thread tls_thread([&] { tls_origin.listen_after_bind(); });
    std::thread plain_thread([&] { plain_origin.listen_after_bind(); });
    std::vector<std::unique_ptr<httplib::SSLServer>> bad_origins;
    std::vector<std::thread> bad_threads;
    for (std::size_t i = 0; i < std::size(kBadOrigins); ++i) {
        const std::string name = (dir / ("bad" + std::to_string(i))).string();
        auto& origin = *bad_origins.emplace_back(
            std::make_unique<httplib::SSLServer>((name + ".pem").c_str(), (name + ".key").c_str()));
        origin.Get(".*", [](const httplib::Request&, httplib::Response& r) { r.set_content("accepted", "text/plain"); });
        if (!origin.bind_to_port("127.0.0.1", kBadOrigins[i].port)) stage_failed("binding the origins");
        bad_threads.emplace_back([&origin] { origin.listen_after_bind(); });
    }

    test_support::ProxyFake recorder(kTlsOrigin);
    const std::string alert(kExpiredAlert, sizeof kExpiredAlert);
    using Script = test_support::ProxyFake::Script;
    test_support::ProxyFake alert_peer(Script{.answer = alert, .hold = true, .any_bytes = true});
    test_support::ProxyFake alert_in_tunnel(
        Script{.answer = "HTTP/1.1 200 Connection established\r\n\r\n" + alert, .hold = true});
    std::string stunnel;
    struct Front {
        int port, to;
        const char* cert;
        std::string option = {};
    };
    std::vector<Front> fronts = {{kTlsRecorder, recorder.port(), "proxy"}, {443, recorder.port(), "proxy"},
                                 {kTlsProxyOtherName, recorder.port(), "other"}, {kTlsForwarder, kHttpProxy, "proxy"},
                                 {kTlsAlertInTunnel, alert_in_tunnel.port(), "proxy"}};
    for (const Forged& f : kForged) {
        fronts.push_back({f.origin, kPlainOrigin, "forged-origin", f.stunnel_option});
        fronts.push_back({f.proxy, recorder.port(), "forged-proxy", f.stunnel_option});
    }
    for (const Front& f : fronts) stunnel += test_support::stunnel_service(f.port, f.to, dir / f.cert, f.option);
    std::vector<pid_t> peers = test_support::start_proxies(dir, kHttpProxy, stunnel);
    peers.push_back(
        spawn({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(kSocks5), "-u", kUser, "-P", kPassword},
              dir / "microsocks.log"));
    Socks4Listener socks4(kSocks4);
    std::vector<int> ports = {kTlsOrigin, kPlainOrigin, kHttpProxy, kSocks5, kSocks4};
    for (const BadOrigin& bad : kBadOrigins) ports.push_back(bad.port);
    for (const Front& f : fronts) ports.push_back(f.port);  // stunnel's
    test_support::await_ports(out, ports);

    for (const Case& c : cases({.recorder = recorder.port(), .alert = alert_peer.port()})) {
        const std::string why = run_case(c, recorder);
        say(out, (why.empty() ? "PASS " : "FAIL ") + c.name + (why.empty() ? "" : ": " + why));
    }

    // SOCKS4 takes a user name alone; SOCKS4a also names the host for the proxy to look up.
    for (const char* scheme : {"socks4", "socks4a"}) {
        for (const char* name : test_support::kProxyVariables) ::unsetenv(name);
        ::setenv("all_proxy", proxy_url(scheme, kPasswordWritten, "proxy.test:" + std::to_string(kSocks4)).c_str(), 1);
        auto got = fetch({.url = "https://pub.test:" + std::to_string(kTlsOrigin) + "/r"});
        const auto seen = socks4.seen();
        const std::string want = std::string("user=") + kUser + " host=" + (scheme == std::string("socks4a") ? "pub.test" : "");
        const bool ok = !got.ok() && !seen.empty() && seen.back() == want;
        say(out, std::string(ok ? "PASS " : "FAIL ") + scheme + " sends the user name decoded once" +
                     (ok ? "" : ": saw '" + (seen.empty() ? std::string() : seen.back()) + "', " +
                                    (got.ok() ? std::string("answered") : got.error().display())));
    }

    // The program's own update check, through the https proxy.
    for (const char* name : test_support::kProxyVariables) ::unsetenv(name);
    ::setenv("https_proxy", proxy_url("https", kPasswordWritten, "proxy.test:" + std::to_string(kTlsRecorder)).c_str(), 1);
    const auto run = test_support::run_invoke({"check_app_update"}, {},
                                              {"TAURI_UPDATE_BASE_URL=https://pub.test:" + std::to_string(kTlsOrigin)});
    const bool checked = run.status == 0 && run.out.find("no-update") != std::string::npos;
    say(out, std::string(checked ? "PASS " : "FAIL ") + "an update check through an https proxy" +
                 (checked ? "" : ": " + run.out + run.err));

    for (pid_t p : peers) ::kill(p, SIGKILL);
    tls_origin.stop();
    plain_origin.stop();
    tls_thread.join();
    plain_thread.join();
    for (auto& origin : bad_origins) origin->stop();
    for (auto& t : bad_threads) t.join();
    ::_exit(0);
}

TEST(HttpProxyPeers, EveryProxyKindCarriesRequestsWithCredentialsDecodedOnce) {
    // Every case reported: the https and http proxy cases, SOCKS5, SOCKS4 and the update check.
    test_support::expect_stage_passes(run_child, static_cast<int>(cases({}).size()) + 3, 100s);
}

}  // namespace
}  // namespace velkin::platform::http
