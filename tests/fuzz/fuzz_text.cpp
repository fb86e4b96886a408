// The text rules: Unicode trimming removes only whole, well-formed
// White_Space characters from the ends (never a byte that is not UTF-8, an
// overlong form included) and all of them; ASCII trimming, case folding, hex
// digits and joining keep what they promise. Trimming is checked against the
// tests' own decoder, written from the table of well-formed byte sequences.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/utf8_model.hpp"
#include "model/text.hpp"

using namespace velkin;

namespace {

// Prints the input as hex bytes, since it may hold bytes that are not UTF-8 or are control
// characters.
[[noreturn]] void broken(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s; input:", what);
    for (char c : input) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fputc('\n', stderr);
    std::abort();
}

// The 25 code points that the reference counts as white space, found by a linear scan.
bool white_space(std::uint32_t c) {
    static const std::uint32_t list[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                                         0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                         0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                                         0x3000};
    for (auto w : list)
        if (c == w) return true;
    return false;
}

// The text cut into characters and single bytes that start none, read from
// the front; then as many white-space characters off each end as there are.
std::string_view reference_trim(std::string_view s) {
    // Each unit is a byte offset, its length in bytes, and whether it is a white-space character.
    struct Unit {
        std::size_t at, size;
        bool space;
    };
    std::vector<Unit> units;
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = 0;
        // A length of 0 means no well-formed sequence starts at i. That byte becomes a one-byte
        // unit that is never white space. So C0 A0, the overlong form of a blank, is two kept
        // units.
        std::size_t n = test_support::well_formed_utf8_at(s, i, cp);
        units.push_back({i, n ? n : 1, n != 0 && white_space(cp)});
        i += n ? n : 1;
    }
    std::size_t first = 0, last = units.size();
    while (first < last && units[first].space) ++first;
    while (last > first && units[last - 1].space) --last;
    // A text that is all white space, or empty, gives an empty piece at the start of s, which
    // still lies inside s.
    if (first == last) return s.substr(0, 0);
    // Spans from the first kept unit's start to the last kept unit's end. For example, "  a\t" has
    // units at 0 to 3, first is 2 and last is 3, so the result is substr(2, 1), "a".
    return s.substr(units[first].at, units[last - 1].at + units[last - 1].size - units[first].at);
}

bool is_substring(std::string_view part, std::string_view of) {
    // Compares pointers, not contents, so a result must be a view into s itself; an empty view at
    // s's end passes.
    return part.data() >= of.data() && part.data() + part.size() <= of.data() + of.size();
}

void check_trim(std::string_view s) {
    const std::string_view t = text::trim(s);
    if (!is_substring(t, s)) broken("trim: not a piece of the text", s);
    const std::string_view want = reference_trim(s);
    if (want.empty()) {
        if (!t.empty()) broken("trim: kept a text of white space only", s);
    } else {
        // Both ends are compared by address against the reference. A result with the right
        // contents but taken from another position still fails.
        const auto t_end = t.data() + t.size(), want_end = want.data() + want.size();
        if (t.data() < want.data()) broken("trim: kept white space at the front", s);
        if (t.data() > want.data()) broken("trim: removed more than white space at the front", s);
        if (t_end > want_end) broken("trim: kept white space at the end", s);
        if (t_end < want_end) broken("trim: removed more than white space at the end", s);
    }
    // Trimming must be idempotent: a second trim finds nothing more at either end.
    if (text::trim(t) != t) broken("trim: trimming twice removes more", s);
    // is_blank must hold exactly when trim leaves nothing.
    if (text::is_blank(s) != t.empty()) broken("is_blank disagrees with trim", s);
    // ASCII white space is White_Space: trimming it first changes nothing.
    if (text::trim(text::trim_ascii(s)) != t) broken("trim after trim_ascii differs", s);
}

// The six ASCII white-space bytes that trim_ascii is held to.
bool ascii_space(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }

void check_trim_ascii(std::string_view s) {
    const std::string_view t = text::trim_ascii(s);
    if (!is_substring(t, s)) broken("trim_ascii: not a piece of the text", s);
    // The bytes before t's start are the ones removed from the front, and each must be ASCII white
    // space.
    for (char c : s.substr(0, t.data() - s.data()))
        if (!ascii_space(c)) broken("trim_ascii: removed a byte that is not white space", s);
    // Likewise, each byte after t's end must be ASCII white space.
    for (char c : s.substr(t.data() - s.data() + t.size()))
        if (!ascii_space(c)) broken("trim_ascii: removed a byte that is not white space", s);
    // The ends of t must not be white space, so trimming did not stop early.
    if (!t.empty() && (ascii_space(t.front()) || ascii_space(t.back()))) broken("trim_ascii: kept white space", s);
}

// Takes the input's two halves, so iequals_ascii is also tried on unrelated texts.
void check_case(std::string_view a, std::string_view b) {
    const std::string lower = text::ascii_lower(a);
    if (lower.size() != a.size()) broken("ascii_lower: length changed", a);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        // Only 'A' to 'Z' move, by 32; every other byte, including those at 0x80 and above, stays
        // as it is.
        const char want = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        if (lower[i] != want) broken("ascii_lower: changed a byte that is no capital letter, or missed one", a);
    }
    if (!text::iequals_ascii(a, lower) || !text::iequals_ascii(lower, a)) broken("iequals_ascii: not equal to its lower case", a);
    // Case-insensitive equality must match equality of the two lower-cased forms.
    if (text::iequals_ascii(a, b) != (lower == text::ascii_lower(b))) broken("iequals_ascii disagrees with ascii_lower", a);
}

void check_hex(std::string_view s) {
    constexpr std::string_view lower = "0123456789abcdef", upper = "0123456789ABCDEF";
    for (char c : s) {
        // A byte in neither table must give -1. Digits are in both tables at the same index, so
        // '7' gives 7 either way, and 'F' gives 15 from the upper table.
        int want = -1;
        if (auto k = lower.find(c); k != std::string_view::npos) want = static_cast<int>(k);
        if (auto k = upper.find(c); k != std::string_view::npos) want = static_cast<int>(k);
        if (text::hex_digit(c) != want) broken("hex_digit: wrong value", std::string_view(&c, 1));
    }
}

// Cut at every `sep` and joined again: the same text.
void check_join(char sep, std::string_view s) {
    // Starting with one empty part makes n separators give n+1 parts. For example, ",a," with ','
    // gives "", "a" and "", which join back to ",a,".
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (text::join(parts, std::string_view(&sep, 1)) != s) broken("join: does not give back the text it was cut from", s);
    const std::string doubled = std::string(1, sep) + sep;
    const std::string joined = text::join(parts, doubled);
    // Each of the parts.size() - 1 separators grows by one byte. In the example, 3 + 3 - 1 = 5
    // bytes, ",,a,,".
    if (joined.size() != s.size() + parts.size() - 1) broken("join: wrong length with a longer separator", s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_trim(input);
    check_trim_ascii(input);
    // For an odd size, the second half gets the extra byte.
    check_case(input.substr(0, size / 2), input.substr(size / 2));
    check_hex(input);
    // The first byte is the separator and the rest is the text; an empty input has no first byte,
    // so it is skipped.
    if (size > 0) check_join(input[0], input.substr(1));
    return 0;
}
