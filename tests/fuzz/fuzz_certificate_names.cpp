// The names and uses of a certificate, read from any bytes as its DER, and
// the host check and refusal words made of them. The input's first byte
// picks the host asked for (a name, a name under a wildcard's reach, an IPv4
// and an IPv6 address); the rest is the DER.
//
// Every value read is a view into the input (none reaches past it); a host
// matches only a name of the certificate that is that host, or a wildcard
// that stands for its first label's start, or the same address; the names
// the host was checked against are the certificate's own, of the host's
// kind, the common name only where nothing else names a host; and the words for another host's certificate are one line of
// well-formed UTF-8 with nothing to escape, naming at most three of them
// and counting the rest right.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/text.hpp"
#include "platform/http_certificate_names.hpp"
#include "platform/http_tls.hpp"

using namespace velkin::platform::http::detail;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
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
