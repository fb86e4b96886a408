// The proxy peers' hostile TLS peers, one alert at a time: every alert in
// the TLS registry (and a number it does not assign), at either level, on
// TLS 1.2 and 1.3, from every place a peer can send one: an origin before or
// after its Certificate message, reached directly, through an http proxy
// (tinyproxy) and through an https proxy (stunnel in front of tinyproxy); an
// https proxy in its own handshake, before or after its Certificate message;
// and an https proxy on its own TLS connection right after answering the
// CONNECT, before the origin got a byte or after the origin's last warning.
// Each failure names the peer that sent the alert, in the registry's words,
// the same on every path and on either libcurl, and none says a certificate
// was not accepted. The requests run in
// a child with a stage of its own (peer_stage.hpp).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures/child_report.hpp"
#include "fixtures/env_sandbox.hpp"
#include "fixtures/peer_stage.hpp"
#include "fixtures/proxy_fake.hpp"
#include "fixtures/test_authority.hpp"
#include "fixtures/tls_alert_peer.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::AlertAt;

// The registry's names (RFC 8446, RFC 5246 for those TLS 1.3 reserved, and
// Encrypted Client Hello's), as a failure must give them.
struct AlertName {
    int code;
    const char* name;
};
constexpr AlertName kAlerts[] = {
    {0, "close_notify"}, {10, "unexpected_message"}, {20, "bad_record_mac"}, {21, "decryption_failed"},
    {22, "record_overflow"}, {30, "decompression_failure"}, {40, "handshake_failure"}, {41, "no_certificate"},
    {42, "bad_certificate"}, {43, "unsupported_certificate"}, {44, "certificate_revoked"},
    {45, "certificate_expired"}, {46, "certificate_unknown"}, {47, "illegal_parameter"}, {48, "unknown_ca"},
    {49, "access_denied"}, {50, "decode_error"}, {51, "decrypt_error"}, {60, "export_restriction"},
    {70, "protocol_version"}, {71, "insufficient_security"}, {80, "internal_error"},
    {86, "inappropriate_fallback"}, {90, "user_canceled"}, {100, "no_renegotiation"},
    {109, "missing_extension"}, {110, "unsupported_extension"}, {111, "certificate_unobtainable"},
    {112, "unrecognized_name"}, {113, "bad_certificate_status_response"}, {114, "bad_certificate_hash_value"},
    {115, "unknown_psk_identity"}, {116, "certificate_required"}, {120, "no_application_protocol"},
    {121, "ech_required"}, {200, "number 200"},
};

using test_support::kHttpProxy, test_support::kTlsForwarder, test_support::kTls12, test_support::kTls13;
constexpr int kWarning = 1, kFatal = 2;

enum class Route { Direct, HttpProxy, HttpsProxy };

// Where the alert comes from, and the way the request goes there.
struct Place {
    const char* what;
    bool proxy;  // the https proxy sends it, else the origin
    AlertAt at;
    Route route;
};
constexpr Place kPlaces[] = {
    {"the origin before its Certificate, directly", false, AlertAt::BeforeCertificate, Route::Direct},
    {"the origin after its Certificate, directly", false, AlertAt::AfterCertificate, Route::Direct},
    {"the origin before its Certificate, through an http proxy", false, AlertAt::BeforeCertificate, Route::HttpProxy},
    {"the origin after its Certificate, through an http proxy", false, AlertAt::AfterCertificate, Route::HttpProxy},
    {"the origin before its Certificate, through an https proxy", false, AlertAt::BeforeCertificate, Route::HttpsProxy},
    {"the origin after its Certificate, through an https proxy", false, AlertAt::AfterCertificate, Route::HttpsProxy},
    {"the https proxy before its Certificate", true, AlertAt::BeforeCertificate, Route::HttpsProxy},
    {"the https proxy after its Certificate", true, AlertAt::AfterCertificate, Route::HttpsProxy},
    {"the https proxy on its own connection after its CONNECT answer", true, AlertAt::AfterConnectAnswer,
     Route::HttpsProxy},
};

// One request, and what its failure must say: that the peer ended the
// connection with `alert` (a name), or, with no name, not that.
struct Case {
    std::string name;
    test_support::AlertScript script;
    Place place;
    std::string alert;
};

// In the child: "PASS name" or "FAIL name: why" a line for each case.
[[noreturn]] void run_cases(int out, const fs::path& dir, const std::vector<Case>& cases) {
    test_support::TestAuthority authority;
    const auto stage = test_support::enter_proxy_stage(out, dir, authority, kHttpProxy, kTlsForwarder);
    test_support::TlsAlertPeer origin(stage.origin.cert_pem, stage.origin.key_pem);
    test_support::TlsAlertPeer proxy(stage.proxy.cert_pem, stage.proxy.key_pem);
    test_support::await_ports(out, {kHttpProxy, kTlsForwarder, origin.port(), proxy.port()});

    for (const Case& c : cases) {
        test_support::TlsAlertPeer& peer = c.place.proxy ? proxy : origin;
        peer.set(c.script);
        std::string via;  // the proxy's host:port
        for (const char* variable : test_support::kProxyVariables) ::unsetenv(variable);
        if (c.place.route == Route::HttpProxy) via = "proxy.test:" + std::to_string(kHttpProxy);
        if (c.place.route == Route::HttpsProxy)
            via = "proxy.test:" + std::to_string(c.place.proxy ? proxy.port() : kTlsForwarder);
        if (!via.empty())
            ::setenv("https_proxy", ((c.place.route == Route::HttpsProxy ? "https://" : "http://") + via).c_str(), 1);
        Request request;
        request.url = "https://pub.test:" + std::to_string(origin.port()) + "/r";
        request.head_timeout = 10s;
        // As package downloads ask (a direct request would be refused the loopback address).
        request.public_https_only = !via.empty();
        const auto got = fetch(std::move(request));

        const std::string own = " ended the TLS connection with an alert of its own";
        const std::string want = (c.place.proxy ? "the https proxy" : "pub.test") + own + ": " + c.alert;
        std::string why;
        if (got.ok()) {
            why = "answered, status " + std::to_string(got->head.status);
        } else {
            const std::string said = got.error().display();
            if (c.alert.empty() ? said.find(own) != std::string::npos : said.find(want) == std::string::npos)
                why = (c.alert.empty() ? "it names an alert: " : "it does not say \"" + want + "\": ") + said;
            else if (!via.empty() && said.find(" through the proxy at " + via) == std::string::npos)
                why = "it does not name the proxy at " + via + ": " + said;
            else if (said.find("was not accepted") != std::string::npos)
                why = "it blames a certificate: " + said;
        }
        if (!why.empty())
            if (const std::string trouble = peer.trouble(); !trouble.empty()) why += " (the peer: " + trouble + ")";
        test_support::say(out, (why.empty() ? "PASS " : "FAIL ") + c.name + (why.empty() ? "" : ": " + why));
    }
    for (pid_t p : stage.proxies) ::kill(p, SIGKILL);
    ::_exit(0);
}

void check(const std::vector<Case>& cases) {
    test_support::expect_stage_passes([&](int out, const fs::path& dir) { run_cases(out, dir, cases); },
                                      static_cast<int>(cases.size()));
}

// Every alert, at `level` on `version`, from the origins' places or the https proxies'.
void check_table(int version, int level, bool proxies) {
    std::vector<Case> cases;
    for (const AlertName& alert : kAlerts) {
        for (const Place& place : kPlaces) {
            if (place.proxy != proxies) continue;
            cases.push_back({std::string(version == kTls13 ? "TLS 1.3, " : "TLS 1.2, ") +
                                 (level == kFatal ? "fatal " : "warning ") + alert.name + " from " + place.what,
                             {.version = version, .level = level, .alert = alert.code, .at = place.at}, place,
                             alert.name});
        }
    }
    check(cases);
}

TEST(HttpTlsAlerts, Tls13WarningsFromOrigins) { check_table(kTls13, kWarning, false); }
TEST(HttpTlsAlerts, Tls13WarningsFromHttpsProxies) { check_table(kTls13, kWarning, true); }
TEST(HttpTlsAlerts, Tls13FatalAlertsFromOrigins) { check_table(kTls13, kFatal, false); }
TEST(HttpTlsAlerts, Tls13FatalAlertsFromHttpsProxies) { check_table(kTls13, kFatal, true); }
TEST(HttpTlsAlerts, Tls12WarningsFromOrigins) { check_table(kTls12, kWarning, false); }
TEST(HttpTlsAlerts, Tls12WarningsFromHttpsProxies) { check_table(kTls12, kWarning, true); }
TEST(HttpTlsAlerts, Tls12FatalAlertsFromOrigins) { check_table(kTls12, kFatal, false); }
TEST(HttpTlsAlerts, Tls12FatalAlertsFromHttpsProxies) { check_table(kTls12, kFatal, true); }

// A TLS 1.2 warning the peer went on after (unrecognized_name, as servers
// send for a name they do not know) is not what ended its handshake, though
// it then closed the connection: libcurl's words stand, on every path.
TEST(HttpTlsAlerts, AWarningThePeerWentOnAfterIsNotItsFailure) {
    std::vector<Case> cases;
    for (const Place& place : kPlaces) {
        if (place.at != AlertAt::BeforeCertificate) continue;
        cases.push_back({std::string("unrecognized_name, then the rest of the flight, from ") + place.what,
                         {.version = kTls12, .level = kWarning, .alert = 112, .at = place.at, .go_on = true}, place, ""});
    }
    check(cases);
}

// Through an https proxy, after its CONNECT answer: the origin's last record
// in the tunnel a warning that ends nothing (unrecognized_name, as servers
// send before their ServerHello, or user_canceled), the origin silent after
// it; then the proxy ends its own connection. The proxy's alert ended the hop.
TEST(HttpTlsAlerts, TheProxysOwnAlertAfterTheOriginsLastWarning) {
    const Place& place = kPlaces[std::size(kPlaces) - 1];
    std::vector<Case> cases;
    for (int version : {kTls12, kTls13}) {
        for (const AlertName& warning : {AlertName{112, "unrecognized_name"}, AlertName{90, "user_canceled"}}) {
            for (const AlertName& ending : {AlertName{80, "internal_error"}, AlertName{0, "close_notify"}}) {
                cases.push_back({std::string(version == kTls13 ? "TLS 1.3, " : "TLS 1.2, ") + "the origin's " +
                                     warning.name + ", then " + ending.name + " from " + place.what,
                                 {.version = version,
                                  .level = ending.code == 0 ? kWarning : kFatal,
                                  .alert = ending.code,
                                  .at = place.at,
                                  .origin_warning = warning.code},
                                 place, ending.name});
            }
        }
    }
    check(cases);
}

}  // namespace
}  // namespace velkin::platform::http
