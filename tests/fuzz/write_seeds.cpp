// Writes the seed corpora of the fuzz targets from the tests' fixtures:
//   fuzz_seeds OUT   (makes OUT/records, OUT/extract, OUT/url, ...)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "catalog/records.hpp"
#include "fixtures/archive_builder.hpp"
#include "fixtures/minisign_signer.hpp"
#include "fixtures/pe_builder.hpp"
#include "fixtures/test_authority.hpp"
#include "model/records.hpp"

namespace stdfs = std::filesystem;
using namespace velkin;

namespace {

stdfs::path out_root;

void seed(const std::string& target, const std::string& bytes) {
    static std::map<std::string, int> counts;
    auto dir = out_root / target;
    stdfs::create_directories(dir);
    std::ofstream(dir / ("seed-" + std::to_string(++counts[target])), std::ios::binary) << bytes;
}

std::string read_all(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string file_bytes(const stdfs::path& p) {
    std::string bytes = read_all(p);
    stdfs::remove(p);
    return bytes;
}

// The selector byte is the record's index in fuzz_records.cpp's table.
template <class T>
void record(char selector, const T& value) {
    seed("records", std::string(1, selector) + model::to_compact(value));
    seed("records", std::string(1, selector) + model::to_pretty(value));
}

void records() {
    using namespace model;
    record(0, PersistedState{});
    record(1, AppSettings{});
    record(2, InstalledPluginRecord{});
    record(3, InstallHistoryEntry{});
    record(4, InstallBackupRecord{});
    record(5, InstallRequest{});
    auto catalog = read_text<std::vector<PluginCatalogEntry>>(read_all(VELKIN_SOURCE_DIR "/src/catalog/curated.json"));
    if (catalog.ok()) {
        record(6, catalog.value().front());
        record(7, catalog.value());
    }
    record(8, GitHubApiRelease{});
    record(9, UpdateMetadataResponse{});
    seed("records", std::string(1, 10) +
                        R"({"apiKey":"k","apiHost":"h","eventName":"e","distinctId":"d","properties":)"
                        R"({"a":[1,-2,3.5e2,"\u00e9\ud83d\ude00",{"x":[]}],"t":true,"n":null}})");
    // Read other than as the nearest double, this one moved on every write
    // and read: a record holding it changed on a round trip.
    seed("records", std::string(1, 10) +
                        R"({"apiKey":"k","apiHost":"h","eventName":"e","distinctId":"d","properties":)"
                        R"({"f":2.2222222222222223e60}})");
    // An unknown variant holding a NUL byte: its error text keeps the rest.
    seed("records", std::string(1, 3) + R"({"pluginId":"a","pluginName":"A","action":"ins\u0000tall",)"
                                          R"("managed":true,"message":"m","timestamp":"t"})");
    record(11, SupportSubmissionRequest{});
    record(12, SupportSubmissionResponse{});
    seed("records", std::string(1, 0) + R"({"settings":{"theme":"dark","obsPath":"/obs"},"installedPlugins":{},)"
                                          R"("installHistory":[],"x":{"deep":[[[{"y":"\ud800\udc00"}]]]}})");
}

void extract() {
    using testing::TarItem;
    auto tmp = out_root / "tmp-archive";
    seed("extract", testing::raw_zip({{"plugin/bin/a.dll", "MZ"}, {"plugin/data/", ""}, {"plugin/readme.txt", "hi"}}));
    seed("extract", testing::raw_zip({{"../evil.txt", "x"}, {"/abs.txt", "y"}, {"a\\..\\b", "z"}}));
    testing::write_zip(tmp, {{"obs-plugins/64bit/p.dll", std::string(3000, 'a')}, {"data/", ""}});
    seed("extract", file_bytes(tmp));
    // End records: the reader looks at the last 64 KiB only, so these need inputs that large.
    using testing::ExtraEndRecords;
    const std::string small = testing::raw_zip({{"a.txt", "1"}, {"b/c.txt", "2"}});
    seed("extract", testing::with_extra_end_records(small, 2978));
    seed("extract", testing::with_extra_end_records(small, 8, ExtraEndRecords::SameDirectory));
    seed("extract", testing::with_extra_end_records(small, 8, ExtraEndRecords::PastThemselves));
    std::vector<testing::ZipItem> many;
    for (int i = 0; i < 1500; ++i) many.push_back({"p/" + std::to_string(i), std::string(1, static_cast<char>('a' + i % 26))});
    const std::string large = testing::raw_zip(many);
    seed("extract", large);
    seed("extract", testing::with_extra_end_records(large, 8, ExtraEndRecords::SameDirectory));
    seed("extract", testing::with_extra_end_records(large, 8, ExtraEndRecords::PastThemselves));
    testing::EndRecord zip64 = testing::directory_of(large);
    zip64.zip64 = true;
    seed("extract", testing::with_end_records(large, {zip64}));
    // A Zip64 count past the target's limit of 2,000 in a small file.
    testing::EndRecord counted = testing::directory_of(small);
    counted.count = 5000;
    counted.zip64 = true;
    seed("extract", testing::with_own_end_record(small, counted));
    // Declared sizes of 16 and 2^64 - 16: a sum that wraps to nothing.
    seed("extract", testing::raw_zip({{"a.bin", std::string(16, 'a')}, {"b.bin", "b", 0, false, false, 0 - std::uint64_t{16}}}));
    testing::write_tar(tmp, {{"plugin/a.txt", "hello"}, {"plugin/sub", "", TarItem::Kind::Dir}});
    seed("extract", file_bytes(tmp));
    testing::write_tar(tmp, {{"a", "1"},
                             {"l", "", TarItem::Kind::Symlink, "/etc/passwd"},
                             {"h", "", TarItem::Kind::Hardlink, "a"},
                             {"f", "", TarItem::Kind::Fifo},
                             {"../up", "2"}});
    seed("extract", file_bytes(tmp));
    // Refused at its second entry, past the target's limit of 16 MiB, after the first was written.
    testing::write_tar(tmp, {{"a.txt", "1"}, {"zeros.bin", std::string(17u << 20, '\0')}});
    seed("extract", file_bytes(tmp));
    // Three .xz streams with stream padding after the first, the end marker in the last; then
    // the same cut where its second stream ends, whole as .xz but without the tar's end.
    const std::string tar = testing::tar_bytes({{"plugin/a.txt", "1"}, {"plugin/b.txt", "2"}, {"plugin/c.txt", "3"}});
    const auto m = testing::tar_member_offsets(tar);
    const std::string two = testing::xz_stream(tar.substr(0, m[1])) + std::string(4, '\0') +
                            testing::xz_stream(tar.substr(m[1], m[2] - m[1]));
    seed("extract", two + testing::xz_stream(tar.substr(m[2])));
    seed("extract", two);
}

void url() {
    auto cases = json::Value::parse(read_all(VELKIN_SOURCE_DIR "/tests/installs/fixtures/url_cases.json"));
    std::size_t k = 0;
    for (const auto& c : cases) {
        if (k++ % 5) continue;  // a fifth of the table is plenty
        std::string input = c["input"].get<std::string>();
        seed("url", c["base"].is_null() ? input : c["base"].get<std::string>() + "\n" + input);
    }
}

void page_links() {
    seed("page_links", R"(<html><a href="/files/plugin-1.2.zip">zip</a> <a href='https://github.com/o/r/releases/download/v1/p.tar.xz'>x</a>)"
                       R"(<img src="logo.png"> see https://example.com/a.exe?x=1, or (http://b.example/y).</html>)");
    seed("page_links", "https://a.example/page\xF0 https://b.example/pkg.zip\xC3 \"<br>https://c.example/\xE3\x80\x80x");
    seed("page_links", "Plugin%20Setup%20%28x64%29%5B1%5D.exe?token=1");
    seed("page_links", std::string(250, '\x80') + "..");
    // More links than one page may try.
    std::string many = "<html>";
    for (int i = 0; i < 100; ++i) many += "<a href=\"" + std::to_string(i) + "\">";
    seed("page_links", many + "</html>");
}

void pe() {
    using test_support::PeFixture;
    PeFixture a;
    a.product_version = {30, 1, 2, 0};
    seed("pe", std::string(reinterpret_cast<const char*>(test_support::build_pe_image(a).data()),
                           test_support::build_pe_image(a).size()));
    PeFixture b;
    b.pe32 = true;
    b.file_version = {27, 0, 1, 5};
    auto img = test_support::build_pe_image(b);
    seed("pe", std::string(img.begin(), img.end()));
    PeFixture c;
    c.with_version_resource = false;
    img = test_support::build_pe_image(c);
    seed("pe", std::string(img.begin(), img.end()));
}

void minisign() {
    test_support::MinisignSigner signer;
    const std::string comment = "timestamp:1700000000\tfile:velkin.AppImage version:1.2.0";
    std::string key = signer.public_key_file();
    seed("minisign", key + std::string(1, '\0') + signer.signature_file(key, comment));
    seed("minisign", key + std::string(1, '\0') + signer.signature_file(key, comment, false));
    seed("minisign", signer.public_key_base64() + std::string(1, '\0') + signer.signature_base64(key, comment));
}

// The selector byte: 0, an origin's reply; 1, a proxy's answer to CONNECT.
void http_head() {
    for (const char* reply : {
             "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello",
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
             "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\n\r\nto the close",
             "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
             "HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\n\r\n",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n",
             "HTTP/1.1 204 No Content\r\n\r\n",
             "http/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
         })
        seed("http_head", std::string(1, '\0') + reply);
    for (const char* answer : {
             "HTTP/1.1 200 Connection established\r\n\r\n",
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Connection established\r\n\r\n",
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
             "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n",
         })
        seed("http_head", std::string(1, '\1') + answer);
}

// Proxy values of every form the reader meets: schemes written, guessed and
// cut short, credentials with escapes, IPv6, odd ports and slashes.
void proxy() {
    for (const char* value : {"http://proxy.corp:3128", "proxy.corp", "https://u%2541:p%3Ass@proxy.corp/",
                              "socks5h://user:pw@[::1]:1080", "socks4a://10.0.0.1:1081", "http:/proxy.corp:3128",
                              "ftp.corp:3128", "http://u1:pw@127.0.0.1:3128:", "http://[fe80::1%25eth0]:3128",
                              "http://pr%6Fxy:00080", "HTTP://0x7f.1:", "http:\\\\proxy:3128", "a:80:3128",
                              "http://a@b@c:3", "http://u:p/w@h:1"})
        seed("proxy", value);
}

// White space of every width, the overlong and cut forms of spaces, and text
// for the case, hex and join rules.
void text() {
    seed("text", " \t\n\v\f\rMixed Case x \r\n");
    seed("text", "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
                 "x\xE2\x81\x9F\xE3\x80\x80\xE2\x80\x8B\xEF\xBB\xBF");
    seed("text", "\xC0\xA0\xE0\x80\xA0 x \xC1\x89\xF0\x80\x80\x89\xC0\xA0");
    seed("text", " \xE3\x80 \x80\x80\xE3\x80\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xFF ");
    seed("text", ",a,,B%2f,0x1F,\xC3\x84,");
}

// Pairs of texts for velkin-invoke's output (a first byte: the first text's
// length): a byte that is not UTF-8 and its written-out escape, a control
// and its escape, the characters a terminal or a page acts on, surrogates
// and overlong forms, and a text holding the surrogate escape itself.
void invoke_output() {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> pairs[] = {
        {"a\xE9"s, "a\\xE9"s},
        {"move-transition-3.2.1-windows-x64\x1B.zip"s, "move-transition-3.2.1-windows-x64\\x1B.zip"s},
        {"\x7F\xC2\x85\xC2\x9B\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAE\xD8\x9C\xE2\x81\xA6"s, "\r\n\t\0\"\\/"s},
        {"\xED\xB3\xA9\xED\xA0\x80"s, "\\udce9\\ud800"s},
        {"\xC0\xAF\xE0\x80\xAF\xF4\x90\x80\x80\xFF\xFE"s, "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"s},
        {"\xE2\x82"s, "\xE2\x82\xAC"s},
        {""s, "\x80"s},
    };
    for (const auto& [a, b] : pairs) seed("invoke_output", std::string(1, static_cast<char>(a.size())) + a + b);
}

// Names below a record's folder, cut at NUL bytes: plain ones, and the forms
// the record must refuse or could read as another file's.
void tracked_paths() {
    using namespace std::string_literals;
    for (const std::string& names : {
             "obs-plugins/64bit/a.dll"s,
             "data/obs-plugins/caf\xc3\xa9/\xe2\x80\xa8x.ini\0data/obs-plugins/caf\xc3\xa9"s,
             "a\\b.dll\0a/b.dll"s,
             "C:/x.dll\0c:x\0C:\0x/c:"s,
             "caf\xe9.ini\0caf\xef\xbf\xbd.ini"s,
             "a\nb\x1b[31m\0a\x7f\0\xc0\xaf\0\xed\xa0\x80"s,
             "./a\0a//b\0a/\0..\0a/../b\0/a\0.\0"s,
         })
        seed("tracked_paths", names);
}

// Handshakes as the TLS target's events (see fuzz_tls_records.cpp): a first
// byte of flags (1: TLS 1.3, 2: the origin's, 4: libcurl's certificate
// code, 8: OpenSSL's verification found it expired, 16: a tunnel through an
// https proxy, 32: libcurl says the reply's stream ended, 64: a plain origin
// in the tunnel), then 0 TYPE [LEN BODY] and 1 TYPE [LEN BODY] for
// the peer's and our handshake messages (a ServerHello, type 2, without LEN),
// 2 LEVEL CODE for the peer's alert (level 1: fatal), 3 CODE for ours, 4 and
// 5 for the peer's and our ChangeCipherSpec, 6 LEN BYTES for the peer's last
// bytes (7: then a reset); in a tunnel, 8 more for the proxy's connection's.
void tls_records() {
    enum : char { kTls13 = 1, kOrigin = 2, kCertificateCode = 4, kExpired = 8, kTunnel = 16, kStreamEnded = 32,
                  kPlainOrigin = 64 };
    using namespace std::string_literals;
    const std::string hello = "\1\1\4abcd"s, server_hello = "\0\2"s, extensions = "\0\x08\2\0\0"s,
                      certificate = "\0\x0b\4cert"s, verify = "\0\x0f\2sg"s, finished = "\0\x14\2fn"s;
    auto handshake = [&](char flags, const std::string& events) { seed("tls_records", std::string(1, flags) + events); };
    auto peer_alert = [](bool fatal, int code) { return std::string{'\2', fatal ? '\1' : '\0', static_cast<char>(code)}; };
    auto our_alert = [](int code) { return std::string{'\3', static_cast<char>(code)}; };
    // Our alert in answer to the certificate: refused, in both versions, on both hops.
    handshake(kOrigin | kCertificateCode, hello + server_hello + certificate + our_alert(45));
    handshake(kTls13 | kCertificateCode | kExpired, hello + server_hello + extensions + certificate + our_alert(48));
    // libcurl's own check after a whole handshake (the host name).
    handshake(kTls13 | kOrigin | kCertificateCode, hello + server_hello + extensions + certificate + verify + finished);
    // The peer's fatal alerts: before its hello, and after its certificate,
    // which OpenSSL answers with the certificate's code.
    handshake(kOrigin, hello + peer_alert(true, 40));
    handshake(kTls13 | kCertificateCode, hello + server_hello + extensions + certificate + peer_alert(true, 45));
    // A TLS 1.3 peer's warning-level certificate_expired right after its
    // hello, which OpenSSL also answers with the certificate's code: the
    // peer's alert, not a refused certificate. Other warnings end it too.
    handshake(kTls13 | kOrigin | kCertificateCode, hello + server_hello + peer_alert(false, 45));
    handshake(kTls13 | kCertificateCode, hello + server_hello + extensions + certificate + verify + peer_alert(false, 42));
    handshake(kTls13 | kOrigin, hello + server_hello + peer_alert(false, 40));
    // As libFuzzer first found it, within seconds: through the proxy, a
    // warning of a code no registry lists (written as events are now read).
    seed("tls_records", "\x0d\x00\x02\x02\x00\x77\x03\x00\x02\x09\x02"s);
    // Warnings OpenSSL reads past: TLS 1.2's, TLS 1.3's user_canceled.
    handshake(kOrigin | kCertificateCode, hello + server_hello + peer_alert(false, 100) + certificate + our_alert(42));
    handshake(kTls13 | kOrigin, hello + server_hello + peer_alert(false, 90) + extensions + peer_alert(true, 80));
    // In TLS 1.3 a fatal user_canceled ends nothing (the handshake goes on to
    // our refusal), and a warning close_notify ends the connection.
    handshake(kTls13 | kOrigin | kExpired, hello + server_hello + extensions + peer_alert(true, 90) + certificate +
                                                our_alert(45));
    handshake(kTls13, hello + server_hello + extensions + peer_alert(false, 0));
    // A fatal close_notify, and alerts that are no longer sent.
    handshake(kOrigin, hello + peer_alert(true, 0));
    handshake(0, hello + server_hello + peer_alert(true, 100));
    handshake(kOrigin | kExpired, hello + server_hello + peer_alert(true, 21));
    // ChangeCipherSpec records on both sides, then a bad record.
    handshake(kOrigin, hello + server_hello + certificate + "\0\x0e\0\1\x10\2ke\5\1\x14\2fn\4"s +
                           peer_alert(true, 20));
    // Handshakes that break off with no alert of the peer's: an HTTP reply,
    // garbage, a record cut short (the first, after a ServerHello, after a
    // warning, after the handshake), a close with nothing or between
    // records, our alert.
    auto last = [](const std::string& bytes) { return "\6"s + static_cast<char>(bytes.size()) + bytes; };
    const std::string http_reply = "HTTP/1.1 400 Bad Request\r\n\r\n", cut = "\x16\3\3\0\x40\2\0\0\x3c"s;
    handshake(kOrigin, hello + last(http_reply));
    handshake(0, hello + last("\0\1\2\xff garbage"s));
    handshake(kOrigin, hello + last(cut));
    handshake(kOrigin, hello + last("\x16\3"s));
    handshake(kOrigin, hello + last(""));
    handshake(kTls13 | kOrigin, hello + server_hello + last(cut));
    handshake(kTls13, hello + server_hello + extensions + last("\x16\3\3\0\4\x0b\0\0\0"s));
    handshake(kOrigin, hello + server_hello + peer_alert(false, 112) + last(cut));
    handshake(kOrigin, hello + server_hello + certificate + finished + last(cut));
    handshake(kOrigin, hello + server_hello + our_alert(10));
    // Through a tunnel: the proxy's close_notify as the origin's connection
    // ended by itself (its bytes cut short or no TLS, its own alert), or
    // with nothing of the origin's come through; the proxy's own fatal
    // alert; its record cut short; our end of its connection.
    auto proxys = [](const std::string& events) {
        std::string out = events;
        out[0] = static_cast<char>(out[0] | 8);
        return out;
    };
    handshake(kTunnel, hello + last(cut) + proxys(peer_alert(false, 0)));
    handshake(kTunnel | kTls13, hello + last(http_reply) + proxys(peer_alert(false, 0)));
    handshake(kTunnel, hello + proxys(peer_alert(false, 0)));
    handshake(kTunnel, hello + server_hello + peer_alert(true, 40) + proxys(peer_alert(true, 80)));
    handshake(kTunnel | kTls13, hello + proxys(peer_alert(true, 80)));
    handshake(kTunnel, hello + peer_alert(false, 112) + proxys(peer_alert(false, 0)));
    handshake(kTunnel, hello + server_hello + proxys(last(cut)));
    handshake(kTunnel, hello + server_hello + proxys(our_alert(20)));

    // Replies broken off after a whole handshake, on one connection (the
    // origin's or the proxy's): whole records then one cut short, bytes no
    // TLS record has, our alert at a record, the peer's fatal alert, its
    // close_notify (a close), a warning then a cut, a plain close.
    const std::string done = hello + server_hello + certificate + finished, done13 = hello + server_hello + extensions +
                                                                                   certificate + verify + finished;
    const std::string record = "\x17\3\3\0\4data"s;
    for (char who : {static_cast<char>(kOrigin), char{0}}) {
        handshake(who, done + last(record + cut));
        handshake(who | kTls13, done13 + last(record + http_reply));
        handshake(who, done + our_alert(20));
        handshake(who | kTls13, done13 + peer_alert(true, 80));
        handshake(who, done + peer_alert(false, 0));
        handshake(who, done + peer_alert(false, 100) + last(cut));
        handshake(who | kTls13, done13 + last(record));
    }
    // Through a tunnel, libcurl saying the stream ended (32) or a read
    // failed: the origin's own break as the proxy closes after it, the
    // proxy's own (its alert, its record cut short, bytes no TLS, our
    // alert), its close with no close_notify as the origin closed cleanly,
    // a close_notify of the proxy's passing on the origin's close, a warning
    // of the proxy's then its close; and a plain origin inside (64).
    handshake(kTunnel, done + last(record + cut) + proxys(peer_alert(false, 0)));
    handshake(kTunnel | kTls13, done13 + peer_alert(true, 80) + proxys(last("")));
    handshake(kTunnel | kStreamEnded, done + proxys(peer_alert(true, 80)));
    handshake(kTunnel | kTls13, done13 + proxys(last(record + cut)));
    handshake(kTunnel, done + proxys(last(http_reply)));
    handshake(kTunnel, done + proxys(our_alert(20)));
    handshake(kTunnel | kStreamEnded, done + peer_alert(false, 0) + proxys(last(record)));
    handshake(kTunnel | kStreamEnded, done + proxys(peer_alert(false, 0)));
    handshake(kTunnel, done + proxys(peer_alert(false, 100)) + proxys(last("")));
    handshake(kTunnel | kPlainOrigin | kStreamEnded, hello + proxys(last(record + cut)));
    handshake(kTunnel | kPlainOrigin, proxys(peer_alert(false, 0)));
    handshake(kTunnel | kPlainOrigin | kTls13, proxys(last(record)));
    // Warnings after the handshake, which end the reply where OpenSSL would
    // read on: TLS 1.2's user_canceled (then more records), TLS 1.3's
    // user_canceled at either level; the proxy's own in a tunnel, after the
    // origin's reply began or while the origin's handshake goes on.
    handshake(kOrigin, done + peer_alert(false, 90) + last(record));
    handshake(kOrigin | kTls13, done13 + peer_alert(false, 90));
    handshake(kTls13, done13 + peer_alert(true, 90) + last(record));
    handshake(kTunnel | kTls13, done13 + proxys(peer_alert(false, 90)) + last(record));
    handshake(kTunnel, hello + server_hello + proxys(peer_alert(false, 112)) + certificate + finished);
    // Resets: after whole records, in a record's middle, the proxy's as the
    // origin's record was cut short, and one the origin cannot send.
    auto reset = [](const std::string& bytes) { return "\7"s + static_cast<char>(bytes.size()) + bytes; };
    handshake(kOrigin, done + reset(record));
    handshake(kTls13, done13 + reset(record + cut));
    handshake(kTunnel, done + proxys(reset(record)));
    handshake(kTunnel | kTls13, done13 + last(cut) + proxys(reset("")));
    handshake(kTunnel, done + reset(record) + proxys(peer_alert(false, 0)));

    // libcurl's receive errors on its GnuTLS build (128), as GnuTLS 3.7
    // words them (and earlier GnuTLS the record short of its length): a
    // byte of the alert its session last received (255: GnuTLS not asked),
    // a byte of bits (1: the peer went on after it, 2: the peer closed).
    auto gnutls = [&](int alert, char bits, const std::string& text) {
        seed("tls_records", std::string{'\x80', static_cast<char>(alert), bits} + "GnuTLS recv error " + text);
    };
    const std::string premature = "(-110): The TLS connection was non-properly terminated.";
    gnutls(0, 2, premature);
    gnutls(0, 2, "(-9): Error decoding the received TLS packet.");
    gnutls(0, 0, "(-9): Error decoding the received TLS packet.");
    gnutls(0, 2, "(-9): A TLS packet with unexpected length was received.");
    gnutls(0, 0, "(-15): An unexpected TLS packet was received.");
    gnutls(0, 0, "(-8): A packet with illegal or unsupported version was received.");
    gnutls(0, 0, "(-417): A TLS record packet with invalid length was received.");
    gnutls(0, 0, "(-24): Decryption has failed.");
    gnutls(0, 2, "(-54): Error in the pull function.");
    gnutls(0, 2, "(-328): Peer has terminated the connection");
    gnutls(80, 0, "(-12): A TLS fatal alert has been received.");
    gnutls(0, 0, "(-12): A TLS fatal alert has been received.");
    gnutls(100, 2, premature);
    gnutls(100, 3, premature);
    gnutls(112, 0, "(-16): A TLS warning alert has been received.");
    gnutls(255, 0, "(-12): Internal error");
    // After the handshake: a warning the session received after the peer
    // went on (a ticket), a TLS 1.3 user_canceled, a reset (libcurl's own
    // words come first), a reset after a warning the peer went on after.
    gnutls(90, 1, "(-16): A TLS warning alert has been received.");
    gnutls(90, 0, "(-12): A TLS fatal alert has been received.");
    seed("tls_records", "\x80\0\4Recv failure: Connection reset by peer"s);
    seed("tls_records", "\x80\x70\5Recv failure: Connection reset by peer"s);
    gnutls(0, 6, "(-54): Error in the pull function.");
    gnutls(255, 0, "(-12): Close notify");
    gnutls(255, 0, "(-12): Handshake failed");
    gnutls(255, 0, "(-1): something else");
}

// Certificates as the names target reads them: a byte picking the host
// (0 pub.test, 1 www.pub.test, 2 127.0.0.1, 3 ::1), then the DER of the
// certificate a peer would send first.
void certificate_names() {
    using test_support::AltName;
    using Kind = AltName::Kind;
    const test_support::TestAuthority authority;
    auto der = [](const std::string& pem) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        unsigned char* bytes = nullptr;
        const int size = cert ? i2d_X509(cert, &bytes) : 0;
        std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(size, 0)));
        OPENSSL_free(bytes);
        X509_free(cert);
        BIO_free(bio);
        return out;
    };
    auto with = [&](char host, std::vector<std::string> common_names, std::optional<std::vector<AltName>> alt_names,
                    std::optional<std::string> purposes = "serverAuth", std::optional<std::string> usage = {}) {
        auto content = test_support::named(std::move(common_names), std::move(alt_names));
        content.key_purposes = std::move(purposes);
        content.key_usage = std::move(usage);
        seed("certificate_names", std::string(1, host) + der(authority.issue(content).cert_pem));
    };
    std::vector<AltName> many;
    for (int i = 0; i < 300; ++i) many.push_back({Kind::Dns, "n" + std::to_string(i) + ".pub.test"});
    with(0, {"pub.test"}, {{{Kind::Dns, "pub.test"}}});
    with(0, {"pub.test"}, std::nullopt);
    with(0, {"other.test", "pub.test"}, std::nullopt, "anyExtendedKeyUsage");
    with(1, {}, {{{Kind::Dns, "*.pub.test"}, {Kind::Dns, "w*.pub.test"}, {Kind::Dns, "*w.pub.test"}}});
    with(1, {}, {{{Kind::Dns, std::string(2000, 'a') + ".pub.test"}, {Kind::Dns, "www.pub.test"}}});
    with(0, {"pub.test"}, {{{Kind::Uri, "https://pub.test/"}, {Kind::Email, "a@pub.test"}}}, "clientAuth");
    with(0, {"pub.test"}, many, std::nullopt, "critical,keyCertSign");
    with(2, {"127.0.0.1"}, {{{Kind::Dns, "127.0.0.1"}, {Kind::Ip, "10.0.0.1"}, {Kind::Ip, "127.0.0.1"}}});
    with(3, {}, {{{Kind::Ip, "::1"}, {Kind::Dns, "evil\x1B[31m\n.pub.test"}}});
    // The words: GnuTLS's status, flags, its error (or alert) ending libcurl's
    // text, the last message in and the alert received.
    auto words = [](unsigned status, unsigned char flags, int ending, unsigned char message, unsigned char alert) {
        // An error code as its negation; an alert as 0x8000 and its number.
        const char bytes[] = {'\x80',
                              static_cast<char>(status >> 24),
                              static_cast<char>(status >> 16),
                              static_cast<char>(status >> 8),
                              static_cast<char>(status),
                              static_cast<char>(flags),
                              static_cast<char>(ending >> 8),
                              static_cast<char>(ending),
                              static_cast<char>(message + 1),
                              static_cast<char>(alert)};
        seed("certificate_names", std::string(bytes, sizeof bytes));
    };
    constexpr unsigned kInvalid = 1u << 1;
    words(0, 0x0F, 43, 11, 0);                                // GnuTLS could not read what a Certificate message held
    words(0, 0x4D, 43, 15, 0);                                // nor one it kept (TLS 1.3)
    words(0, 0x4C, 69, 15, 0);                                // nor verified them (TLS 1.3, an ASN.1 error)
    words(0, 0x4B, 43, 12, 0);                                // a key whose usage does not fit
    words(0, 0x0F, 43, 12, 0);                                // the same error, no certificate held
    words(kInvalid | (1u << 5), 0x07, 0, 0, 0);               // revoked, for another host
    words(kInvalid | (1u << 19), 0x0F, 0, 0, 0);              // must-staple, no answer
    words(kInvalid | (1u << 16) | (1u << 5), 0x07, 0, 0, 0);  // an authority's limit, another host, revoked
    words(kInvalid | (1u << 7) | (1u << 14), 0x2F, 0, 0, 0);  // no authority, another host, a long chain
    words(0, 0x0F, 0x8000 | 42, 0, 255);                      // an alert GnuTLS names, not asked
    words(0, 0x0F, 110, 0, 0);                                // a premature end
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds OUT-FOLDER\n", stderr);
        return 2;
    }
    out_root = argv[1];
    records();
    extract();
    url();
    page_links();
    pe();
    minisign();
    http_head();
    proxy();
    text();
    tracked_paths();
    tls_records();
    certificate_names();
    invoke_output();
    return 0;
}
