// Reader error texts and positions, and the reading rules of the records.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "catalog/records.hpp"
#include "model/records.hpp"

using namespace velkin;
using namespace velkin::model;

namespace {

// Gives one string for either outcome: "<ok> " plus the compact text of what was read, or the
// error detail. This lets a single table mix inputs that are accepted with inputs that are
// refused.
template <class T>
std::string read_error(std::string_view text) {
    auto r = read_text<T>(text);
    if (r.ok()) return "<ok> " + to_compact(r.value());
    return r.error().detail();
}

// A failed read is recorded together with its detail and input, and T{} is returned so the test
// goes on to its remaining checks.
template <class T>
T read_ok(std::string_view text) {
    auto r = read_text<T>(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().detail()) << " for " << text;
    return r.ok() ? r.value() : T{};
}

// One table row: input text and the exact expected detail, or "<ok>" for input that must be read.
struct Case {
    const char* text;
    const char* error;
};

// A whole state file with one installed record whose members are `rec`.
std::string state_with_record(const std::string& rec) {
    // rec supplies the record's members without braces. They are placed under the key "a" next to
    // an empty settings object, giving a complete state text.
    return R"({"settings":{},"installedPlugins":{"a":{)" + rec + "}}}";
}

// These are the members an installed record is read from, with no trailing comma, so callers add
// extras starting with "," or repeat a member to provoke errors.
const std::string kRecordHead =
    R"("pluginId":"a","installedVersion":"1","installedAt":"t","installLocation":"/x","installedFiles":[],)"
    R"("status":"installed","sourceType":"archive","installKind":"full")";

}  // namespace

// Columns count the bytes read on the current line, up to and including the offending one. Empty
// input stops at column 0 and three spaces at column 3. In "{\"settings\":{}} x" the stray x is
// byte 17. Trailing whitespace, including tab and carriage return, is accepted.
TEST(JsonReader, SyntaxErrorsArePositioned) {
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{}", "missing field `settings` at line 1 column 2"},
        {"{\"settings\":{}} x", "trailing characters at line 1 column 17"},
        {"{\"settings\":{}}\n\t\r ", "<ok>"},
        {"{\"settings\":{},}", "trailing comma at line 1 column 16"},
        {"{\"settings\":{} \"x\":1}", "expected `,` or `}` at line 1 column 16"},
        {"{\"settings\" {}}", "expected `:` at line 1 column 13"},
        {"{\"settings\":{},1:2}", "key must be a string at line 1 column 16"},
        {"{\"settings\":{}", "EOF while parsing an object at line 1 column 14"},
        {"{\"settings\":{\"theme\":\"da", "EOF while parsing a string at line 1 column 24"},
        {"{\"settings\":{\"theme\":nul}}", "expected ident at line 1 column 25"},
        {"{\"settings\":{\"theme\":nu", "EOF while parsing a value at line 1 column 23"},
        {"{\"settings\":{\"theme\":\"a\\x\"}}", "invalid escape at line 1 column 25"},
        {"{\"settings\":{\"theme\":\"a\x01\"}}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 24"},
        {"{\"settings\":{\"theme\":\"\\udc00\"}}", "lone leading surrogate in hex escape at line 1 column 28"},
        {"{\"settings\":{\"theme\":\"\\ud800x\"}}", "unexpected end of hex escape at line 1 column 29"},
        {"{\"settings\":{\"theme\":\"\\u12\"}}", "invalid escape at line 1 column 28"},
        {"{\"settings\":{},\"installHistory\":[],\"x\":[1,}", "expected value at line 1 column 43"},
        {"{\"settings\":{},\"x\":01}", "invalid number at line 1 column 21"},
        {"{\"settings\":{},\"x\":-}", "invalid number at line 1 column 21"},
        {"{\"settings\":{},\"x\":1.}", "invalid number at line 1 column 22"},
        {"{\"settings\":{},\"x\":[1 2]}", "expected `,` or `]` at line 1 column 23"},
        {"{\"settings\":{},\"x\":{\"a\" 1}}", "expected `:` at line 1 column 25"},
        {"{\"settings\":{},\"x\":[", "EOF while parsing a list at line 1 column 20"},
        {"{\"settings\":{},\"x\":[1", "EOF while parsing a list at line 1 column 21"},
        {"{\n  \"settings\": 5\n}", "invalid type: integer `5`, expected struct AppSettings at line 2 column 15"},
    };
    // An accepted input is checked only for the "<ok>" prefix, since its compact text is not part
    // of the case.
    for (const auto& c : cases) {
        std::string got = read_error<PersistedState>(c.text);
        if (std::string(c.error) == "<ok>") {
            EXPECT_EQ(got.rfind("<ok>", 0), 0u) << c.text;
        } else {
            EXPECT_EQ(got, c.error) << "input: " << c.text;
        }
    }
}

// Type errors name what was found, with scalar values quoted, and what was expected. For a scalar,
// the column is the value's last byte: in the null case, the bytes before null number 31, so null
// ends at 35. For the duplicate key, the column sits at the key's closing quote, or one further
// when a space follows it, as the second duplicate case pins.
TEST(JsonReader, TypeAndValueErrorsDescribeWhatWasFound) {
    const Case cases[] = {
        {R"({"settings":{"launchOnStartup":null}})", "invalid type: null, expected a boolean at line 1 column 35"},
        {R"({"settings":{"language":12}})", "invalid type: integer `12`, expected a string at line 1 column 26"},
        {R"({"settings":{"language":-3}})", "invalid type: integer `-3`, expected a string at line 1 column 26"},
        {R"({"settings":{"language":2.0}})", "invalid type: floating point `2.0`, expected a string at line 1 column 27"},
        {R"({"settings":{"language":true}})", "invalid type: boolean `true`, expected a string at line 1 column 28"},
        {R"({"settings":{"obsPath":["x"]}})", "invalid type: sequence, expected a string at line 1 column 23"},
        {R"({"settings":{"theme":{}}})", "invalid type: map, expected a string at line 1 column 21"},
        {R"({"settings":{"setupCompleted":"yes\n"}})",
         "invalid type: string \"yes\\n\", expected a boolean at line 1 column 37"},
        {R"({"settings":{},"installedPlugins":null})", "invalid type: null, expected a map at line 1 column 38"},
        {R"({"settings":{},"installedPlugins":[]})", "invalid type: sequence, expected a map at line 1 column 34"},
        {R"({"settings":{},"installHistory":{}})", "invalid type: map, expected a sequence at line 1 column 32"},
        {R"({"settings":{"theme":"a","theme":"b"}})", "duplicate field `theme` at line 1 column 32"},
        {R"({"settings":{"theme":"a","theme" : "b"}})", "duplicate field `theme` at line 1 column 33"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<PersistedState>(c.text), c.error) << c.text;
}

// fileCount accepts the full unsigned 64-bit range. A negative integer is an invalid value.
// Anything written with a fraction or an exponent, and also "-0", is a floating point type error
// shown in its shortest form, so "1e3" appears as 1000.0. An integer one past the maximum becomes
// a floating point value, and 1e400 overflows the double range.
TEST(JsonReader, NumbersInCountFields) {
    auto entry = [](const std::string& count) {
        return R"({"pluginId":"a","pluginName":"A","action":"install","managed":true,"message":"m",)"
               R"("timestamp":"t","fileCount":)" +
               count + "}";
    };
    EXPECT_EQ(read_ok<InstallHistoryEntry>(entry("18446744073709551615")).fileCount, 18446744073709551615ull);
    EXPECT_EQ(read_ok<InstallHistoryEntry>(entry("0")).fileCount, 0u);
    const Case cases[] = {
        {"-1", "invalid value: integer `-1`, expected usize"},
        {"2.5", "invalid type: floating point `2.5`, expected usize"},
        {"1e3", "invalid type: floating point `1000.0`, expected usize"},
        {"12.0", "invalid type: floating point `12.0`, expected usize"},
        {"-0", "invalid type: floating point `-0.0`, expected usize"},
        {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected usize"},
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected usize"},
        {"1e400", "number out of range"},
        {"null", "invalid type: null, expected usize"},
    };
    // Only the part before " at line" is compared, because the position depends on the wrapper
    // text.
    for (const auto& c : cases) {
        std::string got = read_error<InstallHistoryEntry>(entry(c.text));
        EXPECT_EQ(got.substr(0, got.find(" at line")), c.error) << c.text;
    }
}

// Every number reads as the double nearest to it, however many digits it
// has, so what is written from it reads back to the same double.
TEST(JsonReader, NumbersReadAsTheNearestDouble) {
    // The table below treats this as exactly halfway between 1.0 and the next double up. It rounds
    // to 1.0, while appending 700 zeros and a 1 makes it round up.
    const std::string half_past_one = "1.00000000000000011102230246251565404236316680908203125";
    const std::pair<std::string, double> cases[] = {
        {"2.2222222222222223e60", 0x1.62053a8d89c85p+200},
        {"-2.2222222222222223e60", -0x1.62053a8d89c85p+200},
        {"7.038531e-26", 0x1.5c87fbp-84},
        {"1e23", 0x1.52d02c7e14af6p+76},
        // Exactly halfway between two doubles: the even one; any digit past
        // the half, however far along, tips it to the one above.
        {"9007199254740993.0", 0x1p+53},
        {"9007199254740993.00000000000000000001", 0x1.0000000000001p+53},
        {half_past_one, 1.0},
        {half_past_one + std::string(700, '0') + "1", 0x1.0000000000001p+0},
        {"123456789012345678901234567890", 0x1.8ee90ff6c373ep+96},
        // Subnormals, and either side of half the smallest one.
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
        {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
        {"2.4703282292062327e-324", 0.0},
        {"-1e-400", -0.0},
        // The largest double, also from below the halfway point above it.
        {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
        {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
        {"8.98846567431158e307", 0x1p+1023},
    };
    // Doubles are compared by bit pattern, so the sign of a zero counts. Each case is read as a
    // double, read through json::Value, and then written with to_compact and read again, which
    // must give the same bits.
    auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
    for (const auto& [text, want] : cases) {
        double got = read_ok<double>(text);
        EXPECT_EQ(bits(got), bits(want)) << text << " read as " << to_compact(got);
        EXPECT_EQ(bits(read_ok<json::Value>(text).get<double>()), bits(want)) << text;
        std::string written = to_compact(got);
        EXPECT_EQ(bits(read_ok<double>(written)), bits(got)) << text << " written as " << written;
    }
    // This text lies past the halfway point above the largest double, so it is refused. Column 22
    // is its full length.
    EXPECT_EQ(read_error<double>("1.7976931348623159e308"), "number out of range at line 1 column 22");
}

// A status is read from its name as a string, or from an object with that name as its only key and
// a null value. Names must match exactly, with no case folding, trimming or underscore form.
TEST(JsonReader, EnumerationForms) {
    auto rec = [](const std::string& status) {
        return R"({"pluginId":"a","installedVersion":"1","installedAt":"t","installLocation":"/x",)"
               R"("installedFiles":[],"status":)" +
               status + R"(,"sourceType":"archive","installKind":"full"})";
    };
    EXPECT_EQ(read_ok<InstalledPluginRecord>(rec(R"("manual-step")")).status, InstalledPluginStatus::ManualStep);
    EXPECT_EQ(read_ok<InstalledPluginRecord>(rec(R"({ "missing-files" : null })")).status,
              InstalledPluginStatus::MissingFiles);
    const std::string list = "expected one of `installed`, `manual-step`, `missing-files`";
    const Case cases[] = {
        {R"("Manual-step")", "unknown variant `Manual-step`, "},
        {R"(" manual-step")", "unknown variant ` manual-step`, "},
        {R"("manual_step")", "unknown variant `manual_step`, "},
        {R"({"installed":true})", "invalid type: boolean `true`, expected unit"},
        {R"({"installed":null,"x":null})", "expected value"},
        {R"({})", "expected value"},
        {R"({1:null})", "invalid type: integer `1`, expected variant identifier"},
        {"1", "expected value"},
        {"null", "expected value"},
    };
    // A case whose expected text ends in a space gets the list of accepted names appended. An
    // object with a non-null value, an empty object, two keys, or a non-string, non-object value
    // each gives its own text.
    for (const auto& c : cases) {
        std::string got = read_error<InstalledPluginRecord>(rec(c.text));
        std::string want = c.error;
        if (want.back() == ' ') want += list;
        EXPECT_EQ(got.substr(0, got.find(" at line")), want) << c.text;
    }
    // Two names read "`a` or `b`"; aliases are listed among the accepted names.
    EXPECT_EQ(read_error<InstalledPluginRecord>(R"({"pluginId":"a","installedVersion":"1","installedAt":"t",)"
                                                R"("installLocation":"/x","installedFiles":[],"status":"installed",)"
                                                R"("sourceType":"archive","installKind":"all"})"),
              "unknown variant `all`, expected `full` or `guided` at line 1 column 163");
    // The name is the input's: a NUL, a control or a bidirectional control in
    // it is shown escaped, and the position after it is kept.
    EXPECT_EQ(read_error<std::vector<InstallKind>>(R"(["a\u0000b\u202e"])"),
              "unknown variant `a\\x00b\\xE2\\x80\\xAE`, expected `full` or `guided` at line 1 column 17");
    // Aliases read as their canonical values, and writing gives the canonical names. The refusal
    // lists every accepted name, aliases included, in the reader's own order.
    auto strategy = read_text<std::vector<ResourceInstallType>>(R"(["obs_script","guide_only","custom_dock_bundle"])");
    ASSERT_TRUE(strategy.ok());
    EXPECT_EQ(to_compact(strategy.value()), R"(["script_file","manual_guide","dock_bundle"])");
    EXPECT_EQ(read_error<std::vector<ResourceInstallType>>(R"(["plugin"])"),
              "unknown variant `plugin`, expected one of `native_plugin`, `obs_script`, `script_file`, "
              "`external_installer`, `zip_extract`, `browser_source_bundle`, `custom_dock_bundle`, `dock_bundle`, "
              "`theme_bundle`, `guide_only`, `manual_guide` at line 1 column 9");
}

// Empty settings read as AppSettings::make_default. managed defaults to true when absent, a null
// packageId reads as empty, and the unknown "extra" member is skipped. Writing emits every
// optional member, as null when unset.
TEST(JsonReader, StateFileRecords) {
    // Defaults, the canonical form after a round trip, and last-wins map keys.
    auto s = read_ok<PersistedState>(R"({"settings":{}})");
    EXPECT_EQ(s.settings, AppSettings::make_default());
    EXPECT_EQ(to_compact(s.installedPlugins), "{}");

    auto rec = read_ok<PersistedState>(state_with_record(kRecordHead + R"(,"packageId":null,"extra":{"deep":[1,[2]]})"));
    const auto& r = rec.installedPlugins.at("a");
    EXPECT_TRUE(r.managed);
    EXPECT_FALSE(r.packageId);
    EXPECT_EQ(to_compact(r),
              R"({"pluginId":"a","installedVersion":"1","installedAt":"t","managed":true,"installLocation":"/x",)"
              R"("installedFiles":[],"status":"installed","sourceType":"archive","installKind":"full",)"
              R"("packageId":null,"downloadPath":null,"installMethod":null,"backup":null,"verificationStatus":null,)"
              R"("lastVerifiedAt":null})");

    // A repeated map key keeps the later value, here the second "obs-b" with its unknown member.
    // Keys iterate in byte order, so "Obs-a" comes before "obs-a".
    auto order = read_ok<PersistedState>(R"({"settings":{},"installedPlugins":{"obs-b":)" + std::string("{") +
                                         kRecordHead + R"(},"Obs-a":{)" + kRecordHead + R"(},"obs-a":{)" +
                                         kRecordHead + R"(},"obs-b":{)" + kRecordHead + R"(,"installedVersion2":"x"}}})");
    std::string keys;
    for (const auto& [k, _] : order.installedPlugins) keys += k + " ";
    EXPECT_EQ(keys, "Obs-a obs-a obs-b ");

    // Repeating a member of a record is refused even when the value is the same, and leaving out
    // installedFiles is refused.
    EXPECT_EQ(read_error<PersistedState>(state_with_record(kRecordHead + R"(,"status":"installed")")).substr(0, 24),
              "duplicate field `status`");
    std::string no_files = R"("pluginId":"a","installedVersion":"1","installedAt":"t","installLocation":"/x",)"
                           R"("status":"installed","sourceType":"archive","installKind":"full")";
    EXPECT_EQ(read_error<PersistedState>(state_with_record(no_files)).substr(0, 30), "missing field `installedFiles`");

    // Both file lists default to empty, while backupRoot is required. Column 23 is the end of the
    // text, where the record closes.
    auto backup = read_ok<InstallBackupRecord>(R"({"backupRoot":"/b"})");
    EXPECT_EQ(to_compact(backup), R"({"backupRoot":"/b","overwrittenFiles":[],"createdFiles":[]})");
    EXPECT_EQ(read_error<InstallBackupRecord>(R"({"overwrittenFiles":[]})"), "missing field `backupRoot` at line 1 column 23");
    // managed is required in a history entry, unlike in an installed record.
    EXPECT_EQ(read_error<InstallHistoryEntry>(
                  R"({"pluginId":"a","pluginName":"A","action":"install","message":"m","timestamp":"t","fileCount":1})"),
              "missing field `managed` at line 1 column 96");
}

// A record may also be read from an array, by position. Too few elements is an invalid length
// naming the full count, an element past the end is trailing characters, and a trailing comma is
// refused. The nested settings array reads obsPath first.
TEST(JsonReader, ArrayForms) {
    const Case cases[] = {
        {R"([])", "invalid length 0, expected struct PersistedState with 3 elements at line 1 column 2"},
        {R"([{},{},[],1])", "trailing characters at line 1 column 11"},
        {R"([{},{},[],])", "trailing comma at line 1 column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<PersistedState>(c.text), c.error) << c.text;
    EXPECT_EQ(read_ok<PersistedState>(R"([[ "/obs", true ]])").settings.obsPath, std::optional<std::string>("/obs"));

    // Elements read by position, and once the array runs out, each member left takes its default
    // until one has none. With only three elements, managed at position 3 takes its default and
    // installLocation at position 4 has none, so the error reports length 4. Eleven elements are
    // enough, ten are not.
    const std::string rec11 = R"(["a","1","t",true,"/x",[],"installed","archive","full",null,null)";
    auto r = read_ok<InstalledPluginRecord>(rec11 + "]");
    EXPECT_FALSE(r.installMethod);
    EXPECT_EQ(read_error<InstalledPluginRecord>(R"(["a","1","t"])"),
              "invalid length 4, expected struct InstalledPluginRecord with 15 elements at line 1 column 13");
    EXPECT_EQ(read_error<InstalledPluginRecord>(R"(["a","1","t",true,"/x",[],"installed","archive","full",null])"),
              "invalid length 10, expected struct InstalledPluginRecord with 15 elements at line 1 column 60");
    EXPECT_EQ(read_error<InstallHistoryEntry>(R"(["a","A",null,"install",true,null,"m","t",1,null])"),
              "invalid length 10, expected struct InstallHistoryEntry with 11 elements at line 1 column 49");

    // Some records need every position filled: three here, with a fourth refused as trailing.
    // PluginInstallStrategy needs one element, even null, and its lists then default to empty.
    EXPECT_EQ(read_error<PluginPrimaryEntryFile>(R"(["r","l"])"),
              "invalid length 2, expected struct PluginPrimaryEntryFile with 3 elements at line 1 column 9");
    EXPECT_EQ(read_error<PluginPrimaryEntryFile>(R"(["r","l","p","q"])"), "trailing characters at line 1 column 14");
    EXPECT_EQ(read_error<PluginInstallStrategy>("[]"),
              "invalid length 0, expected struct PluginInstallStrategy with 4 elements at line 1 column 2");
    EXPECT_EQ(to_compact(read_ok<PluginInstallStrategy>("[null]")),
              R"({"kind":null,"moduleNameAliases":[],"binaryNameHints":[],"resourceDirHints":[]})");
    // Five elements fall short of PluginPackage's required positions, while six read, with
    // recommended defaulting to false.
    EXPECT_EQ(read_error<PluginPackage>(R"(["id","windows","L","zip","archive"])").substr(0, 63),
              "invalid length 5, expected struct PluginPackage with 8 elements");
    EXPECT_EQ(read_ok<PluginPackage>(R"(["id","windows","L","zip","archive","u"])").recommended, false);
}

TEST(JsonReader, CatalogueEntryRules) {
    // A minimal entry: every required key, nothing else.
    const std::string required =
        R"("id":"x","moduleName":"x","name":"X","tagline":"t","description":"d","longDescription":"l",)"
        R"("author":"a","version":"1","supportedPlatforms":["windows"],"category":"c","homepageUrl":"h",)"
        R"("iconKey":"i","screenshots":[],"installNotes":[],"verified":true,"featured":false,"guideOnly":false,)"
        R"("lastUpdated":"2024-01-01","downloadCount":"1K","accentFrom":"#000","accentTo":"#fff","packages":[])";
    auto entry = [&](const std::string& extra) { return "{" + required + extra + "}"; };

    // Input accepted the supportedObsVersions spelling, but output uses the supportedOBSVersions
    // spelling. Absent lists and flags are written with defaults, and reading the output back
    // gives an equal entry.
    auto e = read_ok<PluginCatalogEntry>(entry(R"(,"supportedObsVersions":"30","minObsVersion":"30.0.0","maxObsVersion":null)"));
    std::string out = to_compact(e);
    EXPECT_NE(out.find(R"("supportedOBSVersions":"30","minOBSVersion":"30.0.0","maxOBSVersion":null)"), std::string::npos);
    EXPECT_NE(out.find(R"("searchTags":[])"), std::string::npos);
    EXPECT_NE(out.find(R"("downloadButtonPresent":false)"), std::string::npos);
    EXPECT_NE(out.find(R"("installStrategy":null,"packages":[]})"), std::string::npos);
    EXPECT_EQ(read_ok<PluginCatalogEntry>(out), e);  // round trip

    const std::string versions = R"(,"supportedOBSVersions":"30","minOBSVersion":"30.0.0")";
    auto err = [&](const std::string& extra) {
        std::string got = read_error<PluginCatalogEntry>(entry(versions + extra));
        return got.substr(0, got.find(" at line"));
    };
    // The alias and the written spelling count as the same member, so giving both is a duplicate.
    // Defaulted lists and booleans still refuse an explicit null, and githubStars must be an
    // unsigned integer.
    EXPECT_EQ(err(R"(,"minObsVersion":"1")"), "duplicate field `minOBSVersion`");
    EXPECT_EQ(err(R"(,"searchTags":null)"), "invalid type: null, expected a sequence");
    EXPECT_EQ(err(R"(,"downloadButtonPresent":null)"), "invalid type: null, expected a boolean");
    EXPECT_EQ(err(R"(,"githubStars":12.5)"), "invalid type: floating point `12.5`, expected u64");
    EXPECT_EQ(err(R"(,"githubStars":-1)"), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(err(R"(,"installStrategy":"hybrid")"), "invalid type: string \"hybrid\", expected struct PluginInstallStrategy");
    EXPECT_EQ(err(R"(,"supportedPlatforms":[])"), "duplicate field `supportedPlatforms`");
    // Members that are unknown, including wrong-case names such as "SupportedPlatforms", are
    // skipped. installType takes any string.
    auto loose = read_ok<PluginCatalogEntry>(entry(versions + R"(,"SupportedPlatforms":1,"packages2":[[[]]],"installType":"anything")"));
    EXPECT_EQ(loose.installType, std::optional<std::string>("anything"));
    EXPECT_EQ(err(R"(,"installStrategy":[])"), "invalid length 0, expected struct PluginInstallStrategy with 4 elements");
    EXPECT_EQ(read_ok<PluginCatalogEntry>(entry(versions + R"(,"iconUrl":null,"githubStars":12)")).githubStars,
              std::optional<std::uint64_t>(12));
    std::string wrong_case = entry(versions);
    wrong_case.replace(wrong_case.find(R"("id")"), 4, R"("ID")");
    // Member names are case-sensitive, so "ID" leaves id missing.
    EXPECT_EQ(read_error<PluginCatalogEntry>(wrong_case).substr(0, 16), "missing field `i");

    // Array forms: 54 elements read, fewer fail at the first position without a default.
    std::string arr = "[" + std::string(R"("x","x","X","t","d","l","a","1",["windows"],"30","30.0.0",null,"c","h")");
    // Fourteen values plus eight nulls make 22 elements. The next position has no default, so the
    // length reported is 23. Adding 31 more gives 53, which still fails at the last position. 54
    // reads, and a 55th is trailing characters.
    for (int k = 14; k < 22; ++k) arr += ",null";
    auto arr22 = arr + "]";
    EXPECT_EQ(read_error<PluginCatalogEntry>(arr22).substr(0, 70),
              "invalid length 23, expected struct PluginCatalogEntry with 54 elements");
    arr += R"(,null,null,null,null,null,null,null,null,[],[],null,"i",null,[],[],true,false,false,false,null,null,)"
           R"([],[],[],[],null,"2024","1K","#0","#f",null)";
    EXPECT_EQ(read_error<PluginCatalogEntry>(arr + "]").substr(0, 70),
              "invalid length 53, expected struct PluginCatalogEntry with 54 elements");
    EXPECT_TRUE(read_text<PluginCatalogEntry>(arr + ",[]]").ok());
    EXPECT_EQ(read_error<PluginCatalogEntry>(arr + ",[],1]").substr(0, 19), "trailing characters");
}

TEST(JsonReader, ServiceReplies) {
    // The uploader member of each asset is not read, so its nested contents are skipped.
    const std::string asset = R"({"name":"a.zip","browser_download_url":"u","size":3,"uploader":{"login":"x","n":[1,{}]}})";
    auto rel = read_ok<GitHubApiRelease>(R"({"url":"x","tag_name":"v1","name":null,"html_url":"h","assets":[)" + asset + "," +
                                         asset + R"(],"author":{"id":1}})");
    EXPECT_EQ(rel.assets.size(), 2u);
    EXPECT_FALSE(rel.name);
    auto err = [](const std::string& t) {
        std::string got = read_error<GitHubApiRelease>(t);
        return got.substr(0, got.find(" at line"));
    };
    // Member names are matched exactly, so "Tag_name" leaves tag_name missing. Required members
    // are reported in order, tag_name before html_url.
    EXPECT_EQ(err(R"({"Tag_name":"v1"})"), "missing field `tag_name`");
    EXPECT_EQ(err(R"({"tag_name":"v1"})"), "missing field `html_url`");
    EXPECT_EQ(err(R"({"tag_name":"v1","html_url":"h","assets":null})"), "invalid type: null, expected a sequence");
    EXPECT_EQ(err(R"({"tag_name":"v1","html_url":"h","assets":[{"name":"a","browser_download_url":"u","size":null}]})"),
              "invalid type: null, expected u64");
    EXPECT_EQ(err(R"({"tag_name":"v1","tag_name":"v1"})"), "duplicate field `tag_name`");
    // The array form needs five elements, and a bare string is refused as the wrong type for the
    // whole record.
    EXPECT_EQ(err(R"(["v1",null,"h",null])"), "invalid length 4, expected struct GitHubApiRelease with 5 elements");
    EXPECT_EQ(err(R"("v1")"), "invalid type: string \"v1\", expected struct GitHubApiRelease");

    // A body nested a million levels deep under an unknown key is skipped, not a crash.
    std::string deep(1000000, '[');
    deep += std::string(1000000, ']');
    EXPECT_TRUE(read_text<GitHubApiRelease>(R"({"deep":)" + deep + R"(,"tag_name":"v","html_url":"h","assets":[]})").ok());

    auto meta_err = [](const std::string& t) {
        std::string got = read_error<UpdateMetadataResponse>(t);
        return got.substr(0, got.find(" at line"));
    };
    const std::string req = R"("latestVersion":"2","minimumSupportedVersion":"1","releaseNotes":"n","releaseTag":"t","releaseUrl":"u")";
    // channel is required, and selectedAssetSize must be an integer, so 1e3 is refused as floating
    // point. The accepted text ends with a space, which is allowed after the value.
    EXPECT_EQ(meta_err("{" + req + "}"), "missing field `channel`");
    EXPECT_EQ(meta_err("{" + req + R"(,"channel":"stable","selectedAssetSize":1e3})"),
              "invalid type: floating point `1000.0`, expected u64");
    auto meta = read_ok<UpdateMetadataResponse>("{" + req + R"(,"channel":"stable","status":null,"selectedAssetSize":18446744073709551615} )");
    EXPECT_FALSE(meta.status);
    EXPECT_EQ(meta.selectedAssetSize, std::optional<std::uint64_t>(18446744073709551615ull));

    // An empty error object reads, with its message left empty.
    auto support = read_ok<SupportSubmissionResponse>(R"({"ok":false,"error":{},"requestId":"r"})");
    ASSERT_TRUE(support.error);
    EXPECT_FALSE(support.error->message);
    EXPECT_EQ(read_error<SupportSubmissionResponse>(R"({"ok":"true"})"),
              "invalid type: string \"true\", expected a boolean at line 1 column 12");
}

TEST(JsonReader, InvalidUtf8InReadStringsIsRefused) {
    // A read string with bytes that are not valid UTF-8 is refused at its first bad byte. A
    // skipped member's string is not checked at all.
    EXPECT_EQ(read_error<PersistedState>("{\"settings\":{\"theme\":\"\xff\"}}"),
              "invalid unicode code point at line 1 column 24");
    // Skipped values are not checked.
    EXPECT_TRUE(read_text<PersistedState>("{\"settings\":{\"x\":\"\xff\"}}").ok());
}

// One whole text read as a value tree: a string's bytes, an object's one
// key as "key " and its bytes, or "error: " and the reader's text.
std::string read_with(std::string_view text, json::LoneSurrogates lone) {
    // check_utf8 is on and the lone-surrogate mode is chosen by the caller. expect_end refuses
    // anything after the value. An object shows its first key, a string its bytes, and a read
    // error its text after "error: ".
    try {
        json::TextReader reader(text, /*check_utf8=*/true, lone);
        json::Value v;
        reader.read_value(v);
        reader.expect_end();
        return v.is_object() ? "key " + v.begin().key() : v.get<std::string>();
    } catch (const json::ReadError& e) {
        return "error: " + e.text();
    }
}

// A lone \udc80 to \udcff is a byte only where asked (velkin-invoke's
// arguments, which read back what it prints); by default, and for the
// escapes no printer writes, the refusal is the one records have always had.
TEST(JsonReader, LoneSurrogatesReadAsBytesOnlyWhenAsked) {
    struct Case {
        std::string text;
        std::string refused;  // by default
        std::string as_bytes;
    };
    const std::string lone = "error: lone leading surrogate in hex escape at line 1 column ";
    const std::string not_utf8 = "error: invalid unicode code point at line 1 column ";
    const Case cases[] = {
        {R"("caf\udce9")", lone + "10", "caf\xE9"},
        {R"("\udc80")", lone + "7", "\x80"},
        {R"("\udcff\udc80")", lone + "7", "\xFF\x80"},
        {R"("\udc7f")", lone + "7", lone + "7"},    // no byte a printer writes so
        {R"("\udc00")", lone + "7", lone + "7"},
        {R"("\udfff")", lone + "7", lone + "7"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a pair is its character
        {R"("\ud800\udce9")", "\xF0\x90\x83\xA9", "\xF0\x90\x83\xA9"},
        {R"("\ud800")", "error: unexpected end of hex escape at line 1 column 8",
         "error: unexpected end of hex escape at line 1 column 8"},  // a lone high surrogate
        {R"("\ud800x")", "error: unexpected end of hex escape at line 1 column 8",
         "error: unexpected end of hex escape at line 1 column 8"},
        {R"({"\udce9":1})", lone + "8", "key \xE9"},
        // The text between escapes is UTF-8 in either mode.
        {"\"\xE9\"", not_utf8 + "3", not_utf8 + "3"},
        {"\"\xC3\\udca9\"", lone + "8", not_utf8 + "9"},
    };
    // Each text is read in both modes, and each result is compared with its own expected column.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_with(c.text, json::LoneSurrogates::Refused), c.refused);
        EXPECT_EQ(read_with(c.text, json::LoneSurrogates::BytesDc80ToDcff), c.as_bytes);
    }
}

TEST(JsonTreeReader, CommandArguments) {
    using json::Value;
    // Reading from an already parsed Value gives the same messages as reading text, but without a
    // position.
    auto req = [](const char* text) { return read_tree<InstallRequest>(Value::parse(text)); };
    auto r = req(R"({"pluginId":"a","name":"Display name","overwrite":null})");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().overwrite);
    const Case cases[] = {
        {R"({})", "missing field `pluginId`"},
        {R"({"pluginId":null})", "invalid type: null, expected a string"},
        {R"({"pluginId":"a","overwrite":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"(["a"])", "invalid length 1, expected struct InstallRequest with 5 elements"},
        {R"(["a",null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
        {R"("a")", "invalid type: string \"a\", expected struct InstallRequest"},
        {R"(5)", "invalid type: integer `5`, expected struct InstallRequest"},
    };
    for (const auto& c : cases) {
        auto got = req(c.text);
        ASSERT_FALSE(got.ok()) << c.text;
        EXPECT_EQ(got.error().detail(), c.error) << c.text;
    }
    // Five elements fill InstallRequest, six are too many, and one is reported as too short.
    EXPECT_TRUE(req(R"(["a",null,null,null,null])").ok());

    // AppSettings reads from a two-element array, but sixteen elements are too many.
    auto settings = read_tree<AppSettings>(Value::parse(R"(["/obs", true])"));
    ASSERT_TRUE(settings.ok());
    EXPECT_TRUE(settings.value().setupCompleted);
    EXPECT_EQ(read_tree<AppSettings>(Value::parse("[null,false,true,false,\"l\",true,\"u\",\"t\",\"a\",true,false,true,true,false,false,1]"))
                  .error()
                  .detail(),
              "invalid length 16, expected fewer elements in array");

    // properties is a free-form value, and null is kept as null. Named members are still required,
    // apiKey here.
    auto analytics = read_tree<AnalyticsEventRequest>(Value::parse(R"(["k","h","e","d",null,null])"));
    ASSERT_TRUE(analytics.ok());
    EXPECT_TRUE(analytics.value().properties.is_null());
    EXPECT_EQ(read_tree<AnalyticsEventRequest>(Value::parse(R"({"apiHost":"h","distinctId":"d"})")).error().detail(),
              "missing field `apiKey`");
    EXPECT_EQ(read_tree<SupportSubmissionRequest>(Value::parse(R"(["k","e",null,"m",null,null,"1","i"])")).error().detail(),
              "invalid length 8, expected struct SupportSubmissionRequest with 9 elements");
}

// Free-form values are read by our reader too: its errors, never a library's.
TEST(JsonReader, FreeFormValuesGiveReaderErrors) {
    // Every properties case sits after the prefix ["","","","",null,null, which is 23 bytes, so
    // the lone "x" fails at column 24. Each error column equals the offset within properties plus
    // 23.
    auto analytics = [](const std::string& properties) { return R"(["","","","",null,null,)" + properties + "]"; };
    struct ValueCase {
        std::string text;
        const char* error;
    };
    const ValueCase cases[] = {
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 30"},
        {"1e999", "number out of range at line 1 column 28"},
        {"-1e999", "number out of range at line 1 column 29"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 31"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 26"},
        {"{\"a\":[1,{\"b\":\"\xc3\"}]}", "invalid unicode code point at line 1 column 39"},
        {"{\"\xc3\":1}", "invalid unicode code point at line 1 column 27"},
        {"[1,]", "trailing comma at line 1 column 27"},
        {"{\"a\":1,}", "trailing comma at line 1 column 31"},
        {"{1:2}", "key must be a string at line 1 column 25"},
        {"[01]", "invalid number at line 1 column 26"},
        {"nul", "expected ident at line 1 column 27"},
        {"x", "expected value at line 1 column 24"},
        // With the record's own "[", as deep as any typed value may go.
        {std::string(126, '[') + std::string(126, ']'), "<ok>"},
        {std::string(127, '[') + std::string(127, ']'), "recursion limit exceeded at line 1 column 150"},
    };
    for (const auto& c : cases) {
        std::string got = read_error<AnalyticsEventRequest>(analytics(c.text));
        if (std::string(c.error) == "<ok>") EXPECT_EQ(got.rfind("<ok>", 0), 0u) << got;
        else EXPECT_EQ(got, c.error) << "properties: " << c.text;
    }

    auto ok = read_ok<AnalyticsEventRequest>(analytics(
        R"({"b":[true,false,null],"a":{"n":-5,"u":18446744073709551615,"f":2.5,"z":-0,"big":18446744073709551616},)"
        R"("s":"\u00e9\ud83d\ude00\n","a":1})"));
    const auto& p = ok.properties;
    // The second "a" replaces the nested object given earlier under the same key.
    EXPECT_EQ(p["a"], 1);  // a repeated key keeps the later value
    EXPECT_EQ(p["s"], "\xc3\xa9\xf0\x9f\x98\x80\n");
    EXPECT_EQ(p["b"], json::Value::parse("[true,false,null]"));
    auto q = read_ok<AnalyticsEventRequest>(analytics(R"({"n":-5,"u":18446744073709551615,"z":-0,"big":18446744073709551616})"))
                 .properties;
    // A negative integer stays signed and the unsigned maximum stays unsigned. -0 becomes a
    // floating point value with its sign kept, and a number past the unsigned range becomes
    // floating point.
    EXPECT_TRUE(q["n"].is_number_integer() && q["n"].get<std::int64_t>() == -5);
    EXPECT_TRUE(q["u"].is_number_unsigned() && q["u"].get<std::uint64_t>() == 18446744073709551615ull);
    EXPECT_TRUE(q["z"].is_number_float() && std::signbit(q["z"].get<double>()));
    EXPECT_TRUE(q["big"].is_number_float());
    // Writing, reading back and writing again gives the same text.
    EXPECT_EQ(to_compact(read_ok<AnalyticsEventRequest>(to_compact(ok))), to_compact(ok));
}

// Every one-byte change and every cut of a record text is read or refused
// with a reader error; what is read writes back to text that reads the same.
TEST(JsonReader, MutatedRecordTextsAreReadOrRefused) {
    const std::string base =
        R"({"apiKey":"k","apiHost":"h","eventName":"e","distinctId":"d","timestamp":null,)"
        R"("properties":{"list":[1,-2,3.5e2,"\u00e9\ud83d\ude00",{"x":[]}],"t":true,"n":null}})";
    // The replacement bytes are structural JSON characters, digits and escape letters, a NUL and
    // two bytes that cannot start UTF-8. Each one is written at every position.
    const char replacements[] = {'\0', '"', '\\', '[', ']', '{', '}', ',', ':', '-', '1', 'e', 'u', '\x80', '\xff'};
    int read = 0, refused = 0;
    // A refusal must carry a position. A read must write to text that reads again and writes out
    // unchanged.
    auto check = [&](const std::string& text) {
        auto r = read_text<AnalyticsEventRequest>(text);
        if (!r.ok()) {
            ++refused;
            EXPECT_NE(r.error().detail().find(" at line 1 column "), std::string::npos) << r.error().detail();
            return;
        }
        ++read;
        std::string once = to_compact(r.value());
        auto again = read_text<AnalyticsEventRequest>(once);
        ASSERT_TRUE(again.ok()) << once;
        EXPECT_EQ(to_compact(again.value()), once);
    };
    // For each position, the text is cut there, each replacement byte is written there, and a lone
    // high escape and an overflowing number are inserted there.
    for (std::size_t i = 0; i < base.size(); ++i) {
        check(base.substr(0, i));
        for (char c : replacements) {
            std::string text = base;
            text[i] = c;
            check(text);
        }
        check(base.substr(0, i) + "\\ud800" + base.substr(i));
        check(base.substr(0, i) + "1e999" + base.substr(i));
    }
    // Both counters above zero show that the mutations reached both outcomes.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}
