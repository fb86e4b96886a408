/*
 * These tests check semantic-version parsing, precedence ordering and UTC timestamp text.
 * SemVer::parse returns an empty result for any text outside the grammar, and a successful parse
 * round-trips through to_string. semver_precedence gives a negative, zero or positive order, and
 * semver_at_least builds on it. The helper at() turns seconds and nanoseconds since the epoch into
 * time points for the formatting tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "model/semver.hpp"
#include "model/time.hpp"

namespace velkin::model {
namespace {

// Pre-release and build parts are split on dots into identifiers, and a hyphen inside one, as in
// "7-x", belongs to that identifier.
TEST(SemVer, ParsesTheGrammar) {
    auto v = SemVer::parse("30.2.0-beta.1+build.7-x");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 30u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_EQ(v->pre, (std::vector<std::string>{"beta", "1"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "7-x"}));
    EXPECT_EQ(v->to_string(), "30.2.0-beta.1+build.7-x");
    EXPECT_TRUE(SemVer::parse("0.0.0"));
    EXPECT_TRUE(SemVer::parse("1.0.0-alpha-1"));
    EXPECT_TRUE(SemVer::parse("1.0.0+001"));  // build identifiers may have leading zeros
    // The largest 64-bit value parses, while one above it is rejected below, so overflow fails
    // instead of wrapping.
    EXPECT_TRUE(SemVer::parse("18446744073709551615.0.0"));
}

TEST(SemVer, RejectsWhatTheGrammarDoesNot) {
    for (const char* bad : {"", "1", "1.2", "29.1.0.5", "01.2.3", "1.02.3", "1.2.03", "1.2.3-01", "1.2.3-",
                            "1.2.3+", "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.x",
                            "18446744073709551616.0.0", "1.2.3+a+b", "-1.2.3"})
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(SemVer, OrdersByPrecedence) {
    // Each is below the next (the example chain of semver.org, plus numbers).
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "1.10.0", "2.0.0",
                           "30.2.0-beta1", "30.2.0", "30.2.1"};
    // Each adjacent pair is checked both ways round. "beta.2" below "beta.11" shows that numeric
    // identifiers compare as numbers, and "30.2.0-beta1" below "30.2.0" shows that a pre-release
    // ranks under its release.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        auto a = SemVer::parse(chain[i]), b = SemVer::parse(chain[i + 1]);
        ASSERT_TRUE(a && b) << chain[i];
        EXPECT_TRUE(semver_precedence(*a, *b) < 0) << chain[i] << " < " << chain[i + 1];
        EXPECT_TRUE(semver_precedence(*b, *a) > 0) << chain[i + 1] << " > " << chain[i];
    }
    // Build metadata plays no part in precedence, so these two compare equal.
    EXPECT_TRUE(semver_precedence(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b")) == 0);
    EXPECT_TRUE(semver_at_least(*SemVer::parse("30.2.0"), SemVer{30, 2, 0, {}, {}}));
    EXPECT_FALSE(semver_at_least(*SemVer::parse("30.1.9"), SemVer{30, 2, 0, {}, {}}));
}

// A negative seconds value gives a time before 1970; for example, at(-1, 500000000) is half a
// second before the epoch.
SystemTime at(std::int64_t seconds, std::int64_t nanos) {
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(seconds) +
                                                                       std::chrono::nanoseconds(nanos)));
}

TEST(UtcTime, Rfc3339WritesTheFewestFractionDigits) {
    // 2024-05-01T13:45:09Z
    const std::int64_t s = 1714571109;
    EXPECT_EQ(rfc3339_utc(at(s, 0)), "2024-05-01T13:45:09+00:00");
    // The fraction uses 3, 6 or 9 digits, the fewest that hold the value: 120 ms gives ".120",
    // 1000 ns gives ".000001", and whole seconds get no fraction at all.
    EXPECT_EQ(rfc3339_utc(at(s, 120'000'000)), "2024-05-01T13:45:09.120+00:00");
    EXPECT_EQ(rfc3339_utc(at(s, 1'000)), "2024-05-01T13:45:09.000001+00:00");
    EXPECT_EQ(rfc3339_utc(at(s, 123'456'789)), "2024-05-01T13:45:09.123456789+00:00");
    EXPECT_EQ(rfc3339_utc(at(0, 0)), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(rfc3339_utc(at(-1, 500'000'000)), "1969-12-31T23:59:59.500+00:00");
}

TEST(UtcTime, FileStampAndNow) {
    // The file stamp drops the fraction without rounding, so .999 s still gives "09" for the
    // seconds.
    EXPECT_EQ(file_time_stamp(at(1714571109, 999'000'000)), "20240501-134509");
    EXPECT_TRUE(std::regex_match(now_file_time_stamp(), std::regex(R"(\d{8}-\d{6})")));
    EXPECT_TRUE(std::regex_match(now_rfc3339(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")));
}

}  // namespace
}  // namespace velkin::model
