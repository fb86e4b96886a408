// fuzz_tls_records' model of a handshake: the events of its input (the
// format heads fuzz_tls_records.cpp) turned into the records OpenSSL's
// message callback shows on libcurl's OpenSSL build and the bytes its read
// BIO hands OpenSSL (Connection), with a Story of what happened for the
// checks to judge the texts by; and how a check reports what it found.
//
// A handshake stops at the first alert that ends it: ours, or the peer's that
// ends a connection by itself, as OpenSSL reads them: in TLS 1.2 a fatal one
// or a close_notify; in TLS 1.3 (once a ServerHello says so) any but
// user_canceled, whatever its level (a warning close_notify ends it, a fatal
// user_canceled does not); or at the peer's last bytes. Events after the
// peer's Finished are a reply's records and how it ended: there any alert of
// the peer's but a close_notify, at either level, ends it (the client stops
// at it, as GnuTLS does), and its last bytes may end in a reset.

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/http_tls.hpp"

namespace fuzz_tls {

using velkin::platform::http::detail::TlsRecords;

inline constexpr unsigned char kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22, kApplicationData = 23;
inline constexpr unsigned char kWarning = 1, kFatal = 2;
inline constexpr int kClientHello = 1, kServerHello = 2, kCertificate = 11, kFinished = 20;
inline constexpr int kCloseNotify = 0, kUserCanceled = 90;
inline const std::string kHost = "pub.test";
inline const std::string kProxy = "the https proxy";

// The alerts the TLS registry lists.
inline constexpr int kRegistered[] = {0,  10, 20, 21, 22, 30, 40, 41, 42, 43,  44,  45,  46,  47,  48,  49,  50, 51,
                                      60, 70, 71, 80, 86, 90, 100, 109, 110, 111, 112, 113, 114, 115, 116, 120, 121};

inline bool registered(int code) {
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

inline std::string server_hello(bool tls13) {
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

inline std::string handshake_message(unsigned type, const std::string& body) {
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
    bool hello_sent = false;   // our ClientHello
    bool finished_in = false;  // the peer's Finished
    bool header_in = false;    // a record header of the peer's was read
    bool first_not_tls = false;  // the first one is no TLS record's
    bool not_tls = false;        // one is, the first or a later one
    bool cut = false;          // the connection ended inside a record
    bool closed = false;       // the peer's last bytes came, then its end
    bool close_notify = false;   // the peer sent one, whatever its level
    bool reset = false;          // the peer reset the connection after its last bytes
    bool carrier_gone = false;   // in a tunnel, the proxy's connection under it ended
    bool ended() const { return peer_alert || our_alert || closed || carrier_gone; }
};

[[noreturn]] inline void broken(const char* what, const std::string& text, const std::uint8_t* data,
                                std::size_t size) {
    std::fprintf(stderr, "%s\n  text: %s\n  input:", what, text.c_str());
    for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
    std::fputc('\n', stderr);
    std::abort();
}

// A TLS header a record may have: a content type TLS has, version 3.x, a
// length within 2^14 and its largest expansion (the rule, written apart).
inline bool tls_header(const std::string& h) {
    const unsigned type = static_cast<unsigned char>(h[0]);
    const unsigned length = (unsigned{static_cast<unsigned char>(h[3])} << 8) | static_cast<unsigned char>(h[4]);
    return type >= 20 && type <= 24 && h[1] == 3 && length <= 16384 + 2048;
}

// One TLS connection: the records OpenSSL's callbacks show, and the bytes
// its read BIO hands OpenSSL, as the events make them.
struct Connection {
    TlsRecords records;
    Story story;
    bool own_socket = true;  // a reset reaches it (not the origin's inside a tunnel)

    // One whole record as OpenSSL shows it: the header (noted as read, and
    // as content too, which the client never passes on); once TLS 1.3
    // encrypts, that of an application-data record and the inner type;
    // then the message.
    void record(bool from_peer, unsigned char type, const std::string& message) {
        const bool encrypted = story.tls13;
        std::string header(1, static_cast<char>(encrypted ? kApplicationData : type));
        const std::size_t length = message.size() + (encrypted ? 17 : 0);
        header += "\x03\x03";
        header += static_cast<char>(length >> 8);
        header += static_cast<char>(length & 0xff);
        if (from_peer) {
            records.bytes_in += 5;
            records.note_header(reinterpret_cast<const unsigned char*>(header.data()), header.size());
            records.bytes_in += length;
            story.header_in = true;
        }
        records.note(from_peer, reinterpret_cast<const unsigned char*>(header.data()), header.size());
        if (encrypted) records.note(from_peer, &type, 1);
        records.note(from_peer, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    }

    // The peer's last bytes, read as OpenSSL reads records (a header, then
    // its body), up to a header no TLS record has or their end; then the
    // connection ends. A whole record among them shows no content.
    void tail(const std::string& bytes) {
        for (std::size_t at = 0;;) {
            const std::size_t left = bytes.size() - at;
            if (left < 5) {
                records.bytes_in += left;
                break;
            }
            const std::string header = bytes.substr(at, 5);
            records.bytes_in += 5;
            records.note_header(reinterpret_cast<const unsigned char*>(header.data()), 5);
            const bool first = !story.header_in;
            story.header_in = true;
            if (!tls_header(header)) {
                story.first_not_tls = first;
                story.not_tls = true;
                break;
            }
            at += 5;
            const std::size_t length = (std::size_t{static_cast<unsigned char>(header[3])} << 8) |
                                       static_cast<unsigned char>(header[4]);
            if (bytes.size() - at < length) {
                records.bytes_in += bytes.size() - at;
                story.cut = true;
                break;
            }
            records.bytes_in += length;
            at += length;
        }
        story.closed = true;
        records.read_ended = true;
    }

    void event(unsigned kind, Reader& in, bool says_tls13) {
        switch (kind) {
            case 0:
            case 1: {
                const bool from_peer = kind == 0;
                const unsigned type = in.next();
                const bool hello = from_peer && type == kServerHello;
                const std::string body = hello ? server_hello(says_tls13) : in.take(in.next() % 64);
                record(from_peer, kHandshake, handshake_message(type, body));
                if (from_peer) story.last_handshake_in = static_cast<int>(type);
                if (from_peer && type == kFinished) story.finished_in = true;
                if (!from_peer && type == kClientHello) story.hello_sent = true;
                if (hello) story.tls13 = says_tls13;
                break;
            }
            case 2: {
                const unsigned char level = in.next() & 1 ? kFatal : kWarning;
                const unsigned char code = static_cast<unsigned char>(in.next());
                const unsigned char alert[] = {level, code};
                record(true, kAlert, std::string(reinterpret_cast<const char*>(alert), 2));
                story.peer_sent_any_alert = true;
                if (code == kCloseNotify) story.close_notify = true;
                if (story.tls13 ? code != kUserCanceled : level == kFatal || code == kCloseNotify) story.peer_alert = code;
                if (story.finished_in && code != kCloseNotify) story.peer_alert = code;
                break;
            }
            case 3: {
                const unsigned char alert[] = {kFatal, static_cast<unsigned char>(in.next())};
                // OpenSSL sends close_notify as a warning only, never as an end of ours.
                if (alert[1] == kCloseNotify) break;
                record(false, kAlert, std::string(reinterpret_cast<const char*>(alert), 2));
                story.our_alert = alert[1];
                story.our_alert_for_certificate = story.last_handshake_in == kCertificate;
                break;
            }
            case 4:
            case 5:
                record(kind == 4, kChangeCipherSpec, "\x01");
                break;
            default:
                tail(in.take(in.next()));
                if (kind == 7 && own_socket) story.reset = records.reset = true;
                break;
        }
    }
};

}  // namespace fuzz_tls
