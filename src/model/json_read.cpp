#include "model/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace velkin::json {

// ---- describing values -------------------------------------------------

namespace {

// Characters shown as \u{..} when a text is quoted in an error message.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    if (c == 0xad || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
        (c >= 0x2060 && c <= 0x2064) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb))
        return false;
    return true;
}

// Decodes one UTF-8 sequence at s[i]; returns its length or 0 when invalid.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((c & 0xe0) == 0xc0) {
        len = 2, cp = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        len = 3, cp = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}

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

}  // namespace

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
    return "null";
}

// ---- the text reader -----------------------------------------------------

std::string TextReader::position_suffix(std::size_t index) const {
    std::string_view head = s_.substr(0, index);
    std::size_t nl = head.rfind('\n');
    std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
    std::size_t line = 1;
    for (std::size_t k = 0; k < start_of_line; ++k)
        if (s_[k] == '\n') ++line;
    return " at line " + std::to_string(line) + " column " + std::to_string(index - start_of_line);
}

void TextReader::fail_at(std::string_view msg, std::size_t index) const {
    std::string text(msg);
    text += position_suffix(index);
    throw ReadError(text);
}

void TextReader::fail(std::string_view msg) const { fail_at(msg, i_); }
void TextReader::fail_peek(std::string_view msg) const { fail_at(msg, std::min(s_.size(), i_ + 1)); }

int TextReader::skip_ws() {
    const char* data = s_.data();
    const std::size_t n = s_.size();
    while (i_ < n) {
        char c = data[i_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++i_;
        if (c == '\r' && i_ < n && data[i_] == '\n') c = data[i_++];
        // Indentation after a line break: skip runs of spaces 16 at a time.
        if (c == '\n') {
            const __m128i space = _mm_set1_epi8(' ');
            while (i_ + 16 <= n) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i_));
                int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, space));
                if (mask != 0xffff) {
                    i_ += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~mask)));
                    break;
                }
                i_ += 16;
            }
        }
    }
    return -1;
}

void TextReader::parse_ident(const char* rest) {
    for (; *rest; ++rest) {
        if (i_ >= s_.size()) fail("EOF while parsing a value");
        if (s_[i_++] != *rest) fail("expected ident");
    }
}

void TextReader::fail_invalid_type(std::string_view expecting) {
    std::string found;
    int c = peek();
    switch (c) {
        case 'n':
            eat();
            parse_ident("ull");
            found = "null";
            break;
        case 't':
            eat();
            parse_ident("rue");
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            parse_ident("alse");
            found = "boolean `false`";
            break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            bool positive = c != '-';
            if (!positive) eat();
            Number n = parse_number(positive);
            if (n.kind == Number::U64) found = "integer `" + std::to_string(n.u) + "`";
            else if (n.kind == Number::I64) found = "integer `" + std::to_string(n.i) + "`";
            else found = describe_double(n.f);
            break;
        }
        case '"': {
            eat();
            std::string s;
            read_string_body(s);
            found = describe_string(s);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: fail_peek("expected value");
    }
    std::string msg = "invalid type: ";
    msg += found;
    msg += ", expected ";
    msg += expecting;
    fail(msg);
}

std::uint16_t TextReader::decode_hex() {
    if (s_.size() - i_ < 4) {
        i_ = s_.size();
        fail("EOF while parsing a string");
    }
    std::uint16_t n = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        char c = s_[i_ + k];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else { v = 0; ok = false; }
        n = static_cast<std::uint16_t>((n << 4) | v);
    }
    i_ += 4;
    if (!ok) fail("invalid escape");
    return n;
}

void TextReader::parse_escape(std::string* out, bool validate) {
    if (i_ >= s_.size()) fail("EOF while parsing a string");
    char ch = s_[i_++];
    char plain;
    switch (ch) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            std::uint16_t n = decode_hex();
            if (!validate) return;  // skipping: any four hex digits will do
            if (n >= 0xdc00 && n <= 0xdfff) fail("lone leading surrogate in hex escape");
            if (n < 0xd800 || n > 0xdbff) {
                if (out) append_utf8(*out, n);
                return;
            }
            if (i_ >= s_.size()) fail("EOF while parsing a string");
            if (s_[i_++] != '\\') fail("unexpected end of hex escape");
            if (i_ >= s_.size()) fail("EOF while parsing a string");
            if (s_[i_++] != 'u') fail("unexpected end of hex escape");
            std::uint16_t n2 = decode_hex();
            if (n2 < 0xdc00 || n2 > 0xdfff) fail("lone leading surrogate in hex escape");
            char32_t cp = ((static_cast<char32_t>(n - 0xd800) << 10) | (n2 - 0xdc00)) + 0x10000;
            if (out) append_utf8(*out, cp);
            return;
        }
        default: fail("invalid escape");
    }
    if (out) *out += plain;
}

namespace {
// Bytes that end a run of plain string content.
inline bool string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// First index at or after `i` holding a quote, a backslash or a control
// byte; 16 bytes at a time, since strings are most of the catalogue's text.
inline std::size_t scan_plain(const char* data, std::size_t i, std::size_t n) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                   _mm_cmplt_epi8(_mm_xor_si128(v, flip), limit));
        int mask = _mm_movemask_epi8(hit);
        if (mask) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
    while (i < n && !string_stop(static_cast<unsigned char>(data[i]))) ++i;
    return i;
}
}  // namespace

void TextReader::read_string_body(std::string& out) {
    out.clear();
    std::size_t start = i_;
    const char* data = s_.data();
    const std::size_t n = s_.size();
    for (;;) {
        i_ = scan_plain(data, i_, n);
        if (i_ == n) fail("EOF while parsing a string");
        char c = data[i_];
        if (c == '"') {
            out.append(data + start, i_ - start);
            ++i_;
            break;
        }
        if (c == '\\') {
            out.append(data + start, i_ - start);
            ++i_;
            parse_escape(&out, true);
            start = i_;
            continue;
        }
        ++i_;
        fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (check_utf8_ && !valid_utf8(out)) fail("invalid unicode code point");
}

std::string_view TextReader::read_key_body(std::string& scratch) {
    std::size_t start = i_;
    const char* data = s_.data();
    const std::size_t n = s_.size();
    i_ = scan_plain(data, i_, n);
    if (i_ < n && data[i_] == '"') {
        std::string_view key(data + start, i_ - start);
        ++i_;
        if (check_utf8_ && !valid_utf8(key)) fail("invalid unicode code point");
        return key;
    }
    i_ = start;
    read_string_body(scratch);
    return scratch;
}

// ---- numbers -------------------------------------------------------------

namespace {

const std::array<double, 309>& pow10_table() {
    static const std::array<double, 309> table = [] {
        std::array<double, 309> t{};
        for (int k = 0; k < 309; ++k) {
            std::string s = "1e" + std::to_string(k);
            t[static_cast<std::size_t>(k)] = std::strtod(s.c_str(), nullptr);
        }
        return t;
    }();
    return table;
}

inline bool would_overflow_u64(std::uint64_t a, unsigned digit) {
    constexpr std::uint64_t max = UINT64_MAX;
    return a >= max / 10 && (a > max / 10 || digit > max % 10);
}

inline bool would_overflow_i32(int a, int digit) {
    constexpr int max = INT32_MAX;
    return a >= max / 10 && (a > max / 10 || digit > max % 10);
}

}  // namespace

// Mirrors the widely used fast path: significand times a power of ten, with
// "number out of range" for overflow rather than an infinity.
double TextReader::f64_from_parts(bool positive, std::uint64_t significand, int exponent) {
    double f = static_cast<double>(significand);
    const auto& pow10 = pow10_table();
    for (;;) {
        unsigned idx = exponent < 0 ? static_cast<unsigned>(-static_cast<long long>(exponent)) : static_cast<unsigned>(exponent);
        if (idx < pow10.size()) {
            double p = pow10[idx];
            if (exponent >= 0) {
                f *= p;
                if (std::isinf(f)) fail("number out of range");
            } else {
                f /= p;
            }
            break;
        }
        if (f == 0.0) break;
        if (exponent >= 0) fail("number out of range");
        f /= 1e308;
        exponent += 308;
    }
    return positive ? f : -f;
}

double TextReader::parse_exponent(bool positive, std::uint64_t significand, int starting_exp) {
    eat();  // 'e' or 'E'
    bool positive_exp = true;
    if (int c = peek(); c == '+') {
        eat();
    } else if (c == '-') {
        eat();
        positive_exp = false;
    }
    if (i_ >= s_.size()) fail("EOF while parsing a value");
    char next = s_[i_++];
    if (next < '0' || next > '9') fail("invalid number");
    int exp = next - '0';
    for (;;) {
        int c = peek();
        if (c < '0' || c > '9') break;
        eat();
        int digit = c - '0';
        if (would_overflow_i32(exp, digit)) {
            bool zero_significand = significand == 0;
            if (!zero_significand && positive_exp) fail("number out of range");
            while (peek() >= '0' && peek() <= '9') eat();
            return positive ? 0.0 : -0.0;
        }
        exp = exp * 10 + digit;
    }
    long long final_exp = positive_exp ? static_cast<long long>(starting_exp) + exp
                                       : static_cast<long long>(starting_exp) - exp;
    if (final_exp > INT32_MAX) final_exp = INT32_MAX;
    if (final_exp < INT32_MIN) final_exp = INT32_MIN;
    return f64_from_parts(positive, significand, static_cast<int>(final_exp));
}

double TextReader::parse_decimal(bool positive, std::uint64_t significand, int exponent_before) {
    eat();  // '.'
    int exponent_after = 0;
    for (;;) {
        int c = peek();
        if (c < '0' || c > '9') break;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (would_overflow_u64(significand, digit)) {
            // Further digits cannot change the value: skip them.
            while (peek() >= '0' && peek() <= '9') eat();
            int e = exponent_before + exponent_after;
            if (peek() == 'e' || peek() == 'E') return parse_exponent(positive, significand, e);
            return f64_from_parts(positive, significand, e);
        }
        eat();
        significand = significand * 10 + digit;
        --exponent_after;
    }
    if (exponent_after == 0) {
        if (i_ < s_.size()) fail_peek("invalid number");
        fail_peek("EOF while parsing a value");
    }
    int e = exponent_before + exponent_after;
    if (peek() == 'e' || peek() == 'E') return parse_exponent(positive, significand, e);
    return f64_from_parts(positive, significand, e);
}

double TextReader::parse_long_integer(bool positive, std::uint64_t significand) {
    int exponent = 0;
    for (;;) {
        int c = peek();
        if (c >= '0' && c <= '9') {
            eat();
            ++exponent;
        } else if (c == '.') {
            return parse_decimal(positive, significand, exponent);
        } else if (c == 'e' || c == 'E') {
            return parse_exponent(positive, significand, exponent);
        } else {
            return f64_from_parts(positive, significand, exponent);
        }
    }
}

TextReader::Number TextReader::parse_number(bool positive) {
    if (i_ >= s_.size()) fail("EOF while parsing a value");
    char next = s_[i_++];
    std::uint64_t significand;
    if (next == '0') {
        int c = peek();
        if (c >= '0' && c <= '9') fail_peek("invalid number");
        significand = 0;
    } else if (next >= '1' && next <= '9') {
        significand = static_cast<std::uint64_t>(next - '0');
        for (;;) {
            int c = peek();
            if (c < '0' || c > '9') break;
            unsigned digit = static_cast<unsigned>(c - '0');
            if (would_overflow_u64(significand, digit)) {
                Number n{Number::F64};
                n.f = parse_long_integer(positive, significand);
                return n;
            }
            eat();
            significand = significand * 10 + digit;
        }
    } else {
        fail("invalid number");
    }
    int c = peek();
    if (c == '.') {
        Number n{Number::F64};
        n.f = parse_decimal(positive, significand, 0);
        return n;
    }
    if (c == 'e' || c == 'E') {
        Number n{Number::F64};
        n.f = parse_exponent(positive, significand, 0);
        return n;
    }
    if (positive) {
        Number n{Number::U64};
        n.u = significand;
        return n;
    }
    // Negative: an integer while it fits, a float below that and for -0.
    std::int64_t neg = static_cast<std::int64_t>(0 - significand);
    if (neg >= 0) {
        Number n{Number::F64};
        n.f = -static_cast<double>(significand);
        return n;
    }
    Number n{Number::I64};
    n.i = neg;
    return n;
}

void TextReader::skip_number() {
    // Called with any '-' already consumed.
    char c = i_ < s_.size() ? s_[i_] : '\0';
    if (i_ < s_.size()) ++i_;
    if (c == '0') {
        if (peek() >= '0' && peek() <= '9') fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (peek() >= '0' && peek() <= '9') eat();
    } else {
        fail("invalid number");
    }
    if (peek() == '.') {
        eat();
        bool digit = false;
        while (peek() >= '0' && peek() <= '9') {
            eat();
            digit = true;
        }
        if (!digit) fail_peek("invalid number");
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        char d = i_ < s_.size() ? s_[i_] : '\0';
        if (i_ < s_.size()) ++i_;
        if (d < '0' || d > '9') fail("invalid number");
        while (peek() >= '0' && peek() <= '9') eat();
    }
}

// ---- structure -------------------------------------------------------------

void TextReader::enter_nested() {
    if (--depth_left_ == 0) fail_peek("recursion limit exceeded");
}

void TextReader::expect_colon() {
    int c = peek_ws();
    if (c == ':') {
        eat();
        return;
    }
    if (c < 0) fail_peek("EOF while parsing an object");
    fail_peek("expected `:`");
}

void TextReader::expect_end() {
    if (peek_ws() >= 0) fail_peek("trailing characters");
}

bool TextReader::next_element(bool& first) {
    int c = peek_ws();
    if (c == ']') return false;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c < 0) {
        fail_peek("EOF while parsing a list");
    } else if (first) {
        first = false;
    } else {
        fail_peek("expected `,` or `]`");
    }
    if (c == ']') fail_peek("trailing comma");
    if (c < 0) fail_peek("EOF while parsing a value");
    return true;
}

bool TextReader::next_key(bool& first) {
    int c = peek_ws();
    if (c == '}') return false;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c < 0) {
        fail_peek("EOF while parsing an object");
    } else if (first) {
        first = false;
    } else {
        fail_peek("expected `,` or `}`");
    }
    if (c == '"') {
        eat();
        return true;
    }
    if (c == '}') fail_peek("trailing comma");
    if (c < 0) fail_peek("EOF while parsing a value");
    fail_peek("key must be a string");
}

void TextReader::end_seq() {
    int c = peek_ws();
    if (c == ']') {
        eat();
        return;
    }
    if (c == ',') {
        eat();
        if (peek_ws() == ']') fail_peek("trailing comma");
        fail_peek("trailing characters");
    }
    if (c < 0) fail_peek("EOF while parsing a list");
    fail_peek("trailing characters");
}

// Skips a string whose opening quote was consumed. Escapes must be well
// formed, but the text is not decoded or checked for UTF-8.
void TextReader::skip_string_body() {
    for (;;) {
        i_ = scan_plain(s_.data(), i_, s_.size());
        if (i_ == s_.size()) fail("EOF while parsing a string");
        char c = s_[i_];
        if (c == '"') {
            ++i_;
            return;
        }
        if (c == '\\') {
            ++i_;
            parse_escape(nullptr, false);
            continue;
        }
        fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Skips one value with an explicit stack, so depth costs memory, not stack.
void TextReader::skip_value() {
    std::vector<char> stack;
    for (;;) {
        int peek_c = peek_ws();
        if (peek_c < 0) fail_peek("EOF while parsing a value");
        char frame = 0;
        switch (peek_c) {
            case 'n': eat(); parse_ident("ull"); break;
            case 't': eat(); parse_ident("rue"); break;
            case 'f': eat(); parse_ident("alse"); break;
            case '-': eat(); skip_number(); break;
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9': skip_number(); break;
            case '"':
                eat();
                skip_string_body();
                break;
            case '[':
            case '{':
                frame = static_cast<char>(peek_c);
                eat();
                break;
            default: fail_peek("expected value");
        }
        bool accept_comma;
        if (frame) {
            accept_comma = false;
        } else {
            if (stack.empty()) return;
            frame = stack.back();
            stack.pop_back();
            accept_comma = true;
        }
        for (;;) {
            int c = peek_ws();
            if (c == ',' && accept_comma) {
                eat();
                break;
            }
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                eat();
                if (stack.empty()) return;
                frame = stack.back();
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (c < 0) fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            if (accept_comma) fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            break;
        }
        if (frame == '{') {
            int c = peek_ws();
            if (c == '"') {
                eat();
            } else if (c < 0) {
                fail_peek("EOF while parsing an object");
            } else {
                fail_peek("key must be a string");
            }
            skip_string_body();
            expect_colon();
        }
        stack.push_back(frame);
    }
}

}  // namespace velkin::json
