// How a failed TLS handshake is blamed, from the records OpenSSL's message
// callback shows on libcurl's OpenSSL build (each record's header, in TLS 1.3
// the inner content type, then the message; the client passes on only the
// alerts and handshake messages). The input is a handshake as events,
// turned into those records here so that the judgement below knows what
// happened:
//   byte 0: bit 0, a ServerHello says TLS 1.3 (else 1.2); bit 1, the
//           origin's handshake inside the tunnel (else the https proxy's
//           own); bit 2, libcurl ended with the code of a refused
//           certificate; bit 3, OpenSSL's verification found it expired
//   then events, the first byte's value modulo 6 picking one:
//     0 TYPE [LEN BODY]  the peer's handshake message (a ServerHello is
//                        written whole, LEN and BODY only for others)
//     1 TYPE [LEN BODY]  ours
//     2 LEVEL CODE       the peer's alert (LEVEL's bit 0: fatal, else warning)
//     3 CODE             our alert (fatal, as OpenSSL sends them)
//     4, 5               the peer's, our ChangeCipherSpec
// A handshake stops at the first alert that ends it: ours, or the peer's that
// ends a connection by itself, as OpenSSL reads them: in TLS 1.2 a fatal one
// or a close_notify; in TLS 1.3 (once a ServerHello says so) any but
// user_canceled, whatever its level (a warning close_notify ends it, a fatal
// user_canceled does not).
//
// A certificate counts as refused only after our alert in answer to the
// peer's Certificate message, or by libcurl's own check (its code with no
// alert from the peer that ended the handshake), and says why in the
// program's words: OpenSSL's verification result where it failed, else for
// its names. An alert of the peer's that ended the handshake is named as
// that peer's, and by name. Then the bytes are noted as they come, for the
// sanitizers only.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_tls.hpp"

using velkin::platform::http::detail::TlsRecords;

namespace {

constexpr unsigned char kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22, kApplicationData = 23;
constexpr unsigned char kWarning = 1, kFatal = 2;
constexpr int kServerHello = 2, kCertificate = 11;
constexpr int kCloseNotify = 0, kUserCanceled = 90;
const std::string kHost = "pub.test";

// The alerts the TLS registry lists.
constexpr int kRegistered[] = {0,  10, 20, 21, 22, 30, 40, 41, 42, 43,  44,  45,  46,  47,  48,  49,  50, 51,
                               60, 70, 71, 80, 86, 90, 100, 109, 110, 111, 112, 113, 114, 115, 116, 120, 121};

bool registered(int code) {
    for (int c : kRegistered)
        if (c == code) return true;
    return false;
}

struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool more() const { return at < end; }
    unsigned next() { return at < end ? *at++ : 0; }
    std::string take(std::size_t n) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end - at));
        std::string s(reinterpret_cast<const char*>(at), n);
        at += n;
        return s;
    }
};

std::string server_hello(bool tls13) {
    std::string body = "\x03\x03" + std::string(32, '\x5a') + std::string(1, '\0');
    std::string extensions;
    if (tls13) {
        body += "\x13\x01";
        body += '\0';
        extensions = std::string("\x00\x2b\x00\x02\x03\x04", 6) + std::string("\x00\x33\x00\x24\x00\x1d\x00\x20", 8) +
                     std::string(32, '\x33');
    } else {
        body += "\xc0\x2f";
        body += '\0';
        extensions = std::string("\xff\x01\x00\x01\x00", 5);
    }
    body += static_cast<char>(extensions.size() >> 8);
    body += static_cast<char>(extensions.size() & 0xff);
    return body + extensions;
}

std::string handshake_message(unsigned type, const std::string& body) {
    std::string m(1, static_cast<char>(type));
    m += static_cast<char>((body.size() >> 16) & 0xff);
    m += static_cast<char>((body.size() >> 8) & 0xff);
    m += static_cast<char>(body.size() & 0xff);
    return m + body;
}

// What happened, as the events say.
struct Story {
    bool tls13 = false;          // a ServerHello said TLS 1.3
    int last_handshake_in = -1;  // the type of the peer's last handshake message
    std::optional<int> peer_alert;           // the one that ended the handshake
    bool peer_sent_any_alert = false;
    std::optional<int> our_alert;            // the one that ended the handshake
    bool our_alert_for_certificate = false;  // in answer to the peer's Certificate
    bool ended() const { return peer_alert || our_alert; }
};

[[noreturn]] void broken(const char* what, const std::string& text, const std::uint8_t* data, std::size_t size) {
    std::fprintf(stderr, "%s\n  text: %s\n  input:", what, text.c_str());
    for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Reader in{data, data + size};
    const unsigned flags = in.next();
    const bool says_tls13 = flags & 1, origin = flags & 2;
    const bool curl_refused = flags & 4;
    const bool verify_failed = flags & 8;
    constexpr long kCertificateHasExpired = 10;

    TlsRecords records;
    if (verify_failed) records.verify_result = kCertificateHasExpired;
    Story story;
    // One record as OpenSSL shows it: the header; once TLS 1.3 encrypts,
    // the header of an application-data record and the inner type; then
    // the message.
    auto record = [&](bool from_peer, unsigned char type, const std::string& message) {
        const bool encrypted = story.tls13;
        std::string header(1, static_cast<char>(encrypted ? kApplicationData : type));
        const std::size_t length = message.size() + (encrypted ? 17 : 0);
        header += "\x03\x03";
        header += static_cast<char>(length >> 8);
        header += static_cast<char>(length & 0xff);
        records.note(from_peer, reinterpret_cast<const unsigned char*>(header.data()), header.size());
        if (encrypted) records.note(from_peer, &type, 1);
        records.note(from_peer, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    };

    while (in.more() && !story.ended()) {
        const unsigned event = in.next() % 6;
        switch (event) {
            case 0:
            case 1: {
                const bool from_peer = event == 0;
                const unsigned type = in.next();
                const bool hello = from_peer && type == kServerHello;
                const std::string body = hello ? server_hello(says_tls13) : in.take(in.next() % 64);
                record(from_peer, kHandshake, handshake_message(type, body));
                if (from_peer) story.last_handshake_in = static_cast<int>(type);
                if (hello) story.tls13 = says_tls13;
                break;
            }
            case 2: {
                const unsigned char level = in.next() & 1 ? kFatal : kWarning;
                const unsigned char code = static_cast<unsigned char>(in.next());
                const unsigned char alert[] = {level, code};
                record(true, kAlert, std::string(reinterpret_cast<const char*>(alert), 2));
                story.peer_sent_any_alert = true;
                if (story.tls13 ? code != kUserCanceled : level == kFatal || code == kCloseNotify) story.peer_alert = code;
                break;
            }
            case 3: {
                const unsigned char alert[] = {kFatal, static_cast<unsigned char>(in.next())};
                record(false, kAlert, std::string(reinterpret_cast<const char*>(alert), 2));
                story.our_alert = alert[1];
                story.our_alert_for_certificate = story.last_handshake_in == kCertificate;
                break;
            }
            default: {
                const bool from_peer = event == 4;
                record(from_peer, kChangeCipherSpec, "\x01");
                break;
            }
        }
    }

    const auto text = velkin::platform::http::detail::tls_failure(records, curl_refused, origin, kHost);
    const std::string said = text.value_or("");
    const bool refusal = said.find("was not accepted") != std::string::npos;
    const bool peers = said.find("alert of its own") != std::string::npos;
    if (refusal) {
        const bool ours = story.our_alert && story.our_alert_for_certificate;
        const bool curls = curl_refused && !story.peer_alert;
        if (!ours && !curls) broken("a certificate refusal claimed after neither our alert nor libcurl's check", said, data, size);
        const char* why = verify_failed ? ": it has expired"
                          : ours        ? nullptr
                                        : ": it is for another host";
        // A Certificate message that holds a certificate names the hosts it is for, or that it names none.
        const bool for_no_host = !verify_failed && !ours && said.find(": it names no host") != std::string::npos;
        if (why && !for_no_host && said.find(why) == std::string::npos)
            broken("a refusal that does not say why", said, data, size);
    }
    if (peers && !story.peer_sent_any_alert) broken("a peer's alert claimed that it never sent", said, data, size);
    if (story.peer_alert) {
        if (!peers) broken("the peer's alert that ended the handshake is not named as its own", said, data, size);
        if (registered(*story.peer_alert) && said.find("number") != std::string::npos)
            broken("a registered alert named by its number", said, data, size);
    }
    if (refusal || peers) {
        const bool names_host = said.find(kHost) != std::string::npos;
        if (origin != names_host || (!origin && said.find("proxy") == std::string::npos))
            broken(origin ? "the origin's handshake blamed on the proxy" : "the proxy's handshake blamed on the origin",
                   said, data, size);
    }

    // The same bytes as records of any shape: one byte of length, then the
    // record; odd lengths are the peer's.
    TlsRecords raw;
    for (Reader r{data, data + size}; r.more();) {
        const unsigned n = r.next();
        const std::string bytes = r.take(n / 2);
        raw.note(n & 1, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    (void)velkin::platform::http::detail::tls_failure(raw, curl_refused, origin, kHost);
    return 0;
}
