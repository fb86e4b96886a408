// The three output forms: compact text, pretty text and value trees.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures/invoke_json.hpp"
#include "model/records.hpp"

using namespace velkin;
using namespace velkin::model;

namespace {
// rfind with start position 0 can only match at index 0, so it returns 0 exactly when s begins
// with p; for example, "abc" with "ab" gives 0, which is true.
bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
// The size check comes first so that s.size() - p.size() cannot wrap around as an unsigned value
// when p is longer than s.
bool ends_with(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
}  // namespace

// Whole values keep a trailing ".0". The switch to exponent form sits between 1e15, written in
// full, and 1e16, written "1e16". On the small side it sits between 1e-5, which stays positional,
// and 1e-6. Infinity and NaN have no JSON number, so both are written as null.
TEST(JsonWriter, FloatForms) {
    const std::pair<double, const char*> cases[] = {
        {50.0, "50.0"},         {25.0, "25.0"},       {100.0, "100.0"},  {0.0, "0.0"},
        {-0.0, "-0.0"},         {1.5, "1.5"},         {0.1, "0.1"},      {1.0 / 3, "0.3333333333333333"},
        {1e-5, "0.00001"},      {1e-6, "1e-6"},       {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"},         {1.5e300, "1.5e300"}, {123456.789, "123456.789"},
        {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"},
    };
    // Streaming v labels a failing case with the input value.
    for (const auto& [v, want] : cases) EXPECT_EQ(json::format_double(v), want) << v;
}

TEST(JsonWriter, TextEscapes) {
    std::string out;
    json::append_quoted(out, std::string("a\"b\\c/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9", 16));
    EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
}

TEST(JsonWriter, AsciiEscapedTextReadsBackTheSame) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a":[1,"plain"]})", R"({"a":[1,"plain"]})"},
        {"\"caf\xc3\xa9 \xe2\x82\xac\"", R"("caf\u00e9 \u20ac")"},
        {"\"\xf0\x9f\x98\x80!\"", R"("\ud83d\ude00!")"},
        // Not UTF-8: a stray continuation, an overlong form, a surrogate, a cut-short sequence.
        {"\"\x80\xc0\x80\xed\xa0\x80\xe2\x82\"", "\"\x80\xc0\x80\xed\xa0\x80\xe2\x82\""},
        {"\"\xff\xc3\xa9\"", "\"\xff\\u00e9\""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(json::ascii_escaped(text), want) << text;

    const std::string mixed = R"({"name":"Ünïcödé ✓ 😀","list":["日本語","a\"b"]})";
    const std::string escaped = json::ascii_escaped(mixed);
    // Every output byte is below 0x80, yet both texts parse to equal values, so escaping changes
    // only the spelling.
    for (unsigned char c : escaped) EXPECT_LT(c, 0x80);
    EXPECT_EQ(json::Value::parse(escaped), json::Value::parse(mixed));
}

// Characters a page or a terminal would act on are written as \u escapes,
// which read back to the same value; a byte that is no UTF-8 becomes the
// escape \udcHH, so a value holding the written-out text \xE9 prints apart
// from one holding the byte. Everything else stays as it is.
TEST(JsonWriter, ControlsEscapedKeepsTheValueAndLeavesValidUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a":"caf\u00e9 \n"})", R"({"a":"caf\u00e9 \n"})"},
        {"\"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80\"", "\"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80\""},
        {"\"\x7f\xc2\x85\xc2\x9b\xe2\x80\xa8\xe2\x80\xa9\"", R"("\u007f\u0085\u009b\u2028\u2029")"},
        {"[\"x\xe2\x80\xaetxt\",\"\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c\"]", R"(["x\u202etxt","\u2066\u200f\u061c"])"},
        {"\"a\xff\xe9" "b\"", R"("a\udcff\udce9b")"},
        {R"("a\\xE9")", R"("a\\xE9")"},
        // A surrogate, an overlong form and a cut-short sequence: each byte stands alone.
        {"{\"\xed\xb3\xa9\":\"\xc0\xaf\xe2\x82\"}", R"({"\udced\udcb3\udca9":"\udcc0\udcaf\udce2\udc82"})"},
    };
    // Each case is checked three ways: the exact output, that the output is valid UTF-8, and that
    // the invoke reader accepts it. The parsed input is compared only when the input is valid
    // UTF-8, because Value::parse is given the unescaped text.
    for (const auto& [text, want] : cases) {
        const std::string escaped = json::controls_escaped(text);
        EXPECT_EQ(escaped, want) << text;
        EXPECT_TRUE(json::valid_utf8(escaped)) << text;
        // Read as velkin-invoke documents its lines, the value is the one written.
        const auto read = test_support::read_invoke_json(escaped);
        ASSERT_TRUE(read) << escaped;
        if (json::valid_utf8(text)) {
            EXPECT_EQ(*read, json::Value::parse(text)) << text;
        }
    }
    // Bytes that are not UTF-8 (nlohmann cannot print them: compared as strings).
    const auto bytes = test_support::read_invoke_json(json::controls_escaped(cases[4].first));
    ASSERT_TRUE(bytes && bytes->is_string());
    EXPECT_TRUE(bytes->get<std::string>() == "a\xff\xe9" "b");
    const auto keyed = test_support::read_invoke_json(json::controls_escaped(cases[6].first));
    ASSERT_TRUE(keyed && keyed->is_object() && keyed->size() == 1);
    EXPECT_TRUE(keyed->begin().key() == "\xed\xb3\xa9");
    EXPECT_TRUE(keyed->begin().value() == "\xc0\xaf\xe2\x82");
}

TEST(JsonWriter, CompactAndPrettyForms) {
    // Default settings write every key in a fixed order that is not sorted. The unset obsPath
    // appears as null rather than being left out.
    EXPECT_EQ(to_compact(AppSettings::make_default()),
              R"({"obsPath":null,"setupCompleted":false,"launchOnStartup":true,"minimizeToTray":false,)"
              R"J("language":"English (US)","autoDetectObsVersion":true,"installScope":"user","theme":"dark",)J"
              R"("accentColor":"purple","autoUpdatePlugins":true,"betaUpdates":false,"desktopNotifications":true,)"
              R"("releaseNotifications":true,"developerNews":false,"developerMode":false})");

    PersistedState s;
    s.settings.obsPath = "C:/obs";
    InstallHistoryEntry h;
    h.pluginId = "p";
    h.pluginName = "P";
    h.message = "m";
    h.timestamp = "2024-01-01T00:00:00+00:00";
    // The largest 64-bit unsigned value checks that fileCount is written as an exact integer; a
    // double could not hold all of its digits.
    h.fileCount = 18446744073709551615ull;
    s.installHistory.push_back(h);
    std::string pretty = to_pretty(s);
    // The pretty form indents two spaces per level and puts ": " after each key. The empty
    // installedPlugins object stays on one line as {}.
    EXPECT_PRED2(starts_with, pretty, "{\n  \"settings\": {\n    \"obsPath\": \"C:/obs\"");
    EXPECT_NE(pretty.find("\n  },\n  \"installedPlugins\": {},\n  \"installHistory\": [\n    {\n      \"pluginId\": \"p\","),
              std::string::npos);
    EXPECT_NE(pretty.find("\"fileCount\": 18446744073709551615,"), std::string::npos);
    EXPECT_PRED2(ends_with, pretty, "    }\n  ]\n}");
    // Reading the pretty text back gives a record equal to s, so the pretty form loses nothing.
    EXPECT_EQ(read_text<PersistedState>(pretty).value(), s);
}

TEST(JsonWriter, WrittenOnlyRecordsKeepEveryKey) {
    InstallPluginResponse r;
    r.message = "done";
    // Every unset optional field is written as null, so the key set is the same whatever is filled
    // in.
    EXPECT_EQ(to_compact(r),
              R"({"success":false,"code":null,"message":"done","installedPlugin":null,"manualInstallerPath":null,)"
              R"("downloadPath":null,"installerStarted":false,"canOpenInstallerManually":false,"requiresRestart":false,)"
              R"("conflicts":null,"reviewPlan":null,"selectedAssetName":null,"selectedAssetReason":null,"githubReleaseUrl":null})");
    // A list that is set but empty is written as [] instead of null, which keeps "empty" apart
    // from "unset".
    r.conflicts = StringList{};
    EXPECT_NE(to_compact(r).find(R"("conflicts":[])"), std::string::npos);

    // The enum fields are written as strings such as "tar.xz" and "archive", and the negative
    // score keeps its sign.
    ReleaseAssetCandidate c{"a.zip", "u", "Portable", PackageFileType::TarXz, PackageInstallType::Archive, -40, "why"};
    EXPECT_EQ(to_compact(c),
              R"({"name":"a.zip","downloadUrl":"u","label":"Portable","fileType":"tar.xz","installType":"archive","score":-40,"reason":"why"})");

    // update_progress_percent(50, 200) is 50 / 200 * 100 = 25, which the float form writes as
    // 25.0. The result is capped at 100 when downloaded exceeds the total. A total of zero or an
    // unknown total gives an empty result.
    AppUpdateProgressPayload p{"progress", 50, 200, update_progress_percent(50, 200), "Downloading update..."};
    EXPECT_EQ(to_compact(p),
              R"({"stage":"progress","downloadedBytes":50,"totalBytes":200,"progressPercent":25.0,"message":"Downloading update..."})");
    EXPECT_EQ(update_progress_percent(300, 200), 100.0);
    EXPECT_FALSE(update_progress_percent(1, 0));
    EXPECT_FALSE(update_progress_percent(1, std::nullopt));

    InstallProgressPayload ev{"p", "download", 100, "m", std::nullopt, std::nullopt};
    EXPECT_EQ(to_compact(ev), R"({"pluginId":"p","stage":"download","progress":100,"message":"m","detail":null,"terminal":null})");

    // to_json_string builds the text straight from its arguments, writing each nullopt as null.
    EXPECT_EQ(SupportSubmissionErrorPayload::to_json_string("Nope", std::nullopt, std::nullopt, std::nullopt),
              R"({"message":"Nope","field":null,"fallbackEmail":null,"fallbackMailto":null})");
}

// Tree output sorts keys by byte value, unlike to_compact's fixed order. For example,
// "installKind" comes before "installedAt" because 'K' (0x4B) is below 'e' (0x65), and "backup"
// comes first.
TEST(JsonWriter, ValueTreesSortKeysByBytes) {
    InstalledPluginRecord r;
    std::string tree = json::write_tree(to_tree(r));
    EXPECT_PRED2(starts_with, tree, R"({"backup":)");
    EXPECT_LT(tree.find("installKind"), tree.find("installedAt"));
    EXPECT_NE(tree.find(R"("verificationStatus":null})"), std::string::npos);

    // Passing true gives the pretty layout, still sorted, so accentColor comes first and theme
    // comes last.
    std::string settings = json::write_tree(to_tree(AppSettings::make_default()), true);
    EXPECT_PRED2(starts_with, settings, "{\n  \"accentColor\": ");
    EXPECT_PRED2(ends_with, settings, "\"theme\": \"dark\"\n}");

    std::string det = json::write_tree(to_tree(ObsDetectionState{}));
    EXPECT_PRED2(starts_with, det, R"({"checkedPaths":[)");
    EXPECT_PRED2(ends_with, det, R"("validationKind":null})");
}
