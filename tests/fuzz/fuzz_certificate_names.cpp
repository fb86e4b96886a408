// The names and uses of a certificate, read from any bytes as its DER, and
// the host check and refusal words made of them. The input's first byte
// picks the host asked for (a name, a name under a wildcard's reach, an IPv4
// and an IPv6 address); the rest is the DER. A first byte of 0x80 or more
// picks the words instead (check_words): the GnuTLS build's reading of what
// its session found, and libcurl's connect error on it.
//
// Every value read is a view into the input (none reaches past it); a host
// matches only a name of the certificate that is that host, or a wildcard
// that stands for its first label's start, or the same address; the names
// the host was checked against are the certificate's own, of the host's
// kind, the common name only where nothing else names a host; and the words for another host's certificate are one line of
// well-formed UTF-8 with nothing to escape, naming at most three of them
// and counting the rest right.

#include <arpa/inet.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/text.hpp"
#include "platform/http_certificate_names.hpp"
#include "platform/http_tls.hpp"

using namespace velkin::platform::http::detail;
using Fault = CertificateFault;

namespace {

constexpr std::string_view kHosts[] = {"pub.test", "www.pub.test", "127.0.0.1", "::1"};

[[noreturn]] void broken(const char* what, const std::string& text, const std::uint8_t* data, std::size_t size) {
    std::fprintf(stderr, "%s\n  text: %s\n  input:", what, text.c_str());
    for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
    std::fputc('\n', stderr);
    std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.size() <= whole.size() &&
           part.data() - whole.data() <= static_cast<std::ptrdiff_t>(whole.size() - part.size());
}

// The rule written apart: the name as the host (ASCII case aside), or "*",
// the end of the host's first label (the "*" standing for at least one
// character) and the rest of the host, which holds a dot.
bool may_match(std::string_view name, std::string_view host) {
    if (velkin::text::iequals_ascii(name, host)) return true;
    if (name.size() < 2 || name[0] != '*' || name.size() > host.size()) return false;
    const std::string_view tail = host.substr(host.size() - (name.size() - 1));
    const std::size_t first_dot = host.find('.');
    return velkin::text::iequals_ascii(name.substr(1), tail) && first_dot != std::string_view::npos &&
           host.size() - tail.size() <= first_dot && host.find('.', first_dot + 1) != std::string_view::npos;
}

// Well-formed UTF-8 with no character the escape writes out.
bool plain_text(std::string_view text) { return velkin::text::escape_controls(text) == text; }

// Every fault, in the order both builds find them: GnuTLS's reading of the
// certificates, the chain's length, then OpenSSL's verification as it goes
// (the authority, the uses, an authority's limits, the signature, the
// times), the names, and last the stapled answer OpenSSL's build looks at
// once the rest passed. Unknown stands for a failure neither names.
constexpr Fault kOrder[] = {Fault::Unreadable,   Fault::ChainTooLong,   Fault::SelfSigned,   Fault::UnknownAuthority,
                            Fault::NotForServer, Fault::AuthorityLimit, Fault::BadSignature, Fault::NotYetValid,
                            Fault::Expired,      Fault::Unknown,        Fault::OtherHost,    Fault::StatusInvalid,
                            Fault::Revoked,      Fault::StatusOutdated, Fault::StatusMissing};

// GnuTLS's verification status bits, each with the fault it stands for
// (the names' own bit with the names); Unknown for those no fault names.
struct StatusBit {
    unsigned bit;
    Fault fault;
};
constexpr StatusBit kBits[] = {
    {1u << 1, Fault::Unknown},        {1u << 5, Fault::Revoked},         {1u << 6, Fault::UnknownAuthority},
    {1u << 7, Fault::Unknown},        {1u << 8, Fault::Unknown},         {1u << 9, Fault::NotYetValid},
    {1u << 10, Fault::Expired},       {1u << 11, Fault::BadSignature},   {1u << 12, Fault::StatusOutdated},
    {1u << 14, Fault::OtherHost},     {1u << 16, Fault::AuthorityLimit}, {1u << 18, Fault::NotForServer},
    {1u << 19, Fault::StatusMissing}, {1u << 20, Fault::StatusInvalid},  {1u << 21, Fault::Unknown},
};

std::size_t rank(Fault f) {
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
        if (kOrder[i] == f) return i;
    return std::size(kOrder);
}

// GnuTLS, as libcurl's GnuTLS build loads it, for its texts.
const char* (*gnutls_error_text)(int) = nullptr;
const char* (*gnutls_alert_text)(int) = nullptr;
void load_gnutls() {
    if (gnutls_error_text) return;
    void* lib = dlopen("libgnutls.so.30", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        std::fprintf(stderr, "libgnutls.so.30 does not load: %s\n", dlerror());
        std::abort();
    }
    gnutls_error_text = reinterpret_cast<const char* (*)(int)>(dlsym(lib, "gnutls_strerror"));
    gnutls_alert_text = reinterpret_cast<const char* (*)(int)>(dlsym(lib, "gnutls_alert_get_name"));
    if (!gnutls_error_text || !gnutls_alert_text) std::abort();
}

// Input: GnuTLS's verification status (4 bytes), flags (below), GnuTLS's
// error code (2 bytes, less than 512) or (top bit) alert ending libcurl's
// text, the last handshake message in, the alert the session received.
void check_words(const std::uint8_t* data, std::size_t size) {
    load_gnutls();
    std::uint8_t in[9] = {};
    for (std::size_t i = 1; i < size && i <= sizeof in; ++i) in[i - 1] = data[i];
    GnutlsSeen seen;
    seen.host = "h";
    seen.status = (unsigned{in[0]} << 24) | (unsigned{in[1]} << 16) | (unsigned{in[2]} << 8) | in[3];
    const unsigned flags = in[4];
    seen.checked = flags & 1;
    seen.readable = flags & 2;
    seen.for_server = flags & 4;
    seen.host_matches = flags & 8;
    seen.self_issued = flags & 16;
    seen.chain = flags & 32 ? kLongestChain + 1 : 2;
    if (flags & 64) seen.certificate = "x";  // held, though it reads as nothing here
    seen.message_in = in[7] % 24 - 1;
    seen.alert = in[8] == 255 ? -1 : in[8] % 8 == 0 ? 0 : in[8];
    const std::string shown = "status " + std::to_string(seen.status) + ", flags " + std::to_string(flags);

    // The fault told is the first, in both builds' order, of those present;
    // with none, one refused anyway was refused for its names.
    std::vector<Fault> present;
    constexpr unsigned kInvalid = 1u << 1;  // GnuTLS's mark of any failure: alone, one no fault names
    if (!seen.readable) {
        present.push_back(Fault::Unreadable);
    } else if (!seen.checked) {
        present.push_back(Fault::Unknown);
    } else {
        if (seen.chain > kLongestChain) present.push_back(Fault::ChainTooLong);
        if (!seen.for_server) present.push_back(Fault::NotForServer);
        if (!seen.host_matches) present.push_back(Fault::OtherHost);
        unsigned known = 0;
        for (const StatusBit& b : kBits) {
            known |= b.bit;
            if ((seen.status & b.bit) && b.bit != kInvalid)
                present.push_back(b.fault == Fault::UnknownAuthority && seen.self_issued ? Fault::SelfSigned : b.fault);
        }
        if ((seen.status & ~known) || seen.status == kInvalid) present.push_back(Fault::Unknown);
    }
    Fault want = Fault::OtherHost;
    if (!present.empty())
        want = *std::min_element(present.begin(), present.end(), [](Fault a, Fault b) { return rank(a) < rank(b); });
    const Fault told = seen.fault();
    if (told != want) broken("a fault told out of both builds' order", shown, data, size);
    const bool refused = !seen.readable || (seen.checked && !present.empty());
    if (seen.refused_here().has_value() != refused || (refused && *seen.refused_here() != told))
        broken("a refusal here other than for the faults present", shown, data, size);
    // Each OpenSSL verification result stands for a fault of the same order.
    for (long code = 0; code < 100; ++code)
        if (rank(openssl_fault(code)) == std::size(kOrder)) broken("an OpenSSL result of no fault", shown, data, size);

    // One wording per fault; the GnuTLS build's words only ever the program's own.
    std::vector<std::string> words;
    for (Fault f : kOrder) {
        words.push_back(certificate_refusal("the certificate of h", f, {}, "h"));
        if (!plain_text(words.back())) broken("refusal words with characters to escape", words.back(), data, size);
        if (std::count(words.begin(), words.end(), words.back()) > 1)
            broken("two faults in one wording", words.back(), data, size);
    }
    const char* ending =
        in[5] & 0x80 ? gnutls_alert_text(in[6]) : gnutls_error_text(-((((in[5] & 0x7F) << 8) | in[6]) % 512));
    const std::string text = std::string("libcurl's own words: ") + (ending ? ending : "?");
    const auto said = gnutls_failure(text, "h", seen);
    if (!said) return;
    bool known = said->starts_with("h ended the TLS connection with an alert of its own: ");
    for (HandshakeBreak how :
         {HandshakeBreak::NotTls, HandshakeBreak::Cut, HandshakeBreak::Closed, HandshakeBreak::Refused})
        known = known || *said == handshake_break_text("h", how);
    if (said->starts_with("the certificate of h") && *said != words[rank(told)] &&
        *said != words[rank(Fault::Unreadable)])
        broken("a refusal for another fault than the one found", *said, data, size);
    for (const std::string& w : words) known = known || *said == w;
    if (!known || said->find("libcurl") != std::string::npos)
        broken("words that are not the program's own", *said, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] >= 0x80) {
        check_words(data, size);
        return 0;
    }
    const std::string_view host = kHosts[data[0] % std::size(kHosts)];
    const bool address = host.find_first_not_of("0123456789.:") == std::string_view::npos;
    unsigned char bytes[16] = {};
    const bool v6 = host.find(':') != std::string_view::npos;
    if (address) ::inet_pton(v6 ? AF_INET6 : AF_INET, std::string(host).c_str(), bytes);
    const std::string_view wanted(reinterpret_cast<const char*>(bytes), v6 ? 16 : 4);
    const std::string_view der(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto read = read_certificate(der);
    const std::string refusal =
        certificate_refusal("the certificate of h", CertificateFault::OtherHost, std::string(der), std::string(host));
    if (!plain_text(refusal)) broken("refusal words with characters to escape", refusal, data, size);
    if (!read) {
        if (refusal != "the certificate of h was not accepted: it is for another host")
            broken("a certificate that does not read, named for its names", refusal, data, size);
        return 0;
    }
    for (const auto* list : {&read->alt_names, &read->common_names})
        for (const CertificateName& name : *list)
            if (!inside(name.value, der)) broken("a value read from outside the input", refusal, data, size);
    (void)meant_for_server(*read);

    const HostMatch match = match_host(*read, host);
    bool seen_match = false;
    for (const CertificateName& name : match.names) {
        const bool own = [&] {
            for (const auto* list : {&read->alt_names, &read->common_names})
                for (const CertificateName& n : *list)
                    if (n.value.data() == name.value.data() && n.value.size() == name.value.size()) return true;
            return false;
        }();
        if (!own) broken("a name checked that the certificate does not hold", refusal, data, size);
        if (address != (name.kind == CertificateName::Kind::Ip))
            broken("a name of another kind than the host checked", refusal, data, size);
        seen_match = seen_match || (address ? name.value == wanted : may_match(name.value, host));
    }
    // The subject's common name stands in only for a certificate whose
    // subjectAltName names no host (no DNS name, address or URI), and only
    // where it is the one common name.
    bool alt_names_hosts = false;
    for (const CertificateName& n : read->alt_names)
        alt_names_hosts = alt_names_hosts || n.kind == CertificateName::Kind::Dns ||
                          n.kind == CertificateName::Kind::Ip || n.kind == CertificateName::Kind::Uri;
    for (const CertificateName& name : match.names)
        if (name.kind == CertificateName::Kind::CommonName && (alt_names_hosts || read->common_names.size() != 1))
            broken("a common name checked where the certificate names its hosts otherwise", refusal, data, size);
    if (match.matches && !seen_match)
        broken("a host matched by none of the names it was checked against", refusal, data, size);

    const std::string words = other_host_reason(match.names);
    if (refusal != "the certificate of h was not accepted: " + words)
        broken("refusal words other than the names' own", refusal, data, size);
    if (match.names.empty()) {
        if (words != "it names no host it can be checked against") broken("no names, other words", words, data, size);
    } else {
        const std::size_t more = match.names.size() > 3 ? match.names.size() - 3 : 0;
        const std::string end = more ? " and " + std::to_string(more) + " more)" : ")";
        if (!words.starts_with("it is for another host (") || !words.ends_with(end))
            broken("names counted wrong", words, data, size);
    }
    return 0;
}
