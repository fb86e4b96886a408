#pragma once
// minisign signatures (Ed25519, legacy and BLAKE2b pre-hashed) checked with
// libsodium. Keys and signatures arrive as the updater carries them: the whole
// public key file or signature file, base64-encoded.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace velkin::self_update::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// From the public key file's text (comment line, key line) or its key line alone.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The base64 form of the public key file.
Result<PublicKey> decode_public_key(std::string_view base64_file);

Result<Signature> parse_signature(std::string_view file_text);
Result<Signature> decode_signature(std::string_view base64_file);

// Checks the key id, the file's signature and the trusted comment's global signature.
Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
std::string key_id_hex(const std::array<std::uint8_t, 8>& id);

}  // namespace velkin::self_update::minisign
