#pragma once
// A minisign key pair made in the test, and signatures in minisign's file
// format (legacy "Ed" or pre-hashed "ED"), for the updater's tests.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkin::test_support {

std::string base64(std::string_view bytes);

class MinisignSigner {
public:
    MinisignSigner();

    std::string public_key_file() const;
    std::string public_key_base64() const { return base64(public_key_file()); }

    std::string signature_file(std::string_view data, std::string_view trusted_comment, bool prehashed = true) const;
    std::string signature_base64(std::string_view data, std::string_view trusted_comment, bool prehashed = true) const {
        return base64(signature_file(data, trusted_comment, prehashed));
    }

    // For a key that claims another's id.
    void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }
    const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

private:
    std::array<std::uint8_t, 32> pk_{};
    std::array<std::uint8_t, 64> sk_{};
    std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace velkin::test_support
