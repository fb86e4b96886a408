// Refused certificates in the program's own words, whichever TLS library
// refused them: what each library's verification result stands for, the
// names a certificate is for, and, on libcurl's GnuTLS build, the check of
// the peer's certificate that tells why libcurl refused it.

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "model/text.hpp"
#include "platform/dynlib.hpp"
#include "platform/http_tls.hpp"

namespace velkin::platform::http::detail {

namespace {

// GnuTLS's types and numbers, for a library that is only ever loaded by libcurl.
struct Datum {
    unsigned char* data;
    unsigned size;
};
struct TypedData {
    int type;
    unsigned char* data;
    unsigned size;
};
constexpr int kDer = 0;
constexpr int kKeyPurposeOid = 2;
constexpr char kTlsServerPurpose[] = "1.3.6.1.5.5.7.3.1";
constexpr char kCommonName[] = "2.5.4.3";
constexpr int kDnsName = 1, kIpAddress = 4;
constexpr int kNoMoreData = -56;
constexpr unsigned kRevoked = 1u << 5, kSignerNotFound = 1u << 6, kNotActivated = 1u << 9, kExpired = 1u << 10,
                   kSignatureFailure = 1u << 11, kUnexpectedOwner = 1u << 14, kPurposeMismatch = 1u << 18;

// GnuTLS's certificate functions, as libcurl's GnuTLS build has loaded it
// (every request loads that build first, so also on the OpenSSL one's hops).
struct GnutlsX509 {
    const Datum* (*peers)(void* session, unsigned* count) = nullptr;
    int (*verify_peers)(void* session, TypedData* data, unsigned elements, unsigned* status) = nullptr;
    int (*init)(void** certificate) = nullptr;
    void (*deinit)(void* certificate) = nullptr;
    int (*import)(void* certificate, const Datum* data, int format) = nullptr;
    unsigned (*check_issuer)(void* certificate, void* issuer) = nullptr;
    int (*alt_name)(void* certificate, unsigned index, void* name, std::size_t* size, unsigned* critical) = nullptr;
    int (*dn_by_oid)(void* certificate, const char* oid, unsigned index, unsigned raw, void* buffer,
                     std::size_t* size) = nullptr;
};

const GnutlsX509& x509() {
    static const GnutlsX509 g = [] {
        GnutlsX509 g;
        DynLib lib("libgnutls.so.30", /*only_if_loaded=*/true);
        if (!lib.bind("gnutls_certificate_get_peers", g.peers, "gnutls_certificate_verify_peers", g.verify_peers,
                      "gnutls_x509_crt_init", g.init, "gnutls_x509_crt_deinit", g.deinit, "gnutls_x509_crt_import",
                      g.import, "gnutls_x509_crt_check_issuer", g.check_issuer, "gnutls_x509_crt_get_subject_alt_name",
                      g.alt_name, "gnutls_x509_crt_get_dn_by_oid", g.dn_by_oid))
            g = {};
        return g;
    }();
    return g;
}

// A certificate read from its DER; empty when it does not read.
class Certificate {
public:
    explicit Certificate(const std::string& der) {
        const GnutlsX509& g = x509();
        if (!g.init || der.empty() || g.init(&handle_) < 0) return;
        Datum data{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())), static_cast<unsigned>(der.size())};
        if (g.import(handle_, &data, kDer) < 0) {
            g.deinit(handle_);
            handle_ = nullptr;
        }
    }
    ~Certificate() {
        if (handle_) x509().deinit(handle_);
    }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    void* get() const { return handle_; }

private:
    void* handle_ = nullptr;
};

// The names a certificate is for, as a host name is checked against them:
// its DNS names and IP addresses, else its common names. Each is escaped.
std::vector<std::string> names_of(const std::string& der) {
    std::vector<std::string> names;
    const Certificate certificate(der);
    if (!certificate.get()) return names;
    const GnutlsX509& g = x509();
    constexpr unsigned kMostEntries = 256;
    char buffer[1024];
    for (unsigned i = 0; i < kMostEntries; ++i) {
        std::size_t size = sizeof buffer;
        unsigned critical = 0;
        const int type = g.alt_name(certificate.get(), i, buffer, &size, &critical);
        if (type == kNoMoreData) break;
        if (type == kDnsName) {
            names.push_back(text::escape_controls(std::string_view(buffer, std::min(size, sizeof buffer))));
        } else if (type == kIpAddress && (size == 4 || size == 16)) {
            char shown[INET6_ADDRSTRLEN] = {};
            if (::inet_ntop(size == 4 ? AF_INET : AF_INET6, buffer, shown, sizeof shown)) names.emplace_back(shown);
        }
    }
    if (!names.empty()) return names;
    for (unsigned i = 0; i < kMostEntries; ++i) {
        std::size_t size = sizeof buffer;
        if (g.dn_by_oid(certificate.get(), kCommonName, i, 0, buffer, &size) < 0) break;
        names.push_back(text::escape_controls(std::string_view(buffer, std::min(size, sizeof buffer))));
    }
    return names;
}

// At most a few names, then how many more.
std::string shown_names(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 3;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
    return out;
}

}  // namespace

std::string certificate_refusal(const std::string& whose, CertificateFault fault, const std::string& certificate) {
    std::string why;
    switch (fault) {
        case CertificateFault::OtherHost: {
            why = "it is for another host";
            const auto names = names_of(certificate);
            if (!names.empty()) why += " (" + shown_names(names) + ")";
            break;
        }
        case CertificateFault::Expired: why = "it has expired"; break;
        case CertificateFault::NotYetValid: why = "it is not yet valid"; break;
        case CertificateFault::SelfSigned: why = "it is self-signed"; break;
        case CertificateFault::UnknownAuthority: why = "it is from an authority not in the system's list"; break;
        case CertificateFault::BadSignature:
            why = "its signature does not verify with the key of the authority it names";
            break;
        case CertificateFault::NotForServer: why = "it is not meant for a server"; break;
        case CertificateFault::Revoked: why = "it has been revoked"; break;
        case CertificateFault::Unknown: why = "its check failed"; break;
    }
    return whose + " was not accepted: " + why;
}

CertificateFault openssl_fault(long code) {
    switch (code) {
        case 2:   // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
        case 19:  // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: a root not in the list
        case 20:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
        case 21:  // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
            return CertificateFault::UnknownAuthority;
        case 18: return CertificateFault::SelfSigned;  // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
        case 4:                                        // X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE
        case 7:                                        // X509_V_ERR_CERT_SIGNATURE_FAILURE
            return CertificateFault::BadSignature;
        case 9: return CertificateFault::NotYetValid;    // X509_V_ERR_CERT_NOT_YET_VALID
        case 10: return CertificateFault::Expired;       // X509_V_ERR_CERT_HAS_EXPIRED
        case 23: return CertificateFault::Revoked;       // X509_V_ERR_CERT_REVOKED
        case 26: return CertificateFault::NotForServer;  // X509_V_ERR_INVALID_PURPOSE
        case 62: return CertificateFault::OtherHost;     // X509_V_ERR_HOSTNAME_MISMATCH
        default: return CertificateFault::Unknown;
    }
}

void GnutlsSeen::check(void* session) {
    const GnutlsX509& g = x509();
    unsigned count = 0;
    const Datum* peers = g.peers ? g.peers(session, &count) : nullptr;
    if (!peers || count == 0) return;  // not yet
    checked_session_ = session;
    checked = false;
    certificate.assign(reinterpret_cast<const char*>(peers[0].data), peers[0].size);
    // As OpenSSL checks it on the other build: meant for a TLS server.
    TypedData purpose{kKeyPurposeOid, reinterpret_cast<unsigned char*>(const_cast<char*>(kTlsServerPurpose)),
                      static_cast<unsigned>(std::strlen(kTlsServerPurpose))};
    unsigned found = 0;
    if (g.verify_peers(session, &purpose, 1, &found) < 0) return;
    const Certificate own(certificate);
    status = found;
    self_issued = own.get() && g.check_issuer(own.get(), own.get()) != 0;
    checked = true;
}

bool GnutlsSeen::not_for_server() const { return fault() == CertificateFault::NotForServer; }

CertificateFault GnutlsSeen::fault() const {
    // In the order OpenSSL's verification finds them, so that a certificate
    // with more than one fault is refused for the same one on either build.
    if (!checked) return CertificateFault::Unknown;
    if (status & kSignerNotFound) return self_issued ? CertificateFault::SelfSigned : CertificateFault::UnknownAuthority;
    if (status & kPurposeMismatch) return CertificateFault::NotForServer;
    if (status & kRevoked) return CertificateFault::Revoked;
    if (status & kSignatureFailure) return CertificateFault::BadSignature;
    if (status & kNotActivated) return CertificateFault::NotYetValid;
    if (status & kExpired) return CertificateFault::Expired;
    // Passed: libcurl refused it for its names.
    if (status == 0 || (status & kUnexpectedOwner)) return CertificateFault::OtherHost;
    return CertificateFault::Unknown;
}

}  // namespace velkin::platform::http::detail
