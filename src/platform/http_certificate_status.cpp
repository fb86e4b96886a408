// On libcurl's OpenSSL build, the stapled OCSP answer held to the rules
// GnuTLS holds it to on the other build: GnuTLS asks every server for one
// and, where one comes, refuses a certificate it says is revoked, an answer
// that does not verify with the certificate's issuer, names another
// certificate or whose time is past; where none comes, one whose TLS
// features require it (must-staple). OpenSSL asks for none unless told, and
// checks none it gets.

#include <ctime>

#include "platform/dynlib.hpp"
#include "platform/http_certificate_names.hpp"
#include "platform/http_tls.hpp"

namespace velkin::platform::http::detail {

namespace {

// OpenSSL's functions and numbers, for libraries that are only ever loaded by libcurl.
using StatusCallback = int (*)(void* ssl, void* arg);
struct OpensslStatus {
    long (*ctx_ctrl)(void* ctx, int command, long number, void* pointer) = nullptr;
    long (*ctx_callback_ctrl)(void* ctx, int command, void (*callback)()) = nullptr;
    long (*ctrl)(void* ssl, int command, long number, void* pointer) = nullptr;
    void* (*peer)(const void* ssl) = nullptr;
    // The chain OpenSSL verified, its own first: an answer's signer is
    // found among them (its issuer, the authority itself too).
    void* (*verified)(const void* ssl) = nullptr;
    void* (*ctx_of)(const void* ssl) = nullptr;
    void* (*store)(const void* ctx) = nullptr;
    // libcrypto's
    void* (*read_response)(void** out, const unsigned char** in, long size) = nullptr;
    int (*response_status)(void* response) = nullptr;
    void* (*basic)(void* response) = nullptr;
    void* (*certificate_id)(const void* digest, const void* subject, const void* issuer) = nullptr;
    void* (*single)(void* basic, int at) = nullptr;
    const void* (*single_id)(const void* single) = nullptr;
    int (*id_info)(void** name_hash, void** digest, void** key_hash, void** serial, void* id) = nullptr;
    int (*object_nid)(const void* object) = nullptr;
    const char* (*nid_name)(int nid) = nullptr;
    const void* (*digest_named)(const char* name) = nullptr;
    int (*id_compare)(const void* a, const void* b) = nullptr;
    int (*single_status)(void* single, int* reason, void** revoked, void** this_update, void** next_update) = nullptr;
    int (*verify)(void* basic, void* certificates, void* store, unsigned long flags) = nullptr;
    void (*free_id)(void* id) = nullptr;
    void (*free_basic)(void* basic) = nullptr;
    void (*free_response)(void* response) = nullptr;
    int (*time_against)(const void* time, std::time_t against) = nullptr;
    int (*count)(const void* stack) = nullptr;
    void* (*value)(const void* stack, int at) = nullptr;
    int (*to_der)(void* certificate, unsigned char** out) = nullptr;
    void (*clear_errors)() = nullptr;
};

const OpensslStatus& openssl_status() {
    static const OpensslStatus o = [] {
        OpensslStatus o;
        DynLib ssl("libssl.so.3", /*only_if_loaded=*/true);
        DynLib crypto("libcrypto.so.3", /*only_if_loaded=*/true);
        if (!ssl.bind("SSL_CTX_ctrl", o.ctx_ctrl, "SSL_CTX_callback_ctrl", o.ctx_callback_ctrl, "SSL_ctrl", o.ctrl,
                      "SSL_get0_peer_certificate", o.peer, "SSL_get0_verified_chain", o.verified, "SSL_get_SSL_CTX",
                      o.ctx_of, "SSL_CTX_get_cert_store", o.store) ||
            !crypto.bind("d2i_OCSP_RESPONSE", o.read_response, "OCSP_response_status", o.response_status,
                         "OCSP_response_get1_basic", o.basic, "OCSP_cert_to_id", o.certificate_id,
                         "OCSP_resp_get0", o.single, "OCSP_SINGLERESP_get0_id", o.single_id, "OCSP_id_get0_info",
                         o.id_info, "OBJ_obj2nid", o.object_nid, "OBJ_nid2sn", o.nid_name, "EVP_get_digestbyname",
                         o.digest_named, "OCSP_id_cmp", o.id_compare, "OCSP_single_get0_status", o.single_status,
                         "OCSP_basic_verify", o.verify, "OCSP_CERTID_free",
                         o.free_id, "OCSP_BASICRESP_free", o.free_basic, "OCSP_RESPONSE_free", o.free_response,
                         "ASN1_TIME_cmp_time_t", o.time_against, "OPENSSL_sk_num", o.count, "OPENSSL_sk_value", o.value,
                         "i2d_X509", o.to_der, "ERR_clear_error", o.clear_errors))
            o = {};
        return o;
    }();
    return o;
}

constexpr int kSetStatusCallback = 63, kSetStatusArg = 64, kSetStatusType = 65, kGetStatusAnswer = 70;
constexpr long kOcsp = 1;  // TLSEXT_STATUSTYPE_ocsp
constexpr int kSuccessful = 0, kRevokedStatus = 1;
// GnuTLS's age past which an answer with no next update is old: 15 days.
constexpr std::time_t kLongestAnswerAge = 15 * 24 * 3600;

// Why GnuTLS would refuse the certificate for the answer `bytes` stapled to
// it (none: `size` 0), if it would; `leaf` and `issuer` as verified.
std::optional<CertificateFault> answer_fault(const OpensslStatus& o, void* ssl, const unsigned char* bytes, long size,
                                             void* leaf, void* issuer, bool must_staple) {
    if (size <= 0 || !bytes) return must_staple ? std::optional(CertificateFault::StatusMissing) : std::nullopt;
    void* response = o.read_response(nullptr, &bytes, size);
    if (!response) return CertificateFault::StatusInvalid;
    // An answer that is no answer (tryLater and the like) counts as none.
    if (o.response_status(response) != kSuccessful) {
        o.free_response(response);
        return must_staple ? std::optional(CertificateFault::StatusMissing) : std::nullopt;
    }
    // As GnuTLS reads it: its first entry, which must name the certificate
    // (by the digest the entry was made with).
    void* basic = o.basic(response);
    void* single = basic ? o.single(basic, 0) : nullptr;
    void* id = nullptr;
    if (single && issuer) {
        void* digest = nullptr;
        o.id_info(nullptr, &digest, nullptr, nullptr, const_cast<void*>(o.single_id(single)));
        const void* md = digest ? o.digest_named(o.nid_name(o.object_nid(digest))) : nullptr;
        id = md ? o.certificate_id(md, leaf, issuer) : nullptr;
    }
    int status = -1, reason = 0;
    void *revoked = nullptr, *this_update = nullptr, *next_update = nullptr;
    std::optional<CertificateFault> fault;
    if (!id || o.id_compare(id, o.single_id(single)) != 0 ||
        o.verify(basic, o.verified(ssl), o.store(o.ctx_of(ssl)), 0) <= 0 ||
        (status = o.single_status(single, &reason, &revoked, &this_update, &next_update)) < 0) {
        fault = CertificateFault::StatusInvalid;
    } else if (status == kRevokedStatus) {
        fault = CertificateFault::Revoked;
    } else {
        const std::time_t now = std::time(nullptr);
        const bool past = next_update ? o.time_against(next_update, now) < 0
                                      : !this_update || o.time_against(this_update, now - kLongestAnswerAge) < 0;
        if (past) fault = CertificateFault::StatusOutdated;
    }
    if (id) o.free_id(id);
    if (basic) o.free_basic(basic);
    o.free_response(response);
    return fault;
}

// Once the server's first flight is in (its CertificateStatus in TLS 1.2,
// its Certificate message in TLS 1.3), after OpenSSL's verification passed.
int check_status(void* ssl, void* arg) {
    const OpensslStatus& o = openssl_status();
    auto* records = static_cast<TlsRecords*>(arg);
    void* leaf = o.peer(ssl);
    const void* chain = o.verified(ssl);
    void* issuer = chain && o.count(chain) > 1 ? o.value(chain, 1) : nullptr;
    const std::string der = openssl_der(o.to_der, leaf);
    const auto read = read_certificate(der);
    const unsigned char* bytes = nullptr;
    const long size = o.ctrl(ssl, kGetStatusAnswer, 0, &bytes);
    const auto fault = answer_fault(o, ssl, bytes, size, leaf, issuer, read && read->must_staple);
    if (!fault) {
        o.clear_errors();  // what reading an answer that passed noted is nothing libcurl should find later
        return 1;
    }
    records->fault_here = *fault;
    return 0;
}

}  // namespace

void check_stapled_status_here(void* ssl_ctx, TlsRecords* records) {
    const OpensslStatus& o = openssl_status();
    if (!o.ctx_ctrl) return;
    o.ctx_ctrl(ssl_ctx, kSetStatusType, kOcsp, nullptr);
    o.ctx_callback_ctrl(ssl_ctx, kSetStatusCallback, reinterpret_cast<void (*)()>(&check_status));
    o.ctx_ctrl(ssl_ctx, kSetStatusArg, 0, records);
}

}  // namespace velkin::platform::http::detail
