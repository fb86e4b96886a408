#include "platform/http_certificate_names.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include "model/text.hpp"

namespace velkin::platform::http::detail {

namespace {

// One DER element after another, each read only where its whole length
// lies inside what is left.
class Der {
public:
    explicit Der(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool empty() const { return at_ == end_; }

    // The next element's tag (low tag numbers only) and contents.
    bool next(unsigned char& tag, std::string_view& contents) {
        if (end_ - at_ < 2) return false;
        tag = static_cast<unsigned char>(at_[0]);
        if ((tag & 0x1F) == 0x1F) return false;
        std::size_t length = static_cast<unsigned char>(at_[1]);
        const char* value = at_ + 2;
        if (length & 0x80) {
            const std::size_t bytes = length & 0x7F;
            if (bytes == 0 || bytes > 4 || static_cast<std::size_t>(end_ - value) < bytes) return false;
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<unsigned char>(value[i]);
            value += bytes;
        }
        if (static_cast<std::size_t>(end_ - value) < length) return false;
        contents = std::string_view(value, length);
        at_ = value + length;
        return true;
    }

    // The next element's contents where its tag is `tag`.
    bool expect(unsigned char tag, std::string_view& contents) {
        unsigned char got = 0;
        return next(got, contents) && got == tag;
    }

    // Passes over the next element where its tag is `tag`; false, and
    // nothing read, where it is another.
    bool skip_if(unsigned char tag) {
        if (empty() || static_cast<unsigned char>(*at_) != tag) return false;
        std::string_view ignored;
        return next(tag, ignored);
    }

private:
    const char* at_;
    const char* end_;
};

constexpr unsigned char kSequence = 0x30, kSet = 0x31, kOid = 0x06, kBoolean = 0x01, kOctets = 0x04, kBits = 0x03;
constexpr std::string_view kCommonNameOid("\x55\x04\x03", 3);
constexpr std::string_view kAltNamesOid("\x55\x1D\x11", 3);
constexpr std::string_view kKeyUsageOid("\x55\x1D\x0F", 3);
constexpr std::string_view kKeyPurposesOid("\x55\x1D\x25", 3);
constexpr std::string_view kNetscapeTypeOid("\x60\x86\x48\x01\x86\xF8\x42\x01\x01", 9);
constexpr std::string_view kServerPurposeOid("\x2B\x06\x01\x05\x05\x07\x03\x01", 8);
constexpr std::string_view kTlsFeaturesOid("\x2B\x06\x01\x05\x05\x07\x01\x18", 8);

// The subject's common names: a SEQUENCE OF SET OF (type, value).
bool read_subject(std::string_view subject, CertificateView& out) {
    Der names(subject);
    while (!names.empty()) {
        std::string_view set;
        if (!names.expect(kSet, set)) return false;
        for (Der attributes(set); !attributes.empty();) {
            std::string_view attribute, type, value;
            unsigned char tag = 0;
            if (!attributes.expect(kSequence, attribute)) return false;
            Der parts(attribute);
            if (!parts.expect(kOid, type) || !parts.next(tag, value)) return false;
            if (type != kCommonNameOid) continue;
            // UTF8String, PrintableString, T61String, IA5String, VisibleString: bytes as text.
            const bool text = tag == 0x0C || tag == 0x13 || tag == 0x14 || tag == 0x16 || tag == 0x1A;
            out.common_names.push_back({CertificateName::Kind::CommonName, value, text});
        }
    }
    return true;
}

// The first byte of a BIT STRING's bits (0 for none).
bool read_first_bits(std::string_view value, std::optional<unsigned char>& out) {
    std::string_view bits;
    Der der(value);
    if (!der.expect(kBits, bits) || !der.empty() || bits.empty()) return false;
    out = bits.size() > 1 ? static_cast<unsigned char>(bits[1]) : 0;
    return true;
}

bool read_alt_names(std::string_view value, CertificateView& out) {
    std::string_view list;
    Der der(value);
    if (!der.expect(kSequence, list) || !der.empty()) return false;
    for (Der names(list); !names.empty();) {
        unsigned char tag = 0;
        std::string_view name;
        if (!names.next(tag, name)) return false;
        const auto kind = tag == 0x82   ? CertificateName::Kind::Dns
                          : tag == 0x87 ? CertificateName::Kind::Ip
                          : tag == 0x86 ? CertificateName::Kind::Uri
                                        : CertificateName::Kind::Other;
        out.alt_names.push_back({kind, name});
    }
    return true;
}

bool read_key_purposes(std::string_view value, CertificateView& out) {
    std::string_view list;
    Der der(value);
    if (!der.expect(kSequence, list) || !der.empty()) return false;
    out.has_key_purposes = true;
    for (Der purposes(list); !purposes.empty();) {
        std::string_view oid;
        if (!purposes.expect(kOid, oid)) return false;
        if (oid == kServerPurposeOid) out.server_purpose = true;
    }
    return true;
}

// TLS features: a SEQUENCE OF INTEGER, status_request (5) among them or
// not; each read as GnuTLS reads it, at most four bytes' worth.
bool read_tls_features(std::string_view value, CertificateView& out) {
    constexpr unsigned kStatusRequest = 5;
    std::string_view list;
    Der der(value);
    if (!der.expect(kSequence, list) || !der.empty()) return false;
    for (Der features(list); !features.empty();) {
        std::string_view feature;
        if (!features.expect(0x02, feature) || feature.empty() || feature.size() > 4) return false;
        unsigned number = 0;
        for (char c : feature) number = (number << 8) | static_cast<unsigned char>(c);
        if (number == kStatusRequest) out.must_staple = true;
    }
    return true;
}

// Each extension at most once, as X.509 has it; one that is there twice
// leaves the certificate unread.
bool read_extensions(std::string_view extensions, CertificateView& out) {
    std::string_view list;
    Der outer(extensions);
    if (!outer.expect(kSequence, list) || !outer.empty()) return false;
    bool alt_names = false, key_usage = false, tls_features = false;
    for (Der each(list); !each.empty();) {
        std::string_view extension, oid, value;
        if (!each.expect(kSequence, extension)) return false;
        Der parts(extension);
        if (!parts.expect(kOid, oid)) return false;
        parts.skip_if(kBoolean);  // critical
        if (!parts.expect(kOctets, value) || !parts.empty()) return false;
        bool ok = true;
        if (oid == kAltNamesOid) {
            ok = !alt_names && read_alt_names(value, out);
            alt_names = true;
        } else if (oid == kKeyPurposesOid) {
            ok = !out.has_key_purposes && read_key_purposes(value, out);
        } else if (oid == kKeyUsageOid) {
            ok = !key_usage && read_first_bits(value, out.key_usage);
            key_usage = true;
        } else if (oid == kTlsFeaturesOid) {
            ok = !tls_features && read_tls_features(value, out);
            tls_features = true;
        } else if (oid == kNetscapeTypeOid) {
            ok = !out.netscape_type && read_first_bits(value, out.netscape_type);
        }
        if (!ok) return false;
    }
    return true;
}

// A name of the certificate against a host name, by the rule of both
// checks: GnuTLS compares only printable names; libcurl's OpenSSL build takes
// "*" only as a whole first label with two dots after it.
bool name_matches(std::string_view pattern, std::string_view host) {
    if (pattern.empty() || !std::all_of(pattern.begin(), pattern.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return false;
    if (!pattern.starts_with("*.")) return text::iequals_ascii(pattern, host);
    const std::size_t host_dot = host.find('.');
    return pattern.find('.', 2) != std::string_view::npos && host_dot != std::string_view::npos && host_dot > 0 &&
           text::iequals_ascii(host.substr(host_dot), pattern.substr(1));
}

// GnuTLS reads a subjectAltName entry or a common name of up to 255 bytes;
// a longer one ends its reading of the extension.
constexpr std::size_t kLongestRead = 255;

// The first 60 bytes or so of a name longer than any host name, whole
// characters, then its length.
std::string shown_name(const CertificateName& name) {
    if (name.kind == CertificateName::Kind::Ip) {
        char shown[INET6_ADDRSTRLEN] = {};
        const int family = name.value.size() == 4 ? AF_INET : AF_INET6;
        return ::inet_ntop(family, name.value.data(), shown, sizeof shown) ? shown : text::escape_controls(name.value);
    }
    constexpr std::size_t kLongestShown = 253, kShortened = 60;
    if (name.value.size() <= kLongestShown) return text::escape_controls(name.value);
    std::size_t cut = kShortened;
    while (cut > 0 && (static_cast<unsigned char>(name.value[cut]) & 0xC0) == 0x80) --cut;
    return text::escape_controls(name.value.substr(0, cut)) + "… (" + std::to_string(name.value.size()) + " bytes)";
}

}  // namespace

std::optional<CertificateView> read_certificate(std::string_view der) {
    std::string_view certificate, tbs, subject, extensions;
    Der whole(der);
    if (!whole.expect(kSequence, certificate) || !whole.empty()) return std::nullopt;
    if (!Der(certificate).expect(kSequence, tbs)) return std::nullopt;
    Der fields(tbs);
    fields.skip_if(0xA0);  // version
    std::string_view serial, skipped;
    if (!fields.expect(0x02, serial) || !fields.expect(kSequence, skipped) || !fields.expect(kSequence, skipped) ||
        !fields.expect(kSequence, skipped) || !fields.expect(kSequence, subject) || !fields.expect(kSequence, skipped))
        return std::nullopt;  // serial, signature, issuer, validity, subject, key
    CertificateView out;
    if (!read_subject(subject, out)) return std::nullopt;
    fields.skip_if(0x81);  // the issuer's and the subject's unique ids
    fields.skip_if(0x82);
    if (fields.empty()) return out;
    if (!fields.expect(0xA3, extensions) || !fields.empty() || !read_extensions(extensions, out)) return std::nullopt;
    return out;
}

bool meant_for_server(const CertificateView& certificate) {
    constexpr unsigned char kSigns = 0x80, kSslServer = 0x40;
    if (certificate.has_key_purposes && !certificate.server_purpose) return false;
    if (certificate.key_usage && !(*certificate.key_usage & kSigns)) return false;
    return !certificate.netscape_type || (*certificate.netscape_type & kSslServer);
}

HostMatch match_host(const CertificateView& certificate, std::string_view host) {
    HostMatch out;
    const std::string zero_ended(host);
    unsigned char address[16];
    const bool v4 = ::inet_pton(AF_INET, zero_ended.c_str(), address) == 1;
    if (v4 || (host.find(':') != std::string_view::npos && ::inet_pton(AF_INET6, zero_ended.c_str(), address) == 1)) {
        const std::string_view wanted(reinterpret_cast<const char*>(address), v4 ? 4 : 16);
        for (const CertificateName& name : certificate.alt_names) {
            if (name.kind != CertificateName::Kind::Ip || (name.value.size() != 4 && name.value.size() != 16)) continue;
            out.names.push_back(name);
            out.matches = out.matches || name.value == wanted;
        }
        return out;
    }
    // A URI names its service's host too: where the certificate holds one,
    // its common name is no longer what it is for (both libraries would
    // still read it there; the stricter answer holds on every path).
    const bool names_hosts = std::any_of(certificate.alt_names.begin(), certificate.alt_names.end(), [](const auto& n) {
        return n.kind == CertificateName::Kind::Dns || n.kind == CertificateName::Kind::Ip ||
               n.kind == CertificateName::Kind::Uri;
    });
    if (names_hosts) {
        for (const CertificateName& name : certificate.alt_names) {
            if (name.kind == CertificateName::Kind::Dns) {
                out.names.push_back(name);
                out.matches = out.matches || (name.value.size() <= kLongestRead && name_matches(name.value, host));
            }
            if (name.value.size() > kLongestRead) break;
        }
        return out;
    }
    if (certificate.common_names.size() != 1) return out;
    const CertificateName& name = certificate.common_names.front();
    out.names.push_back(name);
    out.matches = name.text && name.value.size() <= kLongestRead && name_matches(name.value, host);
    return out;
}

std::string other_host_reason(const std::vector<CertificateName>& names) {
    if (names.empty()) return "it names no host it can be checked against";
    constexpr std::size_t kShown = 3;
    std::string out = "it is for another host (";
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + shown_name(names[i]);
    if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
    return out + ")";
}

}  // namespace velkin::platform::http::detail
