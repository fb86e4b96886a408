/*
 * Produces minisign public-key and signature files from an Ed25519 key pair that libsodium makes
 * at construction. Each file holds base64 of a two-letter tag, the 8-byte key id and the key or
 * signature. A signature file also carries a trusted comment and a second signature over it.
 */
#include "support/minisign_signer.hpp"

#include <sodium.h>

#include <vector>

namespace velkin::test_support {

std::string base64(std::string_view bytes) {
    // The encoded length counts a terminating NUL, so an empty input gives a one-byte buffer that
    // ends as an empty string.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

MinisignSigner::MinisignSigner() {
    // libsodium must be initialized before any other call; the test process stops if that fails.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_file() const {
    std::string raw = "Ed";
    // "Ed", the 8-byte id and the 32-byte key make 42 bytes, which encode as 56 base64 characters.
    raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    raw.append(reinterpret_cast<const char*>(pk_.data()), pk_.size());
    return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
}

std::string MinisignSigner::signature_file(std::string_view data, std::string_view trusted_comment,
                                           bool prehashed) const {
    std::array<unsigned char, 64> sig{};
    if (prehashed) {
        // With prehashed set, the signature covers a 64-byte BLAKE2b digest of the data and the
        // tag is "ED"; otherwise the data itself is signed under "Ed".
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), sk_.data());
    } else {
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             sk_.data());
    }
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    raw.append(reinterpret_cast<const char*>(sig.data()), sig.size());

    // The second signature covers the first signature followed by the trusted comment, which ties
    // the comment to that signature.
    std::vector<unsigned char> global_msg(sig.begin(), sig.end());
    global_msg.insert(global_msg.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_msg.data(), global_msg.size(), sk_.data());

    return "untrusted comment: signature from a test key\n" + base64(raw) + "\ntrusted comment: " +
           std::string(trusted_comment) + "\n" +
           base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
}

}  // namespace velkin::test_support
