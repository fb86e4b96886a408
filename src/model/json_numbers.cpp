/*
 * Reads and skips JSON numbers for TextReader. parse_number gathers integer digits in a 64-bit
 * significand and returns U64 or I64 while the number is a plain integer that fits. A fraction, an
 * exponent or too many digits send it through parse_decimal, parse_exponent or parse_long_integer,
 * which all end in f64_from_parts. That step reparses the whole digit text from number_start_,
 * which parse_number sets after any '-'. The significand and exponent therefore decide only the
 * out-of-range cases, not the double's value. skip_number checks the same grammar but computes no
 * value.
 */
#include "model/json.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace velkin::json {

// ---- numbers -------------------------------------------------------------

namespace {

// True when a * 10 + digit would pass UINT64_MAX: at a = 1844674407370955161, digit 5 still fits
// and 6 does not.
inline bool would_overflow_u64(std::uint64_t a, unsigned digit) {
    constexpr std::uint64_t max = UINT64_MAX;
    return a >= max / 10 && (a > max / 10 || digit > max % 10);
}

// The same test against INT32_MAX: at a = 214748364, digit 7 fits and 8 does not.
inline bool would_overflow_i32(int a, int digit) {
    constexpr int max = INT32_MAX;
    return a >= max / 10 && (a > max / 10 || digit > max % 10);
}

}  // namespace

// The nearest double to the number's text, which a write-read round trip
// needs, and "number out of range" past the largest one. The digits not
// taken into the significand add less than one unit to significand x
// 10^exponent, so with a negative exponent the text cannot overflow: out of
// range is then below half the smallest subnormal, which reads as zero.
double TextReader::f64_from_parts(bool positive, int exponent) {
    double f = 0.0;
    if (std::from_chars(s_.data() + number_start_, s_.data() + i_, f).ec == std::errc::result_out_of_range) {
        if (exponent >= 0) fail("number out of range");
        f = 0.0;
    }
    // The sign is applied after parsing, so a negative text that reads as zero gives -0.0.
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
    // At least one digit must follow e and its sign: "1e" at the end is an EOF error, and "1e+x"
    // is an invalid number.
    if (i_ >= s_.size()) fail("EOF while parsing a value");
    char next = s_[i_++];
    if (next < '0' || next > '9') fail("invalid number");
    int exp = next - '0';
    for (;;) {
        int c = peek();
        if (c < '0' || c > '9') break;
        eat();
        int digit = c - '0';
        // For an exponent past INT32_MAX with a nonzero significand and a positive sign, such as
        // 1e99999999999, the number is out of range; otherwise the remaining digits are consumed
        // and a signed zero is returned, as for 1e-99999999999 or 0e99999999999.
        if (would_overflow_i32(exp, digit)) {
            bool zero_significand = significand == 0;
            if (!zero_significand && positive_exp) fail("number out of range");
            while (peek() >= '0' && peek() <= '9') eat();
            return positive ? 0.0 : -0.0;
        }
        exp = exp * 10 + digit;
    }
    // Added in long long so starting_exp plus exp cannot overflow, then clamped, since
    // f64_from_parts only tests the sign.
    long long final_exp = positive_exp ? static_cast<long long>(starting_exp) + exp
                                       : static_cast<long long>(starting_exp) - exp;
    if (final_exp > INT32_MAX) final_exp = INT32_MAX;
    if (final_exp < INT32_MIN) final_exp = INT32_MIN;
    return f64_from_parts(positive, static_cast<int>(final_exp));
}

double TextReader::parse_decimal(bool positive, std::uint64_t significand, int exponent_before) {
    eat();  // '.'
    int exponent_after = 0;
    for (;;) {
        int c = peek();
        if (c < '0' || c > '9') break;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Once the significand is full, later fraction digits are consumed without lowering
        // exponent_after, since they add less than one unit.
        if (would_overflow_u64(significand, digit)) {
            // Further digits cannot change the value: skip them.
            while (peek() >= '0' && peek() <= '9') eat();
            int e = exponent_before + exponent_after;
            if (peek() == 'e' || peek() == 'E') return parse_exponent(positive, significand, e);
            return f64_from_parts(positive, e);
        }
        eat();
        significand = significand * 10 + digit;
        --exponent_after;
    }
    // No digit followed the '.': "1.x" is an invalid number and "1." at the end is an EOF error.
    if (exponent_after == 0) {
        if (i_ < s_.size()) fail_peek("invalid number");
        fail_peek("EOF while parsing a value");
    }
    int e = exponent_before + exponent_after;
    if (peek() == 'e' || peek() == 'E') return parse_exponent(positive, significand, e);
    return f64_from_parts(positive, e);
}

double TextReader::parse_long_integer(bool positive, std::uint64_t significand) {
    // Each integer digit past a full significand adds one to the exponent, so the exponent stays
    // non-negative and a too-large text fails as out of range.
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
            return f64_from_parts(positive, exponent);
        }
    }
}

TextReader::Number TextReader::parse_number(bool positive) {
    number_start_ = i_;
    if (i_ >= s_.size()) fail("EOF while parsing a value");
    char next = s_[i_++];
    std::uint64_t significand;
    // A leading zero may not be followed by another digit: "01" is an invalid number, while "0"
    // and "0.5" read.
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
            // For example, 18446744073709551616, one past UINT64_MAX, is read as the double
            // 1.8446744073709552e19.
            if (would_overflow_u64(significand, digit)) {
                Number n{Number::F64};
                n.f = parse_long_integer(positive, significand);
                return n;
            }
            eat();
            significand = significand * 10 + digit;
        }
    } else {
        // Any other byte, such as the x in "-x", starts no number.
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
    // A positive integer that fits is U64 even when small, such as 5.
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

// Skipping raises no range error, so an unknown key holding 1e400 passes, while a typed field
// holding it fails.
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
        // A '.' with no digit after it fails at the byte after the dot.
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

}  // namespace velkin::json
