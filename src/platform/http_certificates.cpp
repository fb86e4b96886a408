// Refused certificates in the program's own words, whichever TLS library
// refused them: what each library's verification result stands for, the
// names a certificate's host was checked against, and the checks of the
// peer's certificate on each of libcurl's builds that hold it to one set of
// rules and tell why it was refused (its stapled OCSP answer on the OpenSSL
// build: http_certificate_status.cpp). Where the two differ, the stricter
// holds: on the OpenSSL build GnuTLS also reads each certificate sent and
// verifies the chain as sent, as it does on its own build.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dynlib.hpp"
#include "platform/http_certificate_names.hpp"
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
constexpr unsigned kRevoked = 1u << 5, kSignerNotFound = 1u << 6, kNotActivated = 1u << 9, kExpired = 1u << 10,
                   kSignatureFailure = 1u << 11, kRevocationSuperseded = 1u << 12, kUnexpectedOwner = 1u << 14,
                   kSignerConstraints = 1u << 16, kPurposeMismatch = 1u << 18, kMissingOcspStatus = 1u << 19,
                   kInvalidOcspStatus = 1u << 20;
constexpr unsigned kInvalid = 1u << 1;  // with any other
// What GnuTLS finds of a stapled OCSP answer, or of its absence.
constexpr unsigned kStapledFaults = kInvalidOcspStatus | kRevoked | kRevocationSuperseded | kMissingOcspStatus;

// GnuTLS's certificate functions, as libcurl's GnuTLS build has loaded it
// (every request loads that build first, so also on the OpenSSL one's hops).
struct GnutlsX509 {
    const Datum* (*peers)(void* session, unsigned* count) = nullptr;
    int (*verify_peers)(void* session, TypedData* data, unsigned elements, unsigned* status) = nullptr;
    int (*init)(void** certificate) = nullptr;
    void (*deinit)(void* certificate) = nullptr;
    int (*import)(void* certificate, const Datum* data, int format) = nullptr;
    unsigned (*check_issuer)(void* certificate, void* issuer) = nullptr;
    // The system's list of authorities, and a chain verified against it.
    int (*list_init)(void** list, unsigned size) = nullptr;
    void (*list_deinit)(void* list, unsigned all) = nullptr;
    int (*list_add_system)(void* list, unsigned flags, unsigned verify_flags) = nullptr;
    int (*list_verify)(void* list, void** chain, unsigned size, TypedData* data, unsigned elements, unsigned flags,
                       unsigned* status, void* output) = nullptr;
};

const GnutlsX509& x509() {
    static const GnutlsX509 g = [] {
        GnutlsX509 g;
        DynLib lib("libgnutls.so.30", /*only_if_loaded=*/true);
        if (!lib.bind("gnutls_certificate_get_peers", g.peers, "gnutls_certificate_verify_peers", g.verify_peers,
                      "gnutls_x509_crt_init", g.init, "gnutls_x509_crt_deinit", g.deinit, "gnutls_x509_crt_import",
                      g.import, "gnutls_x509_crt_check_issuer", g.check_issuer, "gnutls_x509_trust_list_init",
                      g.list_init, "gnutls_x509_trust_list_deinit", g.list_deinit,
                      "gnutls_x509_trust_list_add_system_trust", g.list_add_system,
                      "gnutls_x509_trust_list_verify_crt2", g.list_verify))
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

// As OpenSSL checks it on the other build: meant for a TLS server.
TypedData server_purpose() {
    return {kKeyPurposeOid, reinterpret_cast<unsigned char*>(const_cast<char*>(kTlsServerPurpose)),
            static_cast<unsigned>(std::strlen(kTlsServerPurpose))};
}

// The fault a GnuTLS verification `status` of a certificate that passed
// our own checks stands for, in the order OpenSSL's verification and ours
// find them (a stapled answer last: OpenSSL's build looks at it once all
// else passed); nullopt for none.
std::optional<CertificateFault> status_fault(unsigned status, bool self_issued) {
    if (status & kSignerNotFound) return self_issued ? CertificateFault::SelfSigned : CertificateFault::UnknownAuthority;
    if (status & kPurposeMismatch) return CertificateFault::NotForServer;
    if (status & kSignerConstraints) return CertificateFault::AuthorityLimit;
    if (status & kSignatureFailure) return CertificateFault::BadSignature;
    if (status & kNotActivated) return CertificateFault::NotYetValid;
    if (status & kExpired) return CertificateFault::Expired;
    // A failure no fault names (an issuer that is no authority, an insecure
    // algorithm) before the names, as OpenSSL's verification ends before them.
    constexpr unsigned kNamed = kInvalid | kSignerNotFound | kPurposeMismatch | kSignerConstraints |
                                kSignatureFailure | kNotActivated | kExpired | kUnexpectedOwner | kStapledFaults;
    if ((status & ~kNamed) || status == kInvalid) return CertificateFault::Unknown;
    if (status & kUnexpectedOwner) return CertificateFault::OtherHost;
    if (status & kInvalidOcspStatus) return CertificateFault::StatusInvalid;
    if (status & kRevoked) return CertificateFault::Revoked;
    if (status & kRevocationSuperseded) return CertificateFault::StatusOutdated;
    if (status & kMissingOcspStatus) return CertificateFault::StatusMissing;
    return std::nullopt;
}

}  // namespace

std::string certificate_refusal(const std::string& whose, CertificateFault fault, const std::string& certificate,
                                const std::string& host) {
    std::string why;
    switch (fault) {
        case CertificateFault::OtherHost: {
            // One whose bytes are not known, or do not read, names nothing here.
            const auto read = read_certificate(certificate);
            why = read ? other_host_reason(match_host(*read, host).names) : "it is for another host";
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
        case CertificateFault::ChainTooLong:
            why = "its chain is longer than " + std::to_string(kLongestChain) + " certificates";
            break;
        case CertificateFault::Unknown: why = "its check failed"; break;
        case CertificateFault::Unreadable: why = "it does not read as a certificate"; break;
        case CertificateFault::AuthorityLimit: why = "its chain breaks a limit set by an authority in it"; break;
        case CertificateFault::StatusMissing:
            why = "it requires a stapled revocation answer that the server did not send";
            break;
        case CertificateFault::StatusInvalid: why = "the revocation answer stapled to it is not valid"; break;
        case CertificateFault::StatusOutdated: why = "the revocation answer stapled to it is out of date"; break;
    }
    return whose + " was not accepted: " + why;
}

std::string openssl_der(int (*to_der)(void*, unsigned char**), void* certificate) {
    const int size = certificate ? to_der(certificate, nullptr) : 0;
    if (size <= 0) return {};
    std::string der(static_cast<std::size_t>(size), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    return to_der(certificate, &out) == size ? der : std::string();
}

CertificateFault openssl_fault(long code) {
    switch (code) {
        case 2:   // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
        case 19:  // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: a root not in the list
        case 20:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
        case 21:  // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
            return CertificateFault::UnknownAuthority;
        case 22: return CertificateFault::ChainTooLong;  // X509_V_ERR_CERT_CHAIN_TOO_LONG
        case 18: return CertificateFault::SelfSigned;  // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
        case 4:                                        // X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE
        case 7:                                        // X509_V_ERR_CERT_SIGNATURE_FAILURE
            return CertificateFault::BadSignature;
        case 9: return CertificateFault::NotYetValid;    // X509_V_ERR_CERT_NOT_YET_VALID
        case 10: return CertificateFault::Expired;       // X509_V_ERR_CERT_HAS_EXPIRED
        case 23: return CertificateFault::Revoked;       // X509_V_ERR_CERT_REVOKED
        case 25:  // X509_V_ERR_PATH_LENGTH_EXCEEDED
        case 32:  // X509_V_ERR_KEYUSAGE_NO_CERTSIGN
        case 47:  // X509_V_ERR_PERMITTED_VIOLATION
        case 48:  // X509_V_ERR_EXCLUDED_VIOLATION
            return CertificateFault::AuthorityLimit;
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
    status = 0;
    certificate.assign(reinterpret_cast<const char*>(peers[0].data), peers[0].size);
    chain = count;
    // One that does not read here is for no host, and says nothing of its uses.
    const auto read = read_certificate(certificate);
    for_server = !read || meant_for_server(*read);
    host_matches = read && match_host(*read, host).matches;
    // In TLS 1.3 GnuTLS reads the certificates only as it verifies them:
    // those it cannot read fail the handshake then.
    readable = read.has_value();
    for (unsigned i = 0; readable && i < count; ++i)
        readable = Certificate(std::string(reinterpret_cast<const char*>(peers[i].data), peers[i].size)).get();
    if (chain > kLongestChain) {  // GnuTLS verifies none of them
        checked = true;
        return;
    }
    TypedData purpose = server_purpose();
    unsigned found = 0;
    if (g.verify_peers(session, &purpose, 1, &found) < 0) return;
    const Certificate own(certificate);
    status = found;
    self_issued = own.get() && g.check_issuer(own.get(), own.get()) != 0;
    checked = true;
}

std::optional<CertificateFault> GnutlsSeen::refused_here() const {
    if (readable && (!checked || (status == 0 && !chain_too_long() && for_server && host_matches)))
        return std::nullopt;
    return fault();
}

CertificateFault GnutlsSeen::fault() const {
    // In the order OpenSSL's verification and ours find them, so that a
    // certificate with more than one fault is refused for the same one on
    // either build: all it checks, then the host, then a stapled answer.
    if (!readable) return CertificateFault::Unreadable;
    if (!checked) return CertificateFault::Unknown;
    if (chain_too_long()) return CertificateFault::ChainTooLong;
    const unsigned stapled = status & kStapledFaults;
    const unsigned verified = status & ~kStapledFaults;  // GnuTLS's "invalid" bit with them
    if (!(verified & kSignerNotFound) && !for_server) return CertificateFault::NotForServer;
    if ((verified & ~kInvalid) || (verified && !stapled))
        return status_fault(verified, self_issued).value_or(CertificateFault::Unknown);
    // Passed all else: refused for its names, by libcurl or here.
    if (!host_matches) return CertificateFault::OtherHost;
    return status_fault(stapled, self_issued).value_or(CertificateFault::OtherHost);
}

namespace {

// OpenSSL's functions and numbers, for libraries that are only ever loaded by libcurl.
struct OpensslX509 {
    using Verify = int (*)(void* store, void* arg);
    void (*set_verify_callback)(void* ssl_ctx, Verify verify, void* arg) = nullptr;
    int (*verify)(void* store) = nullptr;
    int (*error)(void* store) = nullptr;
    void (*set_error)(void* store, int error) = nullptr;
    void* (*leaf)(void* store) = nullptr;
    void* (*untrusted)(void* store) = nullptr;
    int (*count)(const void* stack) = nullptr;
    void* (*value)(const void* stack, int at) = nullptr;
    int (*to_der)(void* certificate, unsigned char** out) = nullptr;
};
constexpr int kChainTooLong = 22, kInvalidPurpose = 26, kApplicationVerification = 50, kHostnameMismatch = 62;

const OpensslX509& openssl_x509() {
    static const OpensslX509 o = [] {
        OpensslX509 o;
        DynLib ssl("libssl.so.3", /*only_if_loaded=*/true);
        DynLib crypto("libcrypto.so.3", /*only_if_loaded=*/true);
        if (!ssl.bind("SSL_CTX_set_cert_verify_callback", o.set_verify_callback) ||
            !crypto.bind("X509_verify_cert", o.verify, "X509_STORE_CTX_get_error", o.error, "X509_STORE_CTX_set_error",
                         o.set_error, "X509_STORE_CTX_get0_cert", o.leaf, "X509_STORE_CTX_get0_untrusted", o.untrusted,
                         "OPENSSL_sk_num", o.count, "OPENSSL_sk_value", o.value, "i2d_X509", o.to_der))
            o = {};
        return o;
    }();
    return o;
}

// The certificates the peer sent, its own first, as GnuTLS reads them
// (none where GnuTLS cannot be asked); nullopt where it cannot read one.
std::optional<std::vector<std::unique_ptr<Certificate>>> read_by_gnutls(const OpensslX509& o, const void* sent) {
    std::vector<std::unique_ptr<Certificate>> out;
    const int count = sent && x509().init ? o.count(sent) : 0;
    for (int i = 0; i < count; ++i) {
        out.push_back(std::make_unique<Certificate>(openssl_der(o.to_der, o.value(sent, i))));
        if (!out.back()->get()) return std::nullopt;
    }
    return out;
}

// GnuTLS's verification of the chain as sent against the system's list,
// as the other build's is: where the two libraries build the chain
// differently (a cross-signed authority whose limits GnuTLS holds the chain
// to), the stricter outcome holds.
std::optional<CertificateFault> gnutls_chain_fault(const std::vector<std::unique_ptr<Certificate>>& chain) {
    const GnutlsX509& g = x509();
    void* list = nullptr;
    if (chain.empty() || !g.list_init || g.list_init(&list, 0) < 0) return std::nullopt;
    std::optional<CertificateFault> fault;
    std::vector<void*> handles;
    for (const auto& c : chain) handles.push_back(c->get());
    TypedData purpose = server_purpose();
    unsigned status = 0;
    if (g.list_add_system(list, 0, 0) < 0 ||
        g.list_verify(list, handles.data(), static_cast<unsigned>(handles.size()), &purpose, 1, 0, &status,
                      nullptr) < 0)
        fault = CertificateFault::Unknown;
    else
        fault = status_fault(status, g.check_issuer(handles[0], handles[0]) != 0);
    g.list_deinit(list, 1);
    return fault;
}

// Refuses for `fault`, which no code of OpenSSL's says.
int refuse_here(const OpensslX509& o, void* store, TlsRecords* records, CertificateFault fault) {
    records->fault_here = fault;
    o.set_error(store, kApplicationVerification);
    return 0;
}

// In place of OpenSSL's verification of a peer's certificate: its own, then
// the checks GnuTLS's side makes, each found where GnutlsSeen::fault finds it.
int verify_here(void* store, void* arg) {
    const OpensslX509& o = openssl_x509();
    auto* records = static_cast<TlsRecords*>(arg);
    const void* sent = o.untrusted(store);  // the peer's certificates, its own first
    const std::string der = openssl_der(o.to_der, o.leaf(store));
    const auto read = read_certificate(der);  // views into `der`
    // GnuTLS reads them all as they come, and fails a handshake where it cannot.
    const auto chain = read_by_gnutls(o, sent);
    if (!read || !chain) return refuse_here(o, store, records, CertificateFault::Unreadable);
    if (sent && static_cast<std::size_t>(o.count(sent)) > kLongestChain) {
        o.set_error(store, kChainTooLong);
        return 0;
    }
    const int verified = o.verify(store);
    const CertificateFault found = verified > 0 ? CertificateFault::Unknown : openssl_fault(o.error(store));
    const bool found_first = verified <= 0 && (found == CertificateFault::UnknownAuthority ||
                                               found == CertificateFault::SelfSigned ||
                                               found == CertificateFault::ChainTooLong);
    if (!meant_for_server(*read) && !found_first) {
        o.set_error(store, kInvalidPurpose);
        return 0;
    }
    if (verified <= 0) return 0;
    if (const auto fault = gnutls_chain_fault(*chain)) return refuse_here(o, store, records, *fault);
    if (!match_host(*read, records->host).matches) {
        o.set_error(store, kHostnameMismatch);
        return 0;
    }
    return 1;
}

}  // namespace

void check_certificates_here(void* ssl_ctx, TlsRecords* records) {
    const OpensslX509& o = openssl_x509();
    if (o.set_verify_callback) o.set_verify_callback(ssl_ctx, &verify_here, records);
    check_stapled_status_here(ssl_ctx, records);
}

}  // namespace velkin::platform::http::detail
