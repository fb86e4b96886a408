// The minisign parsers: any key or signature text parses or is refused, and
// a parsed pair is checked without fault. The text before the first NUL is
// the key, the rest the signature; both are tried plain and base64-encoded.

#include <cstdint>
#include <string_view>

#include "self_update/minisign.hpp"

namespace ms = velkin::self_update::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto cut = text.find('\0');
    std::string_view key_text = text.substr(0, cut);
    std::string_view sig_text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    auto key = ms::parse_public_key(key_text);
    (void)ms::decode_public_key(key_text);
    auto sig = ms::parse_signature(sig_text);
    (void)ms::decode_signature(sig_text);
    (void)ms::decode_signature(key_text);
    if (key.ok() && sig.ok()) (void)ms::verify(key.value(), sig.value(), key_text);
    return 0;
}
