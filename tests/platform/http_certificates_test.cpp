// Certificates' names, their uses, their chains and authorities, on every
// path the stage runs them on (http_certificate_stage.hpp); and the host a
// certificate is checked against when a host override sends the request
// elsewhere. The revocation answers, an authority's limits and certificates
// that do not read: http_certificate_limits_test.cpp.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_certificate_stage.hpp"

namespace velkin::platform::http {
namespace {

using namespace cert_stage;
using namespace std::chrono_literals;
using test_support::AltName;
using test_support::CertificateFlaw;
using test_support::named;
using Kind = AltName::Kind;

// Builds `count` DNS names "n0.<domain>", "n1.<domain>" and so on, then appends `last` if it is
// non-empty. For example, many_names("pub.test", 299, "pub.test") gives 300 names with the host's
// own name last. Matching must therefore scan past 299 misses before it finds the host.
std::vector<AltName> many_names(const std::string& domain, int count, const std::string& last = {}) {
    std::vector<AltName> names;
    for (int i = 0; i < count; ++i) names.push_back({Kind::Dns, "n" + std::to_string(i) + "." + domain});
    if (!last.empty()) names.push_back({Kind::Dns, last});
    return names;
}

// Each entry gives a description, the host asked for, a builder that turns that host into
// certificate content, and the expected refusal reason, with an empty string where the certificate
// is accepted. Across these cases, the common name counts only where the certificate carries no
// alternative names at all. A URI alone still counts as names present.
std::vector<Case> name_cases() {
    // The reason expected when nothing in the certificate can be compared with the host asked for.
    // Examples are a URI-only name list, two common names, or an IP address asked for but given
    // only as a common name or a DNS name.
    const std::string none = "it names no host it can be checked against";
    // 2000 'a's plus ".test" make a 2005-byte name. The refusal is expected to show its first 60
    // bytes, an ellipsis and the full length, which is what long_shown spells out.
    const std::string long_name = std::string(2000, 'a') + ".test";
    const std::string long_shown = std::string(60, 'a') + "… (2005 bytes)";
    // Going by the expected texts, a refusal lists at most three names and then "and N more": 300
    // names show n0 to n2 "and 297 more". Control bytes and NUL are shown escaped, as \x1B, \n and
    // \x00.
    return {
        issued("a DNS name", "pub.test", [](auto d) { return named({d}, {{{Kind::Dns, d}}}); }, ""),
        issued("a DNS name in capitals", "pub.test",
               [](std::string d) {
                   // The cast to unsigned char keeps toupper defined for bytes above 127. The
                   // common name is left empty so that the upper-cased DNS name alone has to match
                   // "pub.test", without regard to case.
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

// Each case's certificate names the host correctly, so only its purposes, key usage and Netscape
// type decide whether it passes, and a refusal always reads `refused`.
std::vector<Case> use_cases() {
    const std::string refused = "it is not meant for a server";
    // Returns a builder. A nullopt argument leaves that field unset; the "no extended key usage"
    // case passes nullopt and expects acceptance. Purposes and usages are comma-separated lists,
    // and a usage may start with "critical".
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
    // Takes the Case by value, sets its unused_on_tls12 flag on the copy and returns it. Only the
    // two cases whose key usage is keyCertSign alone or keyAgreement alone are marked this way.
    auto unused_on_tls12 = [](Case c) {
        c.unused_on_tls12 = true;
        return c;
    };
    // anyExtendedKeyUsage is refused on its own but accepted beside serverAuth. clientAuth is
    // accepted only when serverAuth is also listed.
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
                   // The common name is another host's and clientAuth is the only purpose. The
                   // expected reason is the use refusal, not "for another host".
                   CertificateContent content = named({"other." + d}, std::nullopt);
                   content.key_purposes = "clientAuth";
                   return content;
               },
               refused),
    };
}

// The builder gives a certificate that names the host correctly plus `intermediates` intermediate
// certificates. The flags mark one of them as no authority or as expired, or set
// keep_intermediates.
std::vector<Case> chain_cases() {
    auto through = [](int intermediates, bool keep = false, bool not_authority = false, bool expired = false) {
        return [=](const std::string& d) {
            CertificateContent content = named({d}, {{{Kind::Dns, d}}});
            // The case "an intermediate not sent" sets keep to true and expects the
            // unknown-authority reason.
            content.intermediates = intermediates;
            content.keep_intermediates = keep;
            content.intermediate_not_authority = not_authority;
            content.intermediate_expired = expired;
            return content;
        };
    };
    // The counts include the leaf: through(15) is 16 certificates and is accepted, and through(16)
    // is 17 and is refused. A 17-certificate chain from an authority outside the list still gets
    // this reason, not `unknown`.
    const std::string too_long = "its chain is longer than 16 certificates";
    const std::string unknown = "it is from an authority not in the system's list";
    // Entries written in braces pass a builder that also receives the Authorities. This lets them
    // pick the system, user or stranger authority, or make a self-signed or forged certificate.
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

// With a host override the certificate is checked against the host the
// request is sent to, and a refusal names that host; the address shown is
// still the original.
[[noreturn]] void run_override_cases(int out, const fs::path& dir) {
    // The system authority's PEM is handed to the stage. The certificates below for the proxy,
    // api.velkin.app and localhost are all issued by that same authority.
    Authorities authorities;
    test_support::enter_stage(out, dir, {"stunnel", "tinyproxy"}, authorities.system.pem(),
                              "proxy.test api.velkin.app");
    // Two TLS fronts for the origin: kOriginalsOwn presents api.velkin.app's certificate and
    // kLocalhosts presents localhost's. Both sit in front of kPlainOrigin.
    constexpr int kOriginalsOwn = 8601, kLocalhosts = 8602;
    using test_support::stunnel_front;
    std::string stunnel = stunnel_front(dir, kHttpsProxy, kHttpProxy, "proxy", authorities.system.issue("proxy.test"));
    stunnel += stunnel_front(dir, kOriginalsOwn, kPlainOrigin, "original", authorities.system.issue("api.velkin.app"));
    stunnel += stunnel_front(dir, kLocalhosts, kPlainOrigin, "localhost", authorities.system.issue("localhost"));
    Backends backends(out, dir, stunnel);
    // All five ports must be listening before the first request, or a case could fail on a refused
    // connection rather than on its certificate.
    test_support::await_ports(out, {kPlainOrigin, kHttpProxy, kHttpsProxy, kOriginalsOwn, kLocalhosts});

    // `to` is the URL the override sends api.velkin.app to.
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
    // Direct, through a plain HTTP proxy, and through an HTTPS proxy: with three overrides this
    // gives 3 × 3 = 9 cases.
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
            // Reduces either outcome to one string, so a single comparison with `want` decides
            // PASS or FAIL.
            const std::string said = got.ok() ? "answered, status " + std::to_string(got->head.status)
                                              : got.error().display();
            const std::string through =
                proxy.empty() ? "" : " through the proxy at " + proxy.substr(proxy.find("//") + 2);
            const std::string want = o.why.empty()
                                         ? "answered, status 200"
                                         : "Network error: " + o.why + " (https://api.velkin.app/r" + through + ")";
            const std::string name = "to " + o.to + (proxy.empty() ? "" : " through " + proxy);
            // Writes one PASS or FAIL line per case, and a FAIL line carries what was actually
            // said.
            test_support::say(out, said == want ? "PASS " + name : "FAIL " + name + ": " + said);
        }
    }
    backends.end();
}

TEST(HttpCertificateOverrides, TheHostSentToIsCheckedAndNamed) {
    // 9 is the number of PASS lines expected, one for each override and proxy pair.
    test_support::expect_stage_passes(run_override_cases, 9);
}

// Each case list runs twice. The second argument is false for the TLS 1.2 run and true for the TLS
// 1.3 run, as the test names pair them.
TEST(HttpCertificateNames, OnTls12) { check(name_cases(), false); }
TEST(HttpCertificateNames, OnTls13) { check(name_cases(), true); }
TEST(HttpCertificateUses, OnTls12) { check(use_cases(), false); }
TEST(HttpCertificateUses, OnTls13) { check(use_cases(), true); }
TEST(HttpCertificateChains, OnTls12) { check(chain_cases(), false); }
TEST(HttpCertificateChains, OnTls13) { check(chain_cases(), true); }

}  // namespace
}  // namespace velkin::platform::http
