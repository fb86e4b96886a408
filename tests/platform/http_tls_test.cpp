// What the records of a TLS connection say ended it, where no hostile peer
// can show it (http_tls_alerts_test.cpp has every alert from real ones): a
// peer that goes on after a warning, as servers do after unrecognized_name,
// why a certificate was refused, how a handshake broke off as the peer's
// bytes say (http_tls_breaks_test.cpp has real peers that do), and which of
// an https proxy's and an origin's connections ended a tunnel.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_tls.hpp"

namespace velkin::platform::http::detail {
namespace {

using Bytes = std::vector<unsigned char>;

// One record's content as the connection's notes take it, without its 5-byte header: `in` is true
// for the peer's records and false for ours.
struct Record {
    bool in;
    Bytes bytes;
};

// An alert's content is two bytes, its level (1 a warning, 2 fatal) then its description, so
// alert(2, 40) gives {2, 40}.
Bytes alert(int level, int description) { return {static_cast<unsigned char>(level), static_cast<unsigned char>(description)}; }

// A handshake message: its type, then a 24-bit big-endian length whose top byte is left 0, so a
// body must stay under 65536 bytes; a 3-byte body gives {type, 0, 0, 3, ...}.
Bytes message(unsigned char type, const Bytes& body) {
    Bytes m = {type, 0, static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
    for (unsigned char b : body) m.push_back(b);
    return m;
}

// A ServerHello choosing TLS 1.3 (its supported_versions) or 1.2.
Bytes server_hello(bool tls13) {
    // Legacy version 3,3 (TLS 1.3 sends it too), then 32 zero bytes of random; 2 + 32 = 34 bytes
    // so far.
    Bytes body = {3, 3};
    body.insert(body.end(), 32, 0);   // random
    body.insert(body.end(), {0, 0x13, 0x01, 0});  // session id, suite, compression
    // A 6-byte extensions block holding one extension of type 43 with the 2-byte value 3,4, which
    // is what chooses TLS 1.3; the 1.2 hello carries an empty block, so its body is 40 bytes.
    if (tls13) body.insert(body.end(), {0, 6, 0, 43, 0, 2, 3, 4});
    else body.insert(body.end(), {0, 0});
    return message(2, body);
}

// Only the message type matters to the notes here; the bodies are three zero bytes and nothing.
const Bytes kCertificate = message(11, {0, 0, 0});
const Bytes kServerDone = message(14, {});

// Replays the records through note() in the given order, then sets OpenSSL's verify result, 0
// where a case gives none.
TlsRecords noted(const std::vector<Record>& records, long verify_result = 0) {
    TlsRecords tls;
    for (const Record& r : records) tls.note(r.in, r.bytes.data(), r.bytes.size());
    tls.verify_result = verify_result;
    return tls;
}

// The peer's bytes as OpenSSL reads them on `tls`: a record's header, noted
// once read, then its body; it stops at a header no TLS record has.
void read(TlsRecords& tls, const Bytes& bytes) {
    // A tail shorter than a header, such as {22, 3}, is counted as read with no header noted, and
    // the walk ends.
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < 5) {
            tls.bytes_in += bytes.size() - at;
            return;
        }
        // The header is noted before it is judged, so tls_failure also sees a header that is no
        // TLS; for an HTTP reply the noted header begins with 'H'.
        tls.bytes_in += 5;
        tls.note_header(bytes.data() + at, 5);
        const std::size_t length = (std::size_t{bytes[at + 3]} << 8) | bytes[at + 4];
        // Only content types 20 to 24 with major version 3 are read past; {22, 2, ...} stops here.
        // The length is not checked, so a header promising 0xffff bytes reads on and tls_failure
        // has to judge it from the noted header.
        if (bytes[at] < 20 || bytes[at] > 24 || bytes[at + 1] != 3) return;
        at += 5;
        // A body cut short counts only what is there: for a header promising 64 bytes with 6 after
        // it, bytes_in ends at 5 + 6 = 11.
        const std::size_t body = std::min(length, bytes.size() - at);
        tls.bytes_in += body;
        at += body;
    }
}

// A whole plaintext handshake record holding `message`.
Bytes handshake_record(const Bytes& message) {
    // Plaintext handshake type 22, version 3,3 and a 16-bit length; the TLS 1.2 ServerHello's
    // 44-byte message makes a 49-byte record.
    Bytes r = {22, 3, 3, static_cast<unsigned char>(message.size() >> 8), static_cast<unsigned char>(message.size())};
    r.insert(r.end(), message.begin(), message.end());
    return r;
}

// Only type 1 and a 2-byte body; noted as ours, it marks a handshake as begun.
const Bytes kClientHello = message(1, {3, 3});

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
    // The peer's alert is told as its own, even over libcurl's refusal, unless a record of the
    // peer's that is no alert came after it; then our refusal is told, its reason taken from
    // OpenSSL's verify result (18 self-signed, 9 not yet valid) or, with none, from the
    // description of the alert we sent, or it is told as libcurl's host check. Descriptions
    // outside the registry are told by number.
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
    // The third argument true makes the texts name the origin, pub.test; with false they name the
    // https proxy.
    for (const Case& c : cases) {
        const auto got = tls_failure(noted(c.records, c.verify_result), c.curl_refused, true, "pub.test");
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// A handshake that began and broke off with no alert of the peer's and no
// refused certificate, as the peer's bytes say, for an origin or the proxy.
TEST(HttpTlsRecords, AHandshakeThatBrokeOffIsToldAsThePeersBytesSay) {
    // The same endings the test with real breaking peers expects, so their words have to change in
    // both together.
    const std::string not_tls = " did not answer in TLS: it sent bytes that are not a TLS record";
    const std::string cut = " closed the connection in the middle of a TLS record";
    const std::string closed = " closed the connection during the TLS handshake";
    // Told when we sent the alert after what the peer sent, as decode_error does here.
    const std::string refused = "the TLS handshake with pub.test failed: our side could not accept what it sent";
    // Its first byte 'H' is no content type, so read() notes this header and stops.
    const Bytes http = {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0', '\r', '\n', '\r', '\n'};
    // Its header promises 64 bytes and only 6 follow: the start of a ServerHello, type 2 with
    // length 60.
    const Bytes cut_record = {22, 3, 3, 0, 64, 2, 0, 0, 60, 3, 3};
    struct Case {
        const char* name;
        // A header alone promises 256 bytes and has none, so it reads as cut; a part of a header,
        // or nothing, reads as a close.
        std::vector<Record> records;  // ours and the peer's whole ones, as content
        Bytes bytes;                  // the peer's, as read
        std::optional<std::string> want;
    };
    // read() counts bytes and notes headers but no content, so a case whose peer sent whole
    // records lists them twice: as content among the records and as bytes here.
    const Bytes hello = handshake_record(server_hello(false));
    auto then = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The peer's Finished noted turns a clean close into no failure to tell, though a record cut
    // short after it is still told; with no ClientHello of ours noted, nothing is told at all.
    const Case cases[] = {
        {"an HTTP reply", {{false, kClientHello}}, http, "pub.test" + not_tls},
        {"a first header of no content type TLS has", {{false, kClientHello}}, {0, 1, 2, 3, 4, 5}, "pub.test" + not_tls},
        {"a first header of version 2", {{false, kClientHello}}, {22, 2, 0, 0, 1, 1}, "pub.test" + not_tls},
        {"a first header longer than any record", {{false, kClientHello}}, {22, 3, 3, 0xff, 0xff, 1}, "pub.test" + not_tls},
        {"the first record cut short", {{false, kClientHello}}, cut_record, "pub.test" + cut},
        {"a header alone", {{false, kClientHello}}, {22, 3, 3, 1, 0}, "pub.test" + cut},
        {"part of a header", {{false, kClientHello}}, {22, 3}, "pub.test" + closed},
        {"nothing", {{false, kClientHello}}, {}, "pub.test" + closed},
        {"a whole ServerHello, then a record cut short", {{false, kClientHello}, {true, server_hello(false)}},
         then(hello, cut_record), "pub.test" + cut},
        {"a whole ServerHello, then the close", {{false, kClientHello}, {true, server_hello(false)}}, hello,
         "pub.test" + closed},
        {"a warning that ends nothing, then a record cut short",
         {{false, kClientHello}, {true, server_hello(false)}, {true, alert(1, 112)}},
         then(then(hello, {21, 3, 3, 0, 2, 1, 112}), cut_record), "pub.test" + cut},
        {"our alert at what it sent", {{false, kClientHello}, {true, server_hello(false)}, {false, alert(2, 50)}}, hello,
         refused},
        {"a record cut short after its Finished",
         {{false, kClientHello}, {true, server_hello(false)}, {true, message(20, {1, 2})}}, then(hello, cut_record),
         "pub.test" + cut},
        {"the close after its Finished", {{false, kClientHello}, {true, server_hello(false)}, {true, message(20, {1, 2})}},
         hello, std::nullopt},
        {"no handshake begun", {}, {}, std::nullopt},
    };
    // The records are noted before the bytes are read, and libcurl's refusal is false, so only the
    // bytes and the alerts decide.
    for (const Case& c : cases) {
        TlsRecords tls = noted(c.records);
        read(tls, c.bytes);
        EXPECT_EQ(tls_failure(tls, false, true, "pub.test"), c.want) << c.name;
    }
    // The same HTTP reply on the https proxy's own connection names the proxy in place of
    // pub.test.
    TlsRecords proxy = noted({{false, kClientHello}});
    read(proxy, http);
    EXPECT_EQ(tls_failure(proxy, false, false, "pub.test"), "the https proxy" + not_tls);
}

TEST(HttpTlsRecords, TheProxysOwnAlertEndsTheTunnelUnlessTheOriginsConnectionEnded) {
    struct Case {
        const char* name;
        std::vector<Record> proxy, origin;
        bool want;
    };
    // The proxy's side of its handshake done; what a case adds comes after its CONNECT answer.
    const std::vector<Record> proxy_done = {{true, server_hello(false)}, {true, kCertificate}, {true, kServerDone}};
    auto with = [](std::vector<Record> records, Record r) {
        records.push_back(std::move(r));
        return records;
    };
    // A fatal alert of the proxy's ends the tunnel even while the origin's handshake is under way.
    // A warning or a close_notify ends it only while the origin's connection shows nothing but our
    // own alert or a warning that ends nothing; once the origin has sent its hello or its own
    // fatal alert, or we refused its certificate, the origin's connection is taken to have ended
    // it.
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
    // Each connection is noted on its own; an empty list stands for an origin that sent nothing.
    for (const Case& c : cases) EXPECT_EQ(proxy_ended_tunnel(noted(c.proxy), noted(c.origin)), c.want) << c.name;

    // The bytes each connection read: the origin's ended its connection by
    // themselves, the proxy's broken off ended the tunnel.
    struct BytesCase {
        const char* name;
        Bytes proxy_bytes, origin_bytes;
        std::vector<Record> proxy_after;  // after its CONNECT answer
        bool want;
    };
    const BytesCase bytes_cases[] = {
        {"a close_notify after the origin's record cut short", {}, {22, 3, 3, 0, 64, 2}, {{true, alert(1, 0)}}, false},
        {"a close_notify after the origin's bytes that are no TLS", {}, {'H', 'T', 'T', 'P', '/', '1'},
         {{true, alert(1, 0)}}, false},
        {"a fatal alert after the origin's record cut short", {}, {22, 3, 3, 0, 64, 2}, {{true, alert(2, 80)}}, false},
        {"the proxy's record cut short", {23, 3, 3, 0, 64, 1}, {}, {}, true},
        {"our alert on the proxy's connection", {}, {}, {{false, alert(2, 20)}}, true},
    };
    for (const BytesCase& c : bytes_cases) {
        // Our ClientHello is noted on the proxy's connection after its handshake, then the records
        // after its CONNECT answer, then its bytes are read; the origin gets our ClientHello and
        // its own bytes.
        TlsRecords proxy = noted(with(proxy_done, {false, kClientHello}));
        for (const Record& r : c.proxy_after) proxy.note(r.in, r.bytes.data(), r.bytes.size());
        read(proxy, c.proxy_bytes);
        TlsRecords origin = noted({{false, kClientHello}});
        read(origin, c.origin_bytes);
        EXPECT_EQ(proxy_ended_tunnel(proxy, origin), c.want) << c.name;
    }
}

}  // namespace
}  // namespace velkin::platform::http::detail
