/*
 * Parses minisign public key and signature files and checks a signature with libsodium. Callers
 * pass either the file text to parse_public_key and parse_signature, or its base64 form to the
 * decode_ variants, which first unwrap the outer base64 through decode_file. verify then takes
 * both parsed records and the signed bytes. It matches the key ids, checks the Ed25519 signature
 * over the data or over its BLAKE2b digest, and finally checks the global signature over the
 * signature plus the trusted comment. libsodium is initialised lazily, on the first verify.
 */
#include "self_update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace velkin::self_update::minisign {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The function-local static runs sodium_init once, even with concurrent first callers, and keeps
// whether it succeeded; later calls reuse that result.
bool sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Strips trailing CR, LF, space and tab, and leading space and tab only.
std::string_view trim_line(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Splits on LF and strips one CR from each line, so CRLF files read like LF ones. A final newline
// adds no empty last line because the loop stops once the text is empty, while blank lines in the
// middle stay as empty entries.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// Decoded output is never longer than its input, so sizing the buffer to the text suffices.
// Spaces, tabs and line breaks inside the text are skipped, len reports the bytes written, and
// malformed text gives nullopt.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    if (text.empty()) return std::vector<std::uint8_t>{};  // sodium takes no null buffer
    std::vector<std::uint8_t> out(text.size());
    size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// what names the thing in the error, e.g. "update public key" gives "The update public key is not
// valid base64."
Result<std::string> decode_file(std::string_view base64_file, std::string_view what) {
    auto bytes = from_base64(trim_line(base64_file));
    if (!bytes) return AppError::message("The " + std::string(what) + " is not valid base64.");
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

// Reads index 7 down to 0, high nibble first, so an id with id[7] = 0xAB, id[0] = 0x01 and zeros
// between prints as "AB00000000000001".
std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int i = 7; i >= 0; --i) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

// Takes the first nonblank line that is not an untrusted comment, so a bare key line also works.
// The line must decode to 42 bytes starting "Ed": bytes 2–9 are the key id and bytes 10–41 the
// key. Without such a line, key_line stays empty, decodes to zero bytes and fails the size check.
Result<PublicKey> parse_public_key(std::string_view file_text) {
    std::string_view key_line;
    for (auto line : lines_of(file_text)) {
        line = trim_line(line);
        if (line.empty() || line.rfind("untrusted comment:", 0) == 0) continue;
        key_line = line;
        break;
    }
    auto bytes = from_base64(key_line);
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return AppError::message("The update public key is not a minisign public key.");
    PublicKey k;
    std::memcpy(k.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(k.key.data(), bytes->data() + 10, 32);
    return k;
}

Result<PublicKey> decode_public_key(std::string_view base64_file) {
    auto text = decode_file(base64_file, "update public key");
    if (!text) return text.error();
    return parse_public_key(*text);
}

// Expects an optional untrusted comment, then the signature, trusted comment and global signature
// lines in that order; later lines are ignored. The signature line decodes to 74 bytes: the tag
// "Ed" or "ED", the 8-byte key id and the 64-byte signature.
Result<Signature> parse_signature(std::string_view file_text) {
    auto lines = lines_of(file_text);
    // untrusted comment, signature, trusted comment, global signature
    std::size_t i = 0;
    if (i < lines.size() && lines[i].rfind("untrusted comment:", 0) == 0) ++i;
    // The size test comes first so lines[i + 1] and lines[i + 2] exist before they are read.
    if (lines.size() < i + 3 || lines[i + 1].rfind(kTrustedPrefix, 0) != 0)
        return AppError::message("The update signature is not a minisign signature.");
    auto sig = from_base64(trim_line(lines[i]));
    auto global = from_base64(trim_line(lines[i + 2]));
    if (!sig || sig->size() != 74 || !global || global->size() != 64 || (*sig)[0] != 'E' ||
        ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
        return AppError::message("The update signature is not a minisign signature.");
    Signature s;
    s.prehashed = (*sig)[1] == 'D';
    std::memcpy(s.key_id.data(), sig->data() + 2, 8);
    std::memcpy(s.signature.data(), sig->data() + 10, 64);
    // Only the prefix is removed; the rest, spaces included, is the exact signed text.
    s.trusted_comment = std::string(lines[i + 1].substr(kTrustedPrefix.size()));
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

Result<Signature> decode_signature(std::string_view base64_file) {
    auto text = decode_file(base64_file, "update signature");
    if (!text) return text.error();
    return parse_signature(*text);
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
    if (!sodium_ready()) return AppError::message("The signature library could not start.");
    // Key ids are compared before any crypto, so a wrong key gets a message naming both ids.
    if (sig.key_id != key.key_id)
        return AppError::message("The update was signed with another key (key id " + key_id_hex(sig.key_id) +
                                 ", expected " + key_id_hex(key.key_id) + ").");
    int rc;
    if (sig.prehashed) {
        // For a prehashed signature the signed message is the unkeyed 64-byte BLAKE2b digest of
        // the data, not the data itself.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                         data.size(), key.key.data());
    }
    if (rc != 0) return AppError::message("The update package does not match its signature.");

    // The global signature covers the 64 raw signature bytes followed by the trusted comment, so
    // an altered comment fails here even after the file signature matched.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
        return AppError::message("The update signature's trusted comment does not match its signature.");
    return {};
}

}  // namespace velkin::self_update::minisign
