// The shared text rules at their edges: the bytes just beside each range,
// and what lies outside ASCII, which every caller relies on staying as it is.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velkin::text
