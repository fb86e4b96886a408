// Loading small catalogues, and the catalogue records' reading and writing
// rules that the generic reader tests do not already pin down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "catalog/catalog.hpp"
#include "fixtures/invoke_run.hpp"
#include "model/json.hpp"

using namespace velkin;
using namespace velkin::model;
using velkin::catalog::PluginCatalogEntry;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;
using Ordered = nlohmann::ordered_json;

// The 24 required members, in table order.
const Members kRequired = {
    {"id", R"("x")"},
    {"moduleName", R"("x")"},
    {"name", R"("X")"},
    {"tagline", R"("t")"},
    {"description", R"("d")"},
    {"longDescription", R"("l")"},
    {"author", R"("a")"},
    {"version", R"("1.0")"},
    {"supportedPlatforms", R"(["windows","linux"])"},
    {"supportedOBSVersions", R"("OBS 30+")"},
    {"minOBSVersion", R"("30.0.0")"},
    {"category", R"("Tools")"},
    {"homepageUrl", R"("https://h")"},
    {"iconKey", R"("music")"},
    {"screenshots", R"([])"},
    {"installNotes", R"(["n"])"},
    {"verified", "true"},
    {"featured", "false"},
    {"guideOnly", "false"},
    {"lastUpdated", R"("2024-01-02")"},
    {"downloadCount", R"("1.5K")"},
    {"accentFrom", R"("#000000")"},
    {"accentTo", R"("#ffffff")"},
    {"packages", R"([])"},
};

// Every key an entry is written with, in order.
const std::vector<std::string> kAllKeys = {
    "id", "moduleName", "name", "tagline", "description", "longDescription", "author", "version",
    "supportedPlatforms", "supportedOBSVersions", "minOBSVersion", "maxOBSVersion", "category", "homepageUrl",
    "sourceUrl", "officialObsUrl", "githubUrl", "releaseUrl", "githubRepo", "githubReleaseUrl", "githubReleaseTag",
    "updatedAt", "resourceInstallType", "installType", "packageType", "fileType", "resourceType", "verifiedSource",
    "downloadCountRaw", "githubStars", "searchTags", "preferredAssetPatterns", "fallbackInstallType", "iconKey",
    "iconUrl", "screenshots", "installNotes", "verified", "featured", "guideOnly", "downloadButtonPresent",
    "manualInstallUrl", "managedExtractPath", "primaryEntryFiles", "installInstructions", "obsFollowupSteps",
    "setupActions", "statusNote", "lastUpdated", "downloadCount", "accentFrom", "accentTo", "installStrategy",
    "packages",
};
// These are the 23 keys that are written as null when unset. They are listed in the same relative
// order as kAllKeys, because DefaultsAreWrittenBack compares them with the null members in written
// order.
const std::vector<std::string> kOptionalKeys = {
    "maxOBSVersion", "sourceUrl", "officialObsUrl", "githubUrl", "releaseUrl", "githubRepo", "githubReleaseUrl",
    "githubReleaseTag", "updatedAt", "resourceInstallType", "installType", "packageType", "fileType", "resourceType",
    "verifiedSource", "downloadCountRaw", "githubStars", "fallbackInstallType", "iconUrl", "manualInstallUrl",
    "managedExtractPath", "statusNote", "installStrategy",
};

// This marker is a value text that no member would use; entry() drops any member whose value
// equals it.
constexpr const char* kOmit = "<omit>";

// An entry object: the required members with `changes` applied (a changed
// key keeps its place, kOmit drops it, a new key goes at the end).
std::string entry(const Members& changes = {}, const std::string& id = "x") {
    // Both id and moduleName take the id, pasted raw between quotes. For example, entry({}, "b")
    // starts {"id":"b","moduleName":"b",... so an id must not need JSON escaping.
    Members m = kRequired;
    m[0].second = "\"" + id + "\"";
    m[1].second = "\"" + id + "\"";
    for (const auto& [k, v] : changes) {
        // A change to a key that is already present overwrites it in place, so a change list
        // cannot write one key twice. For example, {supportedOBSVersions: omit,
        // supportedObsVersions: "a", supportedOBSVersions: "b"} puts "b" back at the main key's
        // place and appends the alias at the end.
        auto it = std::find_if(m.begin(), m.end(), [&name = k](const auto& p) { return p.first == name; });
        if (it != m.end())
            it->second = v;
        else
            m.emplace_back(k, v);
    }
    // A size above 1 means a member already follows the "{", so every kept member except the first
    // gets a leading comma. Omitted members are skipped before this test, so dropping the first
    // member leaves no stray comma.
    std::string out = "{";
    for (const auto& [k, v] : m) {
        if (v == kOmit) continue;
        if (out.size() > 1) out += ",";
        out += "\"" + k + "\":" + v;
    }
    return out + "}";
}

// A successful read returns "<ok>", so a case that expects an error message fails with a readable
// value.
std::string error_of(const std::string& text) {
    auto r = read_text<PluginCatalogEntry>(text);
    return r.ok() ? "<ok>" : r.error().detail();
}

// The reader's message without its position.
std::string message_of(const std::string& text) {
    // The text is cut at the first " at line". If there is none, find gives npos and substr keeps
    // the whole text, including "<ok>".
    std::string e = error_of(text);
    return e.substr(0, e.find(" at line"));
}

// A failed read is recorded as a non-fatal failure, together with the text, and returns a default
// entry so the test keeps going; any later equality check on that entry then fails too.
PluginCatalogEntry read_ok(const std::string& text) {
    auto r = read_text<PluginCatalogEntry>(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().detail()) << "\n  for " << text;
    return r.ok() ? r.value() : PluginCatalogEntry{};
}

// ordered_json keeps members in the order they were read, so this list is the written key order.
std::vector<std::string> keys_of(const Ordered& obj) {
    std::vector<std::string> k;
    for (const auto& [key, _] : obj.items()) k.push_back(key);
    return k;
}

// The ids come back in list order, which lets tests compare load order directly.
std::vector<std::string> ids_of(const std::vector<PluginCatalogEntry>& list) {
    std::vector<std::string> ids;
    for (const auto& e : list) ids.push_back(e.id);
    return ids;
}

}  // namespace

// ---- loading a catalogue from two texts -------------------------------------------------------

TEST(CatalogLoad, CuratedThenImportedInTextOrder) {
    struct Case {
        std::string curated, imported;
        std::vector<std::string> ids;
    };
    // An entry in array form: 54 positions, packages last.
    std::string array_entry = R"(["arr","arr","A","t","d","l","a","1",[],"S","0.0.0",null,"c","h")";
    for (int p = 14; p < 30; ++p) array_entry += ",null";
    array_entry += R"(,[],[],null,"music",null,[],[],false,false,true,false,null,null,[],[],[],[],null,"2020-01-01","1",)"
                   R"("#000000","#000000",null,[]])";
    // The cases cover empty lists, whitespace and CRLF around the arrays, one entry in either
    // list, curated order kept as written rather than sorted (b before a), and array-form and
    // object-form entries mixed in one list.
    const Case cases[] = {
        {"[]", "[]", {}},
        {" \r\n[ ]\r\n\t", "[]\r\n", {}},
        {"[]", "[" + entry({}, "only") + "]", {"only"}},
        {"[" + entry({}, "only") + "]", "[]", {"only"}},
        {"[\r\n  " + entry({}, "b") + ",\r\n  " + entry({}, "a") + "\r\n]\r\n", "[" + entry({}, "c") + "]", {"b", "a", "c"}},
        {"[" + array_entry + "," + entry({}, "obj") + "]", "[]", {"arr", "obj"}},
    };
    for (const auto& c : cases) {
        auto r = catalog::load_plugin_catalog_from(c.curated, c.imported);
        // r.error() is evaluated only when the assertion fails, which is exactly when r holds an
        // error.
        ASSERT_TRUE(r.ok()) << r.error().display() << "\n  curated: " << c.curated << "\n  imported: " << c.imported;
        EXPECT_EQ(ids_of(r.value()), c.ids) << "curated: " << c.curated;
    }

    // The same id in both lists: the list keeps both, lookup finds the curated one.
    auto r = catalog::load_plugin_catalog_from("[" + entry({{"name", R"("Curated")"}}, "dup") + "]",
                                               "[" + entry({{"name", R"("Imported")"}}, "dup") + "]");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().size(), 2u);
    // find_plugin returns the first match in list order, so the curated copy at index 0 hides the
    // imported one.
    const auto* hit = catalog::find_plugin(r.value(), "dup");
    EXPECT_EQ(hit, &r.value()[0]);
    EXPECT_EQ(hit->name, "Curated");
    EXPECT_EQ(catalog::find_plugin(r.value(), "Dup"), nullptr);
}

TEST(CatalogLoad, OneBadEntryFailsTheWholeLoad) {
    const std::string good = entry({}, "good");
    const std::string no_packages = entry({{"packages", kOmit}}, "bad");
    const std::string bad_os = entry({{"packages", R"([{"id":"p","os":"win","label":"L","fileType":"zip",)"
                                                    R"("installType":"archive","downloadUrl":"u"}])"}});
    // The reader stops after the closing quote of "win", the list's "[" included.
    const std::size_t bad_os_col = 1 + bad_os.find(R"("win")") + 5;
    // The missing member is noticed at the entry's closing brace, the last character of this line,
    // so the expected column is second_line.size().
    const std::string second_line = "  " + no_packages;          // the failing object ends this line

    struct Case {
        std::string curated, imported, detail;
    };
    const Case cases[] = {
        // The failing entry's line and column count within its own list's text.
        {"[\r\n  " + good + ",\r\n" + second_line + "\r\n]", "[]",
         "missing field `packages` at line 3 column " + std::to_string(second_line.size())},
        {"[" + good + "]", "[" + bad_os + "]",
         "unknown variant `win`, expected one of `windows`, `macos`, `linux` at line 1 column " +
             std::to_string(bad_os_col)},
        {"[" + good + "]", "[" + good + "," + no_packages + "]",
         "missing field `packages` at line 1 column " + std::to_string(good.size() + 1 + no_packages.size() + 1)},
        // The first failure ends the load: a bad curated list hides a bad imported one.
        {"[" + no_packages + "]", "[" + bad_os + "]",
         "missing field `packages` at line 1 column " + std::to_string(no_packages.size() + 1)},
        // Only whitespace may follow the array, and the text must be one array.
        {"[] x", "[]", "trailing characters at line 1 column 4"},
        {"[]", "[]\r\n[]", "trailing characters at line 2 column 1"},
        {"[" + good + ",]", "[]", "trailing comma at line 1 column " + std::to_string(good.size() + 3)},
        {"[" + good, "[]", "EOF while parsing a list at line 1 column " + std::to_string(good.size() + 1)},
        {"", "[]", "EOF while parsing a value at line 1 column 0"},
        {"[]", "  ", "EOF while parsing a value at line 1 column 2"},
        {"{}", "[]", "invalid type: map, expected a sequence at line 1 column 0"},
        {"[]", "[1]", "invalid type: integer `1`, expected struct PluginCatalogEntry at line 1 column 2"},
        {"[]", "[null]", "invalid type: null, expected struct PluginCatalogEntry at line 1 column 5"},
    };
    for (const auto& c : cases) {
        auto r = catalog::load_plugin_catalog_from(c.curated, c.imported);
        // r.value() here is evaluated only when the assertion fails, which is when r is ok.
        ASSERT_FALSE(r.ok()) << "loaded " << r.value().size() << " entries from\n  curated: " << c.curated
                             << "\n  imported: " << c.imported;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
        EXPECT_EQ(r.error().detail(), c.detail) << "curated: " << c.curated << "\n  imported: " << c.imported;
        // The displayed form is the detail with a fixed "JSON error: " prefix.
        EXPECT_EQ(r.error().display(), "JSON error: " + c.detail);
    }
}

// ---- the records' reading and writing rules --------------------------------------------------------

TEST(CatalogRecords, AliasesAndDuplicates) {
    // Read under the second keys, written under the main ones.
    auto e = read_ok(entry({{"supportedOBSVersions", kOmit},
                            {"minOBSVersion", kOmit},
                            {"supportedObsVersions", R"("OBS 31+")"},
                            {"minObsVersion", R"("31.0.0")"},
                            {"maxObsVersion", R"("32.1")"}}));
    // Each alias key fills the same field as its main key.
    EXPECT_EQ(e.supportedOBSVersions, "OBS 31+");
    EXPECT_EQ(e.minOBSVersion, "31.0.0");
    EXPECT_EQ(e.maxOBSVersion, std::optional<std::string>("32.1"));
    std::string out = to_compact(e);
    EXPECT_NE(out.find(R"("supportedOBSVersions":"OBS 31+","minOBSVersion":"31.0.0","maxOBSVersion":"32.1")"),
              std::string::npos)
        << out;
    // Every alias contains "ObsVersion" while the main keys use "OBSVersion", and find is
    // case-sensitive, so any alias written out would match here.
    EXPECT_EQ(out.find("ObsVersion"), std::string::npos) << "an input-only key was written: " << out;

    const std::string pkg_head = R"({"id":"p","os":"linux","label":"L","fileType":"deb","installType":"external",)";
    struct Case {
        Members changes;
        const char* message;
    };
    const Case cases[] = {
        // A second occurrence under either key names the main key.
        {{{"supportedObsVersions", R"("again")"}}, "duplicate field `supportedOBSVersions`"},
        {{{"supportedOBSVersions", kOmit}, {"supportedObsVersions", R"("a")"}, {"supportedOBSVersions", R"("b")"}},
         "duplicate field `supportedOBSVersions`"},
        {{{"minOBSVersion", kOmit}, {"minObsVersion", R"("1")"}, {"minOBSVersion", R"("2")"}},
         "duplicate field `minOBSVersion`"},
        {{{"maxOBSVersion", "null"}, {"maxObsVersion", R"("x")"}}, "duplicate field `maxOBSVersion`"},
        {{{"maxObsVersion", R"("x")"}, {"maxOBSVersion", "null"}}, "duplicate field `maxOBSVersion`"},
        // A key that differs only in letter case is unknown and skipped.
        {{{"supportedOBSVersions", kOmit}, {"supportedObsversions", R"("a")"}}, "missing field `supportedOBSVersions`"},
        {{{"minOBSVersion", kOmit}, {"MinOBSVersion", R"("1")"}}, "missing field `minOBSVersion`"},
        // Nested records refuse their own duplicates.
        {{{"packages", "[" + pkg_head + R"("downloadUrl":"u","os":"macos"}])"}}, "duplicate field `os`"},
        {{{"installStrategy", R"({"kind":"hybrid","kind":null})"}}, "duplicate field `kind`"},
        {{{"setupActions", R"([{"kind":"k","label":"l","description":"d","label":"m"}])"}}, "duplicate field `label`"},
    };
    // message_of drops the position, so these cases compare only the message text.
    for (const auto& c : cases) {
        std::string text = entry(c.changes);
        EXPECT_EQ(message_of(text), c.message) << text;
    }
    // Unknown keys, case-different ones included, are skipped whatever they hold.
    auto loose = read_ok(entry({{"MaxOBSVersion", R"("9")"}, {"maxobsversion", "[1,{\"a\":[]}]"}}));
    EXPECT_FALSE(loose.maxOBSVersion);
}

TEST(CatalogRecords, DefaultsAreWrittenBack) {
    // An entry without any optional or defaulted member is written with all
    // 54 keys in order: 23 nulls, and the seven defaulted members empty or false.
    auto e = read_ok(entry());
    std::string out = to_compact(e);
    Ordered written = Ordered::parse(out);
    EXPECT_EQ(keys_of(written), kAllKeys) << out;
    std::vector<std::string> nulls;
    for (const auto& [k, v] : written.items())
        if (v.is_null()) nulls.push_back(k);
    // Every defaulted member is written as [] or false rather than null, so the null keys in
    // written order must be exactly the optional ones.
    EXPECT_EQ(nulls, kOptionalKeys) << out;
    for (const char* k : {"searchTags", "preferredAssetPatterns", "primaryEntryFiles", "installInstructions",
                          "obsFollowupSteps", "setupActions"})
        EXPECT_EQ(written[k], Ordered::array()) << k;
    EXPECT_EQ(written["downloadButtonPresent"], false);
    // The written form must read back into an equal entry, so writing defaults adds nothing that
    // reading changes.
    EXPECT_EQ(read_ok(out), e) << "written form reads back equal";

    // Nested records, read from objects that leave out their defaulted members.
    auto nested = read_ok(entry({
        {"packages", R"([{"id":"p","os":"linux","label":"L","fileType":"deb","installType":"external","downloadUrl":"u"}])"},
        {"setupActions", R"([{"kind":"k","label":"l","description":"d"}])"},
        {"primaryEntryFiles", R"([{"role":"r","label":"l","relativePath":"a/b.lua"}])"},
        {"installStrategy", "{}"},
    }));
    ASSERT_EQ(nested.packages.size(), 1u);
    EXPECT_FALSE(nested.packages[0].recommended);
    EXPECT_TRUE(nested.packages[0].notes.empty());
    ASSERT_TRUE(nested.installStrategy.has_value());
    EXPECT_FALSE(nested.installStrategy->kind);
    // The expected fragments show that defaulted nested members are written after the members that
    // were read, in a fixed order.
    out = to_compact(nested);
    for (const char* part : {
             R"("packages":[{"id":"p","os":"linux","label":"L","fileType":"deb","installType":"external","downloadUrl":"u","recommended":false,"notes":[]}])",
             R"("setupActions":[{"kind":"k","label":"l","description":"d","entryRole":null}])",
             R"("primaryEntryFiles":[{"role":"r","label":"l","relativePath":"a/b.lua"}])",
             R"("installStrategy":{"kind":null,"moduleNameAliases":[],"binaryNameHints":[],"resourceDirHints":[]})",
         })
        EXPECT_NE(out.find(part), std::string::npos) << "missing " << part << "\n  in " << out;
}

TEST(CatalogRecords, NullsAndValuesPerPresenceRule) {
    const std::string pkg = R"({"id":"p","os":"windows","label":"L","fileType":"zip","installType":"archive","downloadUrl":"u")";
    struct Case {
        Members changes;
        // A null message marks a case that must read; written is then searched for in the compact
        // output.
        const char* message;  // nullptr: reads
        const char* written;  // part of the written form, when it reads
    };
    const Case cases[] = {
        // Required and defaulted members refuse null.
        {{{"id", "null"}}, "invalid type: null, expected a string", nullptr},
        {{{"packages", "null"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"guideOnly", "null"}}, "invalid type: null, expected a boolean", nullptr},
        {{{"preferredAssetPatterns", "null"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"primaryEntryFiles", "null"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"installInstructions", "null"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"obsFollowupSteps", "null"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"setupActions", "null"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"packages", "[" + pkg + R"(,"recommended":null}])"}}, "invalid type: null, expected a boolean", nullptr},
        {{{"packages", "[" + pkg + R"(,"notes":null}])"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"installStrategy", R"({"moduleNameAliases":null})"}}, "invalid type: null, expected a sequence", nullptr},
        {{{"setupActions", R"([{"kind":null,"label":"l","description":"d"}])"}}, "invalid type: null, expected a string", nullptr},
        // Optional members read null as not set.
        {{{"resourceInstallType", "null"}, {"packageType", "null"}, {"managedExtractPath", "null"}, {"installStrategy", "null"}},
         nullptr, R"("resourceInstallType":null,"installType":null,"packageType":null)"},
        {{{"fallbackInstallType", "null"}, {"downloadCountRaw", "null"}, {"statusNote", "null"}},
         nullptr, R"("downloadCountRaw":null,"githubStars":null)"},
        {{{"installStrategy", R"({"kind":null})"}}, nullptr, R"("installStrategy":{"kind":null,)"},
        {{{"setupActions", R"([{"kind":"k","label":"l","description":"d","entryRole":null}])"}}, nullptr, R"("entryRole":null)"},
        // Values.
        {{{"downloadCountRaw", "0"}}, nullptr, R"("downloadCountRaw":0,)"},
        {{{"downloadCountRaw", "18446744073709551615"}}, nullptr, R"("downloadCountRaw":18446744073709551615,)"},
        {{{"downloadCountRaw", "-1"}}, "invalid value: integer `-1`, expected u64", nullptr},
        {{{"downloadCountRaw", "1.5"}}, "invalid type: floating point `1.5`, expected u64", nullptr},
        {{{"resourceInstallType", R"("obs_script")"}}, nullptr, R"("resourceInstallType":"script_file")"},
        {{{"resourceInstallType", R"("guide_only")"}}, nullptr, R"("resourceInstallType":"manual_guide")"},
        {{{"resourceInstallType", R"("custom_dock_bundle")"}}, nullptr, R"("resourceInstallType":"dock_bundle")"},
        {{{"packageType", R"("tar.xz")"}, {"fallbackInstallType", R"("external")"}},
         nullptr, R"("packageType":"tar.xz")"},
        {{{"packageType", R"("TAR.XZ")"}}, "unknown variant `TAR.XZ`, expected one of", nullptr},
        {{{"supportedPlatforms", R"(["windows","win"])"}}, "unknown variant `win`, expected one of `windows`, `macos`, `linux`",
         nullptr},
        {{{"installStrategy", R"({"kind":"plugin"})"}}, "unknown variant `plugin`, expected one of", nullptr},
        {{{"packages", R"([{"id":"p","os":"windows","label":"L","fileType":"zip","installType":"manual","downloadUrl":"u"}])"}},
         "unknown variant `manual`, expected one of `archive`, `external`, `guide`", nullptr},
        {{{"installType", R"("manual")"}}, nullptr, R"("installType":"manual")"},
        {{{"verified", R"("true")"}}, "invalid type: string \"true\", expected a boolean", nullptr},
    };
    // Messages are compared by prefix, so a case can stop at "expected one of" without listing
    // every variant. Since entry() is one line, each error must give a line-1 position. Readable
    // cases must also round-trip. This shows that an alternative spelling such as "obs_script" is
    // written as "script_file", that packageType is case-sensitive, and that "manual" is valid for
    // the entry's installType but not for a package's.
    for (const auto& c : cases) {
        std::string text = entry(c.changes);
        if (c.message) {
            std::string got = message_of(text);
            EXPECT_EQ(got.substr(0, std::string(c.message).size()), c.message) << text;
            EXPECT_NE(error_of(text).find(" at line 1 column "), std::string::npos) << "no position: " << error_of(text);
        } else {
            auto e = read_ok(text);
            std::string out = to_compact(e);
            EXPECT_NE(out.find(c.written), std::string::npos) << "missing " << c.written << "\n  in " << out;
            // Rereading the written form must give an equal entry, so an accepted input spelling
            // and its written spelling map to the same value.
            EXPECT_EQ(read_ok(out), e) << out;
        }
    }
}

TEST(CatalogRecords, NestedRecordsInArrayForm) {
    // Nested records may also be positional arrays. A package has 8 positions, and the second
    // package's 6 leave recommended false and notes empty. A setup action's fourth position,
    // entryRole, may be left off.
    auto e = read_ok(entry({
        {"packages", R"([["p","windows","Portable ZIP","zip","archive","u1",true,["n1"]],)"
                     R"(["q","linux","Deb","deb","external","u2"]])"},
        {"setupActions", R"([["add_custom_dock","Add Custom Dock","d","control_panel"],["attach_script","A","d"]])"},
        {"primaryEntryFiles", R"([["script","Script","x.lua"]])"},
        {"installStrategy", R"(["hybrid",["a1"],["b1"],["r1","r2"]])"},
    }));
    ASSERT_EQ(e.packages.size(), 2u);
    EXPECT_EQ(e.packages[0], (PluginPackage{"p", PluginPlatform::Windows, "Portable ZIP", PackageFileType::Zip,
                                            PackageInstallType::Archive, "u1", true, {"n1"}}));
    EXPECT_EQ(e.packages[1], (PluginPackage{"q", PluginPlatform::Linux, "Deb", PackageFileType::Deb,
                                            PackageInstallType::External, "u2", false, {}}));
    ASSERT_EQ(e.setupActions.size(), 2u);
    EXPECT_EQ(e.setupActions[0].entryRole, std::optional<std::string>("control_panel"));
    EXPECT_FALSE(e.setupActions[1].entryRole);
    ASSERT_EQ(e.primaryEntryFiles.size(), 1u);
    EXPECT_EQ(e.primaryEntryFiles[0].relativePath, "x.lua");
    EXPECT_EQ(e.installStrategy,
              (PluginInstallStrategy{InstallStrategyKind::Hybrid, {"a1"}, {"b1"}, {"r1", "r2"}}));
    // Written back as objects.
    std::string out = to_compact(e);
    // Array-form input is always written back in object form, with named members.
    EXPECT_NE(out.find(R"("installStrategy":{"kind":"hybrid","moduleNameAliases":["a1"],"binaryNameHints":["b1"],)"
                       R"("resourceDirHints":["r1","r2"]})"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("primaryEntryFiles":[{"role":"script","label":"Script","relativePath":"x.lua"}])"),
              std::string::npos)
        << out;
    EXPECT_EQ(read_ok(out), e);

    // A one-element strategy array sets only kind and leaves the three lists empty.
    EXPECT_EQ(read_ok(entry({{"installStrategy", R"(["obs-plugin"])"}})).installStrategy,
              (PluginInstallStrategy{InstallStrategyKind::ObsPlugin, {}, {}, {}}));

    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    // Too few positions name the full element count, defaulted tail included (8, 4, 3). One extra
    // position is reported as trailing characters. A null platform gives "expected value".
    const Case cases[] = {
        {"packages", R"([["p","windows","L","zip","archive"]])",
         "invalid length 5, expected struct PluginPackage with 8 elements"},
        {"packages", R"([["p","windows","L","zip","archive","u",false,[],1]])", "trailing characters"},
        {"setupActions", R"([["k","l"]])", "invalid length 2, expected struct PluginSetupAction with 4 elements"},
        {"setupActions", R"([["k","l","d",null,"x"]])", "trailing characters"},
        {"primaryEntryFiles", R"([["r","l"]])", "invalid length 2, expected struct PluginPrimaryEntryFile with 3 elements"},
        {"installStrategy", R"(["hybrid",[],[],[],[]])", "trailing characters"},
        {"packages", R"([["p",null,"L","zip","archive","u"]])", "expected value"},
    };
    for (const auto& c : cases) {
        std::string text = entry({{c.key, c.value}});
        std::string got = message_of(text);
        EXPECT_EQ(got.substr(0, std::string(c.message).size()), c.message) << c.value;
    }
}

TEST(CatalogRecords, EveryBuiltInEntryRoundTrips) {
    auto loaded = catalog::load_plugin_catalog();
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    const auto& all = loaded.value();
    // The built-in catalogue is expected to hold exactly 1000 entries.
    ASSERT_EQ(all.size(), 1000u);

    std::vector<std::string> bad;
    std::string curated = "[", imported = "[";
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string text = to_compact(all[i]);
        auto back = read_text<PluginCatalogEntry>(text);
        // An entry counts as bad if it fails to read back, reads back unequal, writes differently
        // a second time, or is written with keys out of kAllKeys order.
        if (!back.ok() || !(back.value() == all[i]) || to_compact(back.value()) != text ||
            keys_of(Ordered::parse(text)) != kAllKeys)
            bad.push_back(all[i].id + (back.ok() ? "" : ": " + back.error().detail()));
        // Indices below 5 rebuild the curated text and the rest rebuild the imported text,
        // matching the loader's split. The comma rule is the same one entry() uses.
        std::string& list = i < 5 ? curated : imported;
        list += (list.size() > 1 ? "," : "") + text;
    }
    EXPECT_TRUE(bad.empty()) << bad.size() << " entries do not round-trip, first: " << (bad.empty() ? "" : bad[0]);

    // The compact texts load into an equal catalogue.
    auto again = catalog::load_plugin_catalog_from(curated + "]", imported + "]");
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_TRUE(again.value() == all);
}

TEST(CatalogInvoke, ReadsTheImportedList) {
    // The path leads from the test directory, given at build time, to the imported list's source
    // file.
    const std::string file = std::string(VELKIN_TEST_DIR) + "/../src/catalog/imported.json";
    // The program is run with --read on that file; the result carries the exit status, stdout and
    // stderr.
    const auto read = test_support::run_invoke({"--read", "PluginCatalog", file});
    const std::string& out = read.out;
    EXPECT_EQ(read.status, 0) << out.substr(0, 300) << read.err;
    auto loaded = catalog::load_plugin_catalog();
    ASSERT_TRUE(loaded.ok());
    // The imported entries are the loaded ones from index 5 on.
    std::vector<PluginCatalogEntry> imported(loaded.value().begin() + 5, loaded.value().end());
    // The program must print the whole list in compact form followed by one newline.
    EXPECT_TRUE(out == to_compact(imported) + "\n") << "output differs from the imported entries written compact";

    // A faulty list exits 1 with the reader's positioned message.
    char tmpl[] = "/tmp/velkin-catalog-XXXXXX";
    // mkstemp creates the file and rewrites the XXXXXX in tmpl in place, so tmpl then names the
    // file to read and to unlink.
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    const std::string bad = "[\r\n  " + entry({{"packages", kOmit}}) + "\r\n]\r\n";
    ASSERT_EQ(write(fd, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    close(fd);
    const auto bad_read = test_support::run_invoke({"--read", "PluginCatalog", tmpl});
    // The file is removed right after the run, before the expectations below.
    unlink(tmpl);
    EXPECT_EQ(bad_read.status, 1);
    EXPECT_EQ(bad_read.out, "missing field `packages` at line 2 column " + std::to_string(entry({{"packages", kOmit}}).size() + 2) + "\n");
}
