/*
 * Decodes and checks UTF-8 and builds the value descriptions used in error texts. utf8_decode
 * reads one sequence and returns its length, or 0 when the bytes there are not valid. valid_utf8,
 * lossy_utf8 and describe_string each walk a text with it, so all three agree on what counts as
 * valid. describe_string quotes a text with escapes for invisible characters, and describe_value
 * names a tree value's kind and value in the same phrasing; nothing keeps state between calls.
 */
#include "model/json.hpp"

#include <cstdint>

#include <emmintrin.h>

namespace velkin::json {

// ---- describing values -------------------------------------------------

namespace {

// Characters shown as \u{..} when a text is quoted in an error message.
bool printable(char32_t c) {
    // C0 controls, DEL and the C1 controls are never shown raw.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    // Invisible or direction-changing code points: soft hyphen, zero-width and direction marks,
    // line and paragraph separators, embedding and override controls, word joiner and isolates,
    // Arabic letter mark, byte order mark and the annotation characters.
    if (c == 0xad || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
        (c >= 0x2060 && c <= 0x2069) || c == 0x61c || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb))
        return false;
    return true;
}

}  // namespace

std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // The lead byte gives the length and its payload bits; min is the smallest code point that
    // needs that length, so overlong forms fail: C0 80 decodes to 0, below 0x80, and returns 0.
    if ((c & 0xe0) == 0xc0) {
        len = 2, cp = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        len = 3, cp = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from F8 to FF cannot start a sequence.
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end never reads
    // past s.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    // For example, ED A0 80 decodes to U+D800, a surrogate, so it is refused.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}

// cp is written as given, so callers pass a code point up to U+10FFFF; U+00E9 takes the two-byte
// branch and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    // ASCII runs, 16 bytes at a time.
    while (i + 16 <= s.size() &&
           _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i))) == 0)
        i += 16;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t n = utf8_decode(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t n = utf8_decode(s, i, cp);
        // Each refused byte gets its own U+FFFD and the scan moves on by one byte, so a trailing
        // E2 82 becomes two replacement characters.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t n = utf8_decode(s, i, cp);
        if (n == 0) {  // not reachable for checked input; keep the byte visible
            cp = static_cast<unsigned char>(s[i]);
            n = 1;
        }
        switch (cp) {
            case 0: out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (printable(cp)) {
                    out.append(s.data() + i, n);
                } else {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string describe_double(double v) { return "floating point `" + format_double(v) + "`"; }

// The texts follow the wording of the reader's "invalid type" errors, and a discarded value reads
// as null.
std::string describe_value(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded: return "null";
        case Value::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Value::value_t::number_float: return describe_double(v.get<double>());
        case Value::value_t::string: return describe_string(v.get_ref<const std::string&>());
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        case Value::value_t::binary: return "bytes";
    }
    // Reached only for a type value outside the listed cases.
    return "null";
}

}  // namespace velkin::json
