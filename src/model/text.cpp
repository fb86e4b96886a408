#include "model/text.hpp"

#include "model/json.hpp"

namespace velkin::text {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

// Only well-formed characters count: an overlong or cut sequence that would
// decode to a space is not one, and another reader of the text may see it
// differently, so its bytes stay.
std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        char32_t c;
        std::size_t len = json::utf8_decode(s, start, c);
        if (len == 0 || !is_white_space(c)) break;
        start += len;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        char32_t c;
        std::size_t len = json::utf8_decode(s, k, c);
        if (len == 0 || k + len != end || !is_white_space(c)) break;
        end = k;
    }
    return s.substr(start, end - start);
}

std::string escape_controls(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape_byte = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x80) {
            if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else escape_byte(c);
            ++i;
        } else {
            char32_t cp;
            const std::size_t n = json::utf8_decode(text, i, cp);
            if (n == 0) {
                escape_byte(c);
                ++i;
            } else {
                if (must_escape(cp))
                    for (std::size_t k = 0; k < n; ++k) escape_byte(static_cast<unsigned char>(text[i + k]));
                else
                    out.append(text.substr(i, n));
                i += n;
            }
        }
    }
    return out;
}

}  // namespace velkin::text
