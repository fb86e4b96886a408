// Certificates of every kind (their names, their uses, their chains and
// authorities, the limits an authority sets, the OCSP answer their server
// staples or must, and certificates that do not read) at an origin reached
// directly, through an http proxy (tinyproxy) and through an https proxy
// (stunnel in front of tinyproxy), and as the https proxy's own, on TLS 1.2
// and 1.3: each has one outcome on every path and either libcurl, accepted
// or refused in one wording, "the certificate of HOST was not accepted: WHY"
// (or "the https proxy's certificate …"). Their servers are stunnel, or our
// own front (stapling_relay.hpp) where it staples an answer or stunnel will
// not load the certificate. The requests run in a child with a stage of its
// own (peer_stage.hpp), where the test's authority, one the user added and
// a second one it cross-signs are the system's list.

#include <gtest/gtest.h>

#include <httplib.h>

#include <cctype>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/child_report.hpp"
#include "fixtures/env_sandbox.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/stapling_relay.hpp"
#include "fixtures/test_authority.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::AltName;
using test_support::CertificateFlaw;
using test_support::CertificateContent;
using test_support::named;
using test_support::Stapled;
using test_support::IssuedCertificate;
using test_support::TestAuthority;
using Kind = AltName::Kind;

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

std::string for_domain(std::string text, const std::string& domain) {
    for (std::size_t at = 0; (at = text.find("pub.test", at)) != std::string::npos; at += domain.size())
        text.replace(at, 8, domain);
    return text;
}

// A certificate of the system's authority.
Case issued(const char* name, std::string host, std::function<CertificateContent(const std::string& domain)> content,
            std::string why) {
    return {name, std::move(host),
            [content](const Authorities& a, const std::string& d) { return a.system.issue(content(d)); },
            std::move(why)};
}

std::vector<AltName> many_names(const std::string& domain, int count, const std::string& last = {}) {
    std::vector<AltName> names;
    for (int i = 0; i < count; ++i) names.push_back({Kind::Dns, "n" + std::to_string(i) + "." + domain});
    if (!last.empty()) names.push_back({Kind::Dns, last});
    return names;
}

std::vector<Case> name_cases() {
    const std::string none = "it names no host it can be checked against";
    const std::string long_name = std::string(2000, 'a') + ".test";
    const std::string long_shown = std::string(60, 'a') + "… (2005 bytes)";
    return {
        issued("a DNS name", "pub.test", [](auto d) { return named({d}, {{{Kind::Dns, d}}}); }, ""),
        issued("a DNS name in capitals", "pub.test",
               [](std::string d) {
                   for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                   return named({}, {{{Kind::Dns, d}}});
               },
               ""),
        issued("another host's DNS name", "pub.test", [](auto d) { return named({d}, {{{Kind::Dns, "other." + d}}}); },
               "it is for another host (other.pub.test)"),
        issued("the common name alone", "pub.test", [](auto d) { return named({d}, std::nullopt); }, ""),
        issued("another host's common name alone", "pub.test",
               [](auto d) { return named({"other." + d}, std::nullopt); }, "it is for another host (other.pub.test)"),
        issued("two common names", "pub.test", [](auto d) { return named({"other." + d, d}, std::nullopt); }, none),
        issued("the host's common name beside another DNS name", "pub.test",
               [](auto d) { return named({d}, {{{Kind::Dns, "other." + d}}}); },
               "it is for another host (other.pub.test)"),
        issued("a URI alone, the host's common name", "pub.test",
               [](auto d) { return named({d}, {{{Kind::Uri, "https://" + d + "/"}}}); }, none),
        issued("a URI alone, no common name", "pub.test",
               [](auto d) { return named({}, {{{Kind::Uri, "https://" + d + "/"}}}); }, none),
        issued("an email address alone, another host's common name", "pub.test",
               [](auto d) { return named({"other." + d}, {{{Kind::Email, "someone@" + d}}}); },
               "it is for another host (other.pub.test)"),
        issued("one 2,000-byte DNS name, the host's common name", "pub.test",
               [=](auto d) { return named({d}, {{{Kind::Dns, long_name}}}); },
               "it is for another host (" + long_shown + ")"),
        issued("the host's DNS name after a 2,000-byte one", "pub.test",
               [=](auto d) { return named({"other." + d}, {{{Kind::Dns, long_name}, {Kind::Dns, d}}}); },
               "it is for another host (" + long_shown + ")"),
        issued("300 DNS names, none the host's", "pub.test", [](auto d) { return named({d}, many_names(d, 300)); },
               "it is for another host (n0.pub.test, n1.pub.test, n2.pub.test and 297 more)"),
        issued("300 DNS names, the host's last", "pub.test", [](auto d) { return named({}, many_names(d, 299, d)); },
               ""),
        issued("a wildcard", "www.pub.test", [](auto d) { return named({}, {{{Kind::Dns, "*." + d}}}); }, ""),
        issued("a wildcard, the domain itself asked for", "pub.test",
               [](auto d) { return named({}, {{{Kind::Dns, "*." + d}}}); }, "it is for another host (*.pub.test)"),
        issued("a wildcard, two labels in its place", "a.www.pub.test",
               [](auto d) { return named({}, {{{Kind::Dns, "*." + d}}}); }, "it is for another host (*.pub.test)"),
        issued("a wildcard with one dot after it", "pub.test",
               [](auto d) { return named({}, {{{Kind::Dns, "*" + d.substr(d.find('.'))}}}); },
               "it is for another host (*.test)"),
        issued("a wildcard ending a first label", "www.pub.test",
               [](auto d) { return named({}, {{{Kind::Dns, "*w." + d}}}); }, "it is for another host (*w.pub.test)"),
        issued("a wildcard after a first label's start", "www.pub.test",
               [](auto d) { return named({}, {{{Kind::Dns, "w*." + d}}}); }, "it is for another host (w*.pub.test)"),
        issued("a wildcard standing for nothing", "www.pub.test",
               [](auto d) { return named({}, {{{Kind::Dns, "*www." + d}}}); },
               "it is for another host (*www.pub.test)"),
        issued("a wildcard common name alone", "www.pub.test", [](auto d) { return named({"*." + d}, std::nullopt); },
               ""),
        issued("a DNS name with controls", "pub.test",
               [](auto d) { return named({d}, {{{Kind::Dns, "evil\x1B[31m\n." + d}}}); },
               "it is for another host (evil\\x1B[31m\\n.pub.test)"),
        issued("a DNS name with a NUL", "pub.test",
               [](auto d) { return named({d}, {{{Kind::Dns, d + std::string(1, '\0') + ".evil.test"}}}); },
               "it is for another host (pub.test\\x00.evil.test)"),
        issued("a DNS name with a trailing dot", "pub.test", [](auto d) { return named({}, {{{Kind::Dns, d + "."}}}); },
               "it is for another host (pub.test.)"),
        issued("the IP address asked for", "127.0.0.1", [](auto) { return named({}, {{{Kind::Ip, "127.0.0.1"}}}); },
               ""),
        issued("other IP addresses", "127.0.0.1",
               [](auto d) { return named({}, {{{Kind::Dns, d}, {Kind::Ip, "10.0.0.1"}, {Kind::Ip, "::1"}}}); },
               "it is for another host (10.0.0.1, ::1)"),
        issued("the IP address asked for in the common name alone", "127.0.0.1",
               [](auto) { return named({"127.0.0.1"}, std::nullopt); }, none),
        issued("the IP address asked for as a DNS name", "127.0.0.1",
               [](auto) { return named({"127.0.0.1"}, {{{Kind::Dns, "127.0.0.1"}}}); }, none),
        issued("an IP address, the host's common name", "pub.test",
               [](auto d) { return named({d}, {{{Kind::Ip, "127.0.0.1"}}}); }, none),
    };
}

std::vector<Case> use_cases() {
    const std::string refused = "it is not meant for a server";
    auto uses = [](std::optional<std::string> purposes, std::optional<std::string> usage = std::nullopt,
                   std::optional<std::string> netscape = std::nullopt) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.key_purposes = purposes;
            content.key_usage = usage;
            content.netscape_type = netscape;
            return content;
        };
    };
    auto unused_on_tls12 = [](Case c) {
        c.unused_on_tls12 = true;
        return c;
    };
    return {
        issued("serverAuth and clientAuth", "pub.test", uses("serverAuth,clientAuth"), ""),
        issued("no extended key usage", "pub.test", uses(std::nullopt), ""),
        issued("clientAuth alone", "pub.test", uses("clientAuth"), refused),
        issued("anyExtendedKeyUsage alone", "pub.test", uses("anyExtendedKeyUsage"), refused),
        issued("anyExtendedKeyUsage and serverAuth", "pub.test", uses("anyExtendedKeyUsage,serverAuth"), ""),
        issued("server gated crypto alone", "pub.test", uses("nsSGC,msSGC"), refused),
        issued("a key usage to sign", "pub.test", uses("serverAuth", "critical,digitalSignature"), ""),
        unused_on_tls12(issued("a key usage to sign certificates alone", "pub.test",
                               uses("serverAuth", "critical,keyCertSign"), refused)),
        unused_on_tls12(issued("a key usage to agree keys alone", "pub.test",
                               uses("serverAuth", "critical,keyAgreement"), refused)),
        issued("a key usage to sign and to encipher keys", "pub.test",
               uses("serverAuth", "critical,digitalSignature,keyEncipherment"), ""),
        issued("a Netscape type of SSL server", "pub.test", uses("serverAuth", std::nullopt, "server"), ""),
        issued("a Netscape type of SSL client alone", "pub.test", uses("serverAuth", std::nullopt, "client"), refused),
        issued("clientAuth alone, for another host", "pub.test",
               [](auto d) {
                   CertificateContent content = named({"other." + d}, std::nullopt);
                   content.key_purposes = "clientAuth";
                   return content;
               },
               refused),
    };
}

std::vector<Case> chain_cases() {
    auto through = [](int intermediates, bool keep = false, bool not_authority = false, bool expired = false) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.intermediates = intermediates;
            content.keep_intermediates = keep;
            content.intermediate_not_authority = not_authority;
            content.intermediate_expired = expired;
            return content;
        };
    };
    const std::string too_long = "its chain is longer than 16 certificates";
    const std::string unknown = "it is from an authority not in the system's list";
    return {
        issued("one intermediate", "pub.test", through(1), ""),
        issued("16 certificates", "pub.test", through(15), ""),
        issued("17 certificates", "pub.test", through(16), too_long),
        issued("100 certificates", "pub.test", through(99), too_long),
        {"17 certificates from an authority not in the list", "pub.test",
         [=](const Authorities& a, const std::string& d) { return a.stranger.issue(through(16)(d)); }, too_long},
        issued("an intermediate not sent", "pub.test", through(1, true), unknown),
        issued("an intermediate that is no authority", "pub.test", through(2, false, true), "its check failed"),
        issued("an expired intermediate", "pub.test", through(2, false, false, true), "it has expired"),
        {"from the authority the user added", "pub.test",
         [=](const Authorities& a, const std::string& d) { return a.user.issue(through(0)(d)); }, ""},
        {"from the user's authority through an intermediate", "pub.test",
         [=](const Authorities& a, const std::string& d) { return a.user.issue(through(1)(d)); }, ""},
        {"from an authority not in the list", "pub.test",
         [](const Authorities& a, const std::string& d) { return a.stranger.issue(d); }, unknown},
        {"self-signed", "pub.test",
         [](const Authorities&, const std::string& d) { return TestAuthority::self_signed(d); }, "it is self-signed"},
        {"forged", "pub.test", [](const Authorities& a, const std::string& d) { return a.system.forged(d); },
         "its signature does not verify with the key of the authority it names"},
        {"expired", "pub.test",
         [](const Authorities& a, const std::string& d) { return a.system.issue(d, CertificateFlaw::Expired); },
         "it has expired"},
        {"not yet valid", "pub.test",
         [](const Authorities& a, const std::string& d) { return a.system.issue(d, CertificateFlaw::NotYetValid); },
         "it is not yet valid"},
    };
}

std::vector<Case> status_cases() {
    auto stapling = [](bool must_staple, Stapled stapled, int intermediates = 0) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.must_staple = must_staple;
            content.stapled = stapled;
            content.intermediates = intermediates;
            return content;
        };
    };
    const std::string missing = "it requires a stapled revocation answer that the server did not send";
    const std::string invalid = "the revocation answer stapled to it is not valid";
    const std::string outdated = "the revocation answer stapled to it is out of date";
    const std::string revoked = "it has been revoked";
    return {
        issued("must-staple, no answer stapled", "pub.test", stapling(true, Stapled::None), missing),
        issued("must-staple, a good answer", "pub.test", stapling(true, Stapled::Good), ""),
        issued("must-staple, a revoked answer", "pub.test", stapling(true, Stapled::Revoked), revoked),
        issued("must-staple, an answer that does not verify", "pub.test", stapling(true, Stapled::NotVerifying),
               invalid),
        issued("must-staple, an out-of-date answer", "pub.test", stapling(true, Stapled::Outdated), outdated),
        issued("must-staple through an intermediate, its good answer", "pub.test", stapling(true, Stapled::Good, 1),
               ""),
        issued(
            "must-staple, another host's", "pub.test",
            [=](const std::string& d) {
                CertificateContent content = stapling(true, Stapled::None)(d);
                content.alt_names = {{{Kind::Dns, "other." + d}}};
                return content;
            },
            "it is for another host (other.pub.test)"),
        issued("a good answer", "pub.test", stapling(false, Stapled::Good), ""),
        issued("a revoked answer", "pub.test", stapling(false, Stapled::Revoked), revoked),
        issued("an answer that does not verify", "pub.test", stapling(false, Stapled::NotVerifying), invalid),
        issued("an out-of-date answer", "pub.test", stapling(false, Stapled::Outdated), outdated),
        issued("a revoked answer through an intermediate", "pub.test", stapling(false, Stapled::Revoked, 1), revoked),
        issued("a good answer naming it by SHA-256", "pub.test", stapling(true, Stapled::BySha256), ""),
        issued("a good answer for another certificate", "pub.test", stapling(false, Stapled::ForAnother), invalid),
    };
}

std::vector<Case> limit_cases() {
    const std::string limit = "its chain breaks a limit set by an authority in it";
    auto cross = [](int path_length) {
        return [=](const Authorities& a, const std::string& d) {
            return a.second.cross_signed(a.system, named({d}, {{{Kind::Dns, d}}}), path_length);
        };
    };
    auto limited = [](int intermediates, int path_length) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.intermediates = intermediates;
            content.top_path_length = path_length;
            return content;
        };
    };
    // The domain itself and the names below it.
    auto constrained = [](const std::string& rule) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            content.intermediates = 1;
            content.top_name_constraints = "critical," + rule + d;
            return content;
        };
    };
    return {
        {"an authority cross-signed with pathLen 0, both in the list", "pub.test", cross(0), limit},
        {"an authority cross-signed with pathLen 1, both in the list", "pub.test", cross(1), ""},
        issued("pathLen 0 on an intermediate with another below it", "pub.test", limited(2, 0), limit),
        issued("pathLen 0 on the intermediate that issued it", "pub.test", limited(1, 0), ""),
        issued("pathLen 1 on an intermediate with another below it", "pub.test", limited(2, 1), ""),
        issued("names its intermediate's constraints exclude", "pub.test", constrained("excluded;DNS:"), limit),
        issued("names its intermediate's constraints permit", "pub.test", constrained("permitted;DNS:"), ""),
        issued("a common name alone its intermediate's constraints exclude", "pub.test",
               [=](const std::string& d) {
                   CertificateContent content = constrained("excluded;DNS:")(d);
                   content.alt_names = std::nullopt;
                   return content;
               },
               limit),
    };
}

// subjectAltName's value: `entries` (DER) in a SEQUENCE whose length is `extra` more than theirs.
std::string alt_names(const std::string& entries, int extra = 0) {
    return "\x30" + std::string(1, static_cast<char>(entries.size() + extra)) + entries;
}
std::string dns_entry(const std::string& name) {
    return "\x82" + std::string(1, static_cast<char>(name.size())) + name;
}

std::vector<Case> unreadable_cases() {
    const std::string unread = "it does not read as a certificate";
    // The host's DNS name with `before` ahead of it, or the raw extension `oid` as given.
    auto raw = [](std::function<std::pair<std::string, std::string>(const std::string& d)> extension,
                  bool with_names = false) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, std::nullopt);
            if (with_names) content.alt_names = {{{Kind::Dns, d}}};
            content.raw_extensions = {extension(d)};
            return content;
        };
    };
    const std::string san = "2.5.29.17";
    std::vector<Case> cases = {
        issued("a subjectAltName whose length runs past its end", "pub.test",
               raw([=](auto d) { return std::pair(san, alt_names(dns_entry(d), 4)); }), unread),
        issued("a subjectAltName entry of a high tag number", "pub.test", raw([=](auto d) {
                   return std::pair(san, alt_names(std::string("\x9F\x40\x01\x61", 4) + dns_entry(d)));
               }),
               unread),
        issued("its subjectAltName twice", "pub.test",
               raw([=](auto d) { return std::pair(san, alt_names(dns_entry(d))); }, true), unread),
        issued("an empty DNS name", "pub.test",
               raw([=](auto d) { return std::pair(san, alt_names(dns_entry("") + dns_entry(d))); }), unread),
        // One GnuTLS reads: it names no host.
        issued("a DNS name of dots alone", "pub.test",
               raw([=](auto) { return std::pair(san, alt_names(dns_entry("..."))); }), "it is for another host (...)"),
        issued(
            "a key usage with bytes after its bits", "pub.test",
            raw([](auto) { return std::pair(std::string("2.5.29.15"), std::string("\x03\x02\x07\x80\x00", 5)); }, true),
            unread),
        issued(
            "a key purpose of a high tag number", "pub.test",
            [](const std::string& d) {
                CertificateContent content = named({d}, {{{Kind::Dns, d}}});
                content.key_purposes = std::nullopt;
                content.raw_extensions = {{"2.5.29.37", std::string("\x30\x04\x9F\x40\x01\x61", 6)}};
                return content;
            },
            unread),
        issued("its extended key usage twice", "pub.test",
               raw(
                   [](auto) {
                       return std::pair(std::string("2.5.29.37"),
                                        std::string("\x30\x0A\x06\x08\x2B\x06\x01\x05\x05\x07\x03\x01", 12));
                   },
                   true),
               unread),
        issued(
            "TLS features that do not read", "pub.test",
            raw([](auto) { return std::pair(std::string("1.3.6.1.5.5.7.1.24"), std::string("\x30\x02\x04\x00", 4)); },
                true),
            unread),
    };
    for (Case& c : cases) {
        c.own_front = true;
        // OpenSSL's TLS 1.2 server will not send a certificate whose extensions it cannot read.
        const std::string name = c.name;
        c.unused_on_tls12 = name.find("subjectAlt") != std::string::npos ||
                            name.find("key purpose") != std::string::npos ||
                            name.find("extended key usage") != std::string::npos;
    }
    return cases;
}

enum class Route { Direct, HttpProxy, HttpsProxy, HttpsProxysOwn };
constexpr Route kRoutes[] = {Route::Direct, Route::HttpProxy, Route::HttpsProxy, Route::HttpsProxysOwn};
constexpr const char* kRouteNames[] = {"directly", "through an http proxy", "through an https proxy",
                                       "as the https proxy's own"};

constexpr int kPlainOrigin = 8080;
constexpr int kGoodOrigin = 8443;  // stunnel with a certificate the client takes, in front of the plain origin
constexpr int kHttpProxy = 3128;   // tinyproxy
constexpr int kHttpsProxy = 3446;  // stunnel in front of it, with a certificate the client takes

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
int origin_port(std::size_t k) { return 8500 + static_cast<int>(k); }
int proxy_port(std::size_t k) { return 3500 + static_cast<int>(k); }

// Every host name the cases ask for, as the origin's and as the proxy's.
std::string stage_hosts(const std::vector<Case>& cases) {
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

Ask ask(const Case& c, std::size_t k, Route route, bool tls13) {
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
    out.request.head_timeout = 10s;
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
[[noreturn]] void run_cases(int out, const fs::path& dir, const std::vector<Case>& cases, bool tls13) {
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

void check(const std::vector<Case>& cases, bool tls13) {
    test_support::expect_stage_passes([&](int out, const fs::path& dir) { run_cases(out, dir, cases, tls13); },
                                      static_cast<int>(cases.size() * std::size(kRoutes)));
}

// With a host override the certificate is checked against the host the
// request is sent to, and a refusal names that host; the address shown is
// still the original.
[[noreturn]] void run_override_cases(int out, const fs::path& dir) {
    Authorities authorities;
    test_support::enter_stage(out, dir, {"stunnel", "tinyproxy"}, authorities.system.pem(),
                              "proxy.test api.velkin.app");
    constexpr int kOriginalsOwn = 8601, kLocalhosts = 8602;
    using test_support::stunnel_front;
    std::string stunnel = stunnel_front(dir, kHttpsProxy, kHttpProxy, "proxy", authorities.system.issue("proxy.test"));
    stunnel += stunnel_front(dir, kOriginalsOwn, kPlainOrigin, "original", authorities.system.issue("api.velkin.app"));
    stunnel += stunnel_front(dir, kLocalhosts, kPlainOrigin, "localhost", authorities.system.issue("localhost"));
    Backends backends(out, dir, stunnel);
    test_support::await_ports(out, {kPlainOrigin, kHttpProxy, kHttpsProxy, kOriginalsOwn, kLocalhosts});

    struct Override {
        std::string to;
        std::string why;  // empty where it is accepted
    };
    const Override overrides[] = {
        {"https://127.0.0.1:" + std::to_string(kOriginalsOwn),
         "the certificate of 127.0.0.1 was not accepted: it names no host it can be checked against"},
        {"https://localhost:" + std::to_string(kOriginalsOwn),
         "the certificate of localhost was not accepted: it is for another host (api.velkin.app)"},
        {"https://localhost:" + std::to_string(kLocalhosts), ""},
    };
    const std::string proxies[] = {"", "http://proxy.test:" + std::to_string(kHttpProxy),
                                   "https://proxy.test:" + std::to_string(kHttpsProxy)};
    for (const Override& o : overrides) {
        for (const std::string& proxy : proxies) {
            ::setenv("VELKIN_HOST_OVERRIDES", ("api.velkin.app=" + o.to).c_str(), 1);
            for (const char* variable : test_support::kProxyVariables) ::unsetenv(variable);
            if (!proxy.empty()) ::setenv("https_proxy", proxy.c_str(), 1);
            Request request;
            request.url = "https://api.velkin.app/r";
            request.head_timeout = 10s;
            const auto got = fetch(std::move(request));
            const std::string said = got.ok() ? "answered, status " + std::to_string(got->head.status)
                                              : got.error().display();
            const std::string through =
                proxy.empty() ? "" : " through the proxy at " + proxy.substr(proxy.find("//") + 2);
            const std::string want = o.why.empty()
                                         ? "answered, status 200"
                                         : "Network error: " + o.why + " (https://api.velkin.app/r" + through + ")";
            const std::string name = "to " + o.to + (proxy.empty() ? "" : " through " + proxy);
            test_support::say(out, said == want ? "PASS " + name : "FAIL " + name + ": " + said);
        }
    }
    backends.end();
}

TEST(HttpCertificateOverrides, TheHostSentToIsCheckedAndNamed) {
    test_support::expect_stage_passes(run_override_cases, 9);
}

TEST(HttpCertificateNames, OnTls12) { check(name_cases(), false); }
TEST(HttpCertificateNames, OnTls13) { check(name_cases(), true); }
TEST(HttpCertificateUses, OnTls12) { check(use_cases(), false); }
TEST(HttpCertificateUses, OnTls13) { check(use_cases(), true); }
TEST(HttpCertificateChains, OnTls12) { check(chain_cases(), false); }
TEST(HttpCertificateChains, OnTls13) { check(chain_cases(), true); }
TEST(HttpCertificateStatus, OnTls12) { check(status_cases(), false); }
TEST(HttpCertificateStatus, OnTls13) { check(status_cases(), true); }
TEST(HttpCertificateLimits, OnTls12) { check(limit_cases(), false); }
TEST(HttpCertificateLimits, OnTls13) { check(limit_cases(), true); }
TEST(HttpCertificateUnreadable, OnTls12) { check(unreadable_cases(), false); }
TEST(HttpCertificateUnreadable, OnTls13) { check(unreadable_cases(), true); }

}  // namespace
}  // namespace velkin::platform::http
