// The URL parser against Node's URL on a table of addresses
// (fixtures/url_cases.json, written by fixtures/url_cases.mjs).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/url.hpp"
#include "model/json.hpp"

namespace velkin::platform {
namespace {

// Each fixture row holds an input, an optional base and the reference's href, null when the
// reference refuses; the parser must give the same href for http and https results and must refuse
// every other row.
TEST(UrlParser, AgreesWithNodeOnTheFixtureTable) {
    std::ifstream in(std::string(VELKIN_TEST_DIR) + "/installs/fixtures/url_cases.json");
    ASSERT_TRUE(in) << "fixture missing";
    auto cases = json::Value::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    // With the floor of 300 rows, a truncated or misread fixture fails here instead of passing
    // after comparing only a few rows.
    ASSERT_GT(cases.size(), 300u);
    int compared = 0;
    for (const auto& c : cases) {
        std::string input = c["input"].get<std::string>();
        std::optional<Url> base;
        // A base that does not parse stops the test, because the row's input could not then be
        // resolved the way the reference resolved it.
        if (!c["base"].is_null()) {
            base = parse_url(c["base"].get<std::string>());
            ASSERT_TRUE(base) << c["base"];
        }
        // A null pointer means the input is parsed with no base.
        auto got = parse_url(input, base ? &*base : nullptr);
        std::string expected = c["href"].is_null() ? "" : c["href"].get<std::string>();
        // rfind with position 0 only matches at the start, so this is a prefix test; a null href
        // gives "" and counts as not web, as does any other scheme.
        bool web = expected.rfind("http://", 0) == 0 || expected.rfind("https://", 0) == 0;
        std::string label = "input=" + c["input"].dump() + " base=" + c["base"].dump();
        if (!web) {
            // gtest builds the message only when the expectation fails, that is, only when got
            // holds a value, so got->href() is reached only then.
            EXPECT_FALSE(got) << label << " got " << got->href();
        } else {
            ASSERT_TRUE(got) << label << " expected " << expected;
            EXPECT_EQ(got->href(), expected) << label;
        }
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(cases.size()));
}

// libidn2's IDNA2008 rules refuse some hosts the reference accepts, in
// either form; refusing fails safe.
TEST(UrlParser, StricterThanTheReferenceOnSomeInternationalHosts) {
    // Each of these hosts must be refused outright, with no URL returned.
    for (const char* url : {"http://\xE2\x98\x83.com/", "http://xn--n3h.com/", "http://xn--ab--/"})
        EXPECT_FALSE(parse_url(url)) << url;
}

TEST(UrlParser, PathSegmentsKeepEmptyOnesAndEscapes) {
    struct Case {
        const char* url;
        std::vector<std::string> segments;
    };
    // The path is split on '/' after its leading slash, and escapes are left as they are; a
    // trailing slash gives a last empty segment, a bare host gives one empty segment, and "//o//r"
    // gives "", "o", "", "r".
    for (const auto& c : std::vector<Case>{
             {"https://github.com/o/r/blob/main/a%20b.zip", {"o", "r", "blob", "main", "a%20b.zip"}},
             {"https://github.com/o/r/", {"o", "r", ""}},
             {"https://github.com", {""}},
             {"https://github.com//o//r", {"", "o", "", "r"}},
         }) {
        auto u = parse_url(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(url_path_segments(*u), c.segments) << c.url;
    }
}

TEST(UrlParser, ReportsWhyAnAddressDoesNotParse) {
    struct Case {
        const char* input;
        std::string_view fault;
    };
    for (const auto& c : std::vector<Case>{
             {"https://u.example/api/update", ""},
             {"///api/update", "relative URL without a base"},
             {"", "relative URL without a base"},
             {"https://user@", "empty host"},
             {"http://:80/", "empty host"},
             {"https://a b/", "invalid host"},
             {"https://u.example:99999/", "invalid port number"},
             {"ftp://u.example/", kUnsupportedScheme},
         }) {
        auto got = parse_url_reporting(c.input);
        EXPECT_EQ(got.fault, c.fault) << c.input;
        // The fault is empty exactly when a URL comes back; ftp parses as an address but is
        // refused as an unsupported scheme.
        EXPECT_EQ(got.url.has_value(), c.fault.empty()) << c.input;
    }
}

}  // namespace
}  // namespace velkin::platform
