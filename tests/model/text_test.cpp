// The shared text rules at their edges: the bytes just beside each range,
// and what lies outside ASCII, which every caller relies on staying as it is.

#include <gtest/gtest.h>

#include "model/json.hpp"
#include "model/text.hpp"

namespace velkin::text {
namespace {

TEST(TextRules, AsciiCaseTouchesOnlyLetters) {
    EXPECT_EQ(ascii_lower("AZaz@[`{09-_"), "azaz@[`{09-_");
    EXPECT_EQ(ascii_lower("\xC3\x84Z\xC3\xA9"), "\xC3\x84z\xC3\xA9");  // UTF-8 bytes stay
    EXPECT_TRUE(iequals_ascii("Content-TYPE", "content-type"));
    EXPECT_FALSE(iequals_ascii("\xC3\x84", "\xC3\xA4"));  // no Unicode folding
    EXPECT_FALSE(iequals_ascii("ab", "abc"));
    EXPECT_FALSE(iequals_ascii("@", "`"));  // one bit apart, not letters
}

TEST(TextRules, HexDigitsOfEitherCaseAndNothingBeside) {
    struct Case {
        char c;
        int value;
    };
    const Case cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                          {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {'\xC1', -1}};
    for (const auto& c : cases) EXPECT_EQ(hex_digit(c.c), c.value) << c.c;
}

TEST(TextRules, TrimmingByAsciiOrUnicodeWhiteSpace) {
    struct Case {
        std::string_view in, ascii, unicode;
    };
    const Case cases[] = {
        {" \t\n\v\f\rx y\r\n", "x y", "x y"},
        {"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x\xE3\x80\x80", "x"},  // no-break and ideographic space
        {"", "", ""},
        {" \t ", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_ascii(c.in), c.ascii) << c.in;
        EXPECT_EQ(trim(c.in), c.unicode) << c.in;
    }
}

// Only whole, well-formed white-space characters go: a malformed sequence that
// would decode to a space (overlong, cut short, a surrogate) is kept with
// everything inside it.
TEST(TextRules, TrimRemovesOnlyWellFormedWhiteSpace) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"", ""},
        // every White_Space character, at either end
        {"\t\n\v\f\r x \t\n\v\f\r ", "x"},
        {"\xC2\x85\xC2\xA0x\xC2\x85\xC2\xA0", "x"},                          // NEL, no-break space
        {"\xE1\x9A\x80x\xE1\x9A\x80", "x"},                                  // ogham space mark
        {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x8A\xE2\x80\x80", "x"},            // en quad, hair space
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},  // line/paragraph sep, narrow nbsp, ...
        {"\xC2\xA0\xE3\x80\x80 \t", ""},
        // not white space: zero-width space, byte order mark, U+1FFF, Mongolian vowel separator
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
        {"\xE1\xBF\xBFx\xE1\xA0\x8E", "\xE1\xBF\xBFx\xE1\xA0\x8E"},
        // overlong forms of spaces are not characters
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {"\xE0\x80\xA0x\xE0\x80\xA0", "\xE0\x80\xA0x\xE0\x80\xA0"},
        {"\xF0\x80\x80\x89x\xF0\x80\x80\x89", "\xF0\x80\x80\x89x\xF0\x80\x80\x89"},
        {"\xC1\x89 x", "\xC1\x89 x"},
        {" \xC0\xA0 ", "\xC0\xA0"},  // real spaces around one still go
        // other bytes that are not UTF-8 stay and stop the trimming
        {" \x80 x \xFF ", "\x80 x \xFF"},
        {"\xE3\x80 ", "\xE3\x80"},             // ideographic space cut short
        {"\xE3 \x80\x80", "\xE3 \x80\x80"},  // its lead and tail apart
        {"\x80\x80\xE3\x80\x80", "\x80\x80"},  // a stray tail before a real one
        {"\xED\xA0\x80 x", "\xED\xA0\x80 x"},  // a surrogate
        {"\xF4\x90\x80\x80 ", "\xF4\x90\x80\x80"},  // past U+10FFFF
        {std::string_view("\0 x\0", 5), std::string_view("\0 x\0", 5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.out) << ::testing::PrintToString(std::string(c.in));
        EXPECT_EQ(is_blank(c.in), c.out.empty()) << ::testing::PrintToString(std::string(c.in));
    }
}

// A shown line: what would break it or act on a terminal is escaped, every
// other character is kept as it is.
TEST(TextRules, EscapingControlsKeepsEveryOtherCharacter) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"x\x1B[31m\nY: Certificate is expired", "x\\x1B[31m\\nY: Certificate is expired"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"\0\x01\x1F\x7F"sv, "\\x00\\x01\\x1F\\x7F"},
        {" ~", " ~"},                                                                        // printable ASCII's edges
        {"caf\xC3\xA9 \xE2\x86\x92 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x86\x92 \xE2\x80\x94 \xF0\x9F\x98\x80"},
        {"\xC2\x80|\xC2\x9B" "2J|\xC2\x9F", "\\xC2\\x80|\\xC2\\x9B2J|\\xC2\\x9F"},               // C1 controls
        {"\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF"},  // beside them: kept
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9"},  // line, paragraph separator
        // bidirectional controls, each turning what follows around
        {"x\xE2\x80\xAEtxt.exe", "x\\xE2\\x80\\xAEtxt.exe"},                                // U+202E
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},  // U+202A-D
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},  // U+2066-9
        {"\xE2\x80\x8E|\xE2\x80\x8F|\xD8\x9C", "\\xE2\\x80\\x8E|\\xE2\\x80\\x8F|\\xD8\\x9C"},  // U+200E, U+200F, U+061C
        // their neighbours stay: zero-width joiner, U+202F, U+2065, U+2070, Arabic
        {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xB0\xD8\x9B\xD8\x9D\xD8\xB9", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xB0\xD8\x9B\xD8\x9D\xD8\xB9"},
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"cut \xC3", "cut \\xC3"},
        {"\xC0\x8A", "\\xC0\\x8A"},              // an overlong line feed
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},      // a surrogate
        {"C:\\obs\\x1B", "C:\\obs\\x1B"},      // a backslash stays
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_controls(c.in), c.out) << ::testing::PrintToString(std::string(c.in));
        // What it writes is its own escape: a text escaped twice reads as once.
        EXPECT_EQ(escape_controls(c.out), c.out) << ::testing::PrintToString(std::string(c.in));
    }
}

// Whatever bytes come in, what comes out is valid UTF-8 with nothing in it
// that acts on a terminal, breaks a line or turns it around: every one- and
// two-byte text, and each byte after the first two of the separators and of
// the bidirectional controls.
TEST(TextRules, EscapedTextsAreAlwaysPlainUtf8) {
    auto plain = [](const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            char32_t cp = 0;
            const std::size_t n = json::utf8_decode(s, i, cp);
            if (n == 0 || must_escape(cp)) return false;
            i += n;
        }
        return true;
    };
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_TRUE(plain(escape_controls(one))) << a;
        for (int b = 0; b < 256; ++b) {
            const std::string two = one + static_cast<char>(b);
            ASSERT_TRUE(plain(escape_controls(two))) << a << " " << b;
            ASSERT_TRUE(plain(escape_controls("\xE2\x80" + std::string(1, static_cast<char>(b))))) << b;
            ASSERT_TRUE(plain(escape_controls("\xE2\x81" + std::string(1, static_cast<char>(b))))) << b;
        }
    }
}

}  // namespace
}  // namespace velkin::text
