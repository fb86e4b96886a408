// What the records of a TLS connection say ended it, where no hostile peer
// can show it (http_tls_alerts_test.cpp has every alert from real ones): a
// peer that goes on after a warning, as servers do after unrecognized_name,
// why a certificate was refused, and which of an https proxy's and an
// origin's connections ended a tunnel.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/http_tls.hpp"

namespace velkin::platform::http::detail {
namespace {

using Bytes = std::vector<unsigned char>;

struct Record {
    bool in;
    Bytes bytes;
};

Bytes alert(int level, int description) { return {static_cast<unsigned char>(level), static_cast<unsigned char>(description)}; }

Bytes message(unsigned char type, const Bytes& body) {
    Bytes m = {type, 0, static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
    for (unsigned char b : body) m.push_back(b);
    return m;
}

// A ServerHello choosing TLS 1.3 (its supported_versions) or 1.2.
Bytes server_hello(bool tls13) {
    Bytes body = {3, 3};
    body.insert(body.end(), 32, 0);   // random
    body.insert(body.end(), {0, 0x13, 0x01, 0});  // session id, suite, compression
    if (tls13) body.insert(body.end(), {0, 6, 0, 43, 0, 2, 3, 4});
    else body.insert(body.end(), {0, 0});
    return message(2, body);
}

const Bytes kCertificate = message(11, {0, 0, 0});
const Bytes kServerDone = message(14, {});

TlsRecords noted(const std::vector<Record>& records, long verify_result = 0) {
    TlsRecords tls;
    for (const Record& r : records) tls.note(r.in, r.bytes.data(), r.bytes.size());
    tls.verify_result = verify_result;
    return tls;
}

TEST(HttpTlsRecords, APeersAlertIsItsOwnUnlessItWentOnAfterAWarning) {
    struct Case {
        const char* name;
        std::vector<Record> records;
        bool curl_refused;  // libcurl ended with the code of a refused certificate
        std::optional<std::string> want;
        long verify_result = 0;  // OpenSSL's
    };
    const std::string own = "pub.test ended the TLS connection with an alert of its own: ";
    const std::string refused = "the certificate of pub.test was not accepted: ";
    const Case cases[] = {
        {"TLS 1.3, a warning certificate_expired after the Certificate",
         {{true, server_hello(true)}, {true, kCertificate}, {true, alert(1, 45)}}, true, own + "certificate_expired"},
        {"TLS 1.3, a warning user_canceled, then the connection closed",
         {{true, server_hello(true)}, {true, alert(1, 90)}}, false, own + "user_canceled"},
        {"TLS 1.3, a warning user_canceled, then the handshake went on",
         {{true, server_hello(true)}, {true, alert(1, 90)}, {true, kCertificate}}, false, std::nullopt},
        {"TLS 1.3, a fatal user_canceled, then the handshake went on to libcurl's own check",
         {{true, server_hello(true)}, {true, alert(2, 90)}, {true, kCertificate}}, true, refused + "it is for another host"},
        {"TLS 1.2, unrecognized_name as a warning, then our refusal of its certificate",
         {{true, server_hello(false)}, {true, alert(1, 112)}, {true, kCertificate}, {false, alert(2, 48)}}, false,
         refused + "it is self-signed", 18},
        {"TLS 1.3, our refusal, OpenSSL's result unknown", {{true, server_hello(true)}, {true, kCertificate}, {false, alert(2, 45)}},
         true, refused + "it has expired"},
        {"TLS 1.2, unrecognized_name as a warning, then the handshake went on and failed otherwise",
         {{true, server_hello(false)}, {true, alert(1, 112)}, {true, kCertificate}, {true, kServerDone}}, false,
         std::nullopt},
        {"TLS 1.2, a warning, then the connection closed",
         {{true, server_hello(false)}, {true, alert(1, 113)}}, false, own + "bad_certificate_status_response"},
        {"TLS 1.2, a fatal close_notify", {{true, server_hello(false)}, {true, alert(2, 0)}}, false, own + "close_notify"},
        {"a fatal alert stands over any after it",
         {{true, server_hello(false)}, {true, alert(2, 40)}, {true, alert(1, 0)}}, false, own + "handshake_failure"},
        {"a number the registry does not assign", {{true, alert(2, 200)}}, false, own + "number 200"},
        {"libcurl's own check, no alert", {{true, server_hello(true)}, {true, kCertificate}}, true,
         refused + "it is for another host"},
        {"libcurl's own check after OpenSSL's failed", {{true, server_hello(false)}, {true, kCertificate}}, true,
         refused + "it is not yet valid", 9},
    };
    for (const Case& c : cases) {
        const auto got = tls_failure(noted(c.records, c.verify_result), c.curl_refused, true, "pub.test");
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(HttpTlsRecords, TheProxysOwnAlertEndsTheTunnelUnlessTheOriginsConnectionEnded) {
    struct Case {
        const char* name;
        std::vector<Record> proxy, origin;
        bool want;
    };
    const std::vector<Record> proxy_done = {{true, server_hello(false)}, {true, kCertificate}, {true, kServerDone}};
    auto with = [](std::vector<Record> records, Record r) {
        records.push_back(std::move(r));
        return records;
    };
    const Case cases[] = {
        {"a fatal alert after the CONNECT answer, the origin silent", with(proxy_done, {true, alert(2, 80)}), {}, true},
        {"a warning then the close, the origin silent", with(proxy_done, {true, alert(1, 45)}), {}, true},
        {"a warning, the origin's handshake under way", with(proxy_done, {true, alert(1, 112)}),
         {{true, server_hello(true)}}, false},
        {"a close_notify, the origin silent", with(proxy_done, {true, alert(1, 0)}), {}, true},
        {"a close_notify as the origin closed during its handshake", with(proxy_done, {true, alert(1, 0)}),
         {{true, server_hello(true)}}, false},
        {"a fatal alert, the origin's handshake under way", with(proxy_done, {true, alert(2, 80)}),
         {{true, server_hello(true)}}, true},
        {"a close_notify after the origin's own alert", with(proxy_done, {true, alert(1, 0)}),
         {{true, server_hello(true)}, {true, alert(2, 40)}}, false},
        {"a close_notify after our refusal of the origin's certificate", with(proxy_done, {true, alert(1, 0)}),
         {{true, server_hello(true)}, {true, kCertificate}, {false, alert(2, 48)}}, false},
        {"a close_notify, and our own alert on the origin's connection as the tunnel closed",
         with(proxy_done, {true, alert(1, 0)}), {{false, alert(2, 50)}}, true},
        {"no alert from the proxy", proxy_done, {}, false},
        // The origin's last record a warning that ends nothing, then the origin stalls.
        {"a fatal alert after the origin's unrecognized_name warning before its hello",
         with(proxy_done, {true, alert(2, 80)}), {{true, alert(1, 112)}}, true},
        {"a close_notify after the origin's unrecognized_name warning before its hello",
         with(proxy_done, {true, alert(1, 0)}), {{true, alert(1, 112)}}, true},
        {"a fatal alert after the origin's TLS 1.3 user_canceled", with(proxy_done, {true, alert(2, 80)}),
         {{true, server_hello(true)}, {true, alert(1, 90)}}, true},
        {"a close_notify after the origin's hello and its TLS 1.3 user_canceled, as the origin closed",
         with(proxy_done, {true, alert(1, 0)}), {{true, server_hello(true)}, {true, alert(2, 90)}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(proxy_ended_tunnel(noted(c.proxy), noted(c.origin)), c.want) << c.name;
}

}  // namespace
}  // namespace velkin::platform::http::detail
