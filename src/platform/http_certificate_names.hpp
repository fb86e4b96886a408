#pragma once
// The names and uses a certificate is for, read from its DER by a reader of
// our own (every value a view into the bytes read, none read past them), and
// the rules our side holds a peer's certificate to on both of libcurl's
// builds: where GnuTLS, which checks it on one, and libcurl's OpenSSL build
// differ, the stricter of the two, so that one certificate has one outcome
// on every path.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::platform::http::detail {

// An entry of the subjectAltName extension, or the subject's common name.
struct CertificateName {
    enum class Kind { Dns, Ip, Uri, CommonName, Other };
    Kind kind = Kind::Other;
    std::string_view value;  // its bytes as the certificate holds them (an address's 4 or 16)
    bool text = true;        // a common name in a string type of bytes (not BMP or Universal)
};

struct CertificateView {
    std::vector<CertificateName> alt_names;      // in the extension's order
    std::vector<CertificateName> common_names;   // the subject's, in order
    bool has_key_purposes = false;               // an extended key usage extension
    bool server_purpose = false;                 // which names TLS servers (serverAuth)
    std::optional<unsigned char> key_usage;      // the first byte of its bits
    std::optional<unsigned char> netscape_type;  // the first byte of Netscape's certificate type
    bool must_staple = false;  // its TLS features ask for a stapled OCSP answer (status_request)
};

// The certificate `der` as read, or nullopt where it is not one: a
// certificate's outline, with its subject and any extensions it names.
std::optional<CertificateView> read_certificate(std::string_view der);

// A TLS server's peer certificate holds at most this many certificates (the
// peer's own and those it sends to lead to an authority): GnuTLS checks no
// more, and libcurl's OpenSSL build is held to the same here.
inline constexpr std::size_t kLongestChain = 16;

// Whether the certificate's key may serve a TLS server: an extended key
// usage names serverAuth (anyExtendedKeyUsage is not enough, as OpenSSL has
// it; Netscape's and Microsoft's server gated crypto are not, as GnuTLS has
// it), a key usage signs (GnuTLS fails a handshake whose key signs without
// it, OpenSSL lets one through), and a Netscape certificate type names an
// SSL server; each where the certificate has one.
bool meant_for_server(const CertificateView& certificate);

// The host check, `host` as a URL has it (lower-case, an IPv6 address
// without brackets): an address against the subjectAltName's addresses
// alone; a name against its DNS names up to its first entry of 256 bytes or
// more (GnuTLS reads none past it; one that long matches nothing), or, where
// it has neither DNS names, addresses nor URIs, against the one common name
// of a subject that has exactly one. A name matches exactly (ASCII case aside),
// or as a wildcard: "*." and at least two labels, the "*" standing for the
// host's first label.
struct HostMatch {
    bool matches = false;
    std::vector<CertificateName> names;  // those the host was checked against
};
HostMatch match_host(const CertificateView& certificate, std::string_view host);

// "it is for another host (NAMES)", at most three of `names` and how many
// more, each escaped and a long one shortened visibly; "it names no host it
// can be checked against" for none.
std::string other_host_reason(const std::vector<CertificateName>& names);

}  // namespace velkin::platform::http::detail
