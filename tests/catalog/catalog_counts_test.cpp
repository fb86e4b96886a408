// The built-in catalogue as shipped: its text form, the keys each list
// carries, and every count and rule its data keeps. The figures mirror
// tools/catalog/check.py, which checks the same files from Python; the two
// must agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "catalog/catalog.hpp"
#include "model/json.hpp"

using namespace velkin;
using namespace velkin::model;
using velkin::catalog::PluginCatalogEntry;

namespace {

using Entries = std::vector<PluginCatalogEntry>;
using Counts = std::map<std::string, int>;
using Ordered = nlohmann::ordered_json;

// ---- expected figures -------------------------------------------------------------

const std::vector<std::string> kCuratedIds = {"move-transition", "advanced-scene-switcher", "multiple-rtmp-output",
                                              "tuna", "streamfx"};
constexpr std::size_t kCuratedCount = 5;
constexpr std::size_t kImportedCount = 995;
constexpr std::size_t kTotalEntries = 1000;

const std::vector<std::string> kCuratedKeys = {
    "id", "moduleName", "name", "tagline", "description", "longDescription", "author", "version",
    "supportedPlatforms", "supportedOBSVersions", "minOBSVersion", "maxOBSVersion", "category", "homepageUrl",
    "sourceUrl", "githubRepo", "githubReleaseUrl", "preferredAssetPatterns", "fallbackInstallType", "iconKey",
    "iconUrl", "screenshots", "installNotes", "verified", "featured", "guideOnly", "manualInstallUrl", "statusNote",
    "lastUpdated", "downloadCount", "accentFrom", "accentTo", "installStrategy", "packages",
};
const std::vector<std::string> kImportedKeys = {
    "id", "moduleName", "name", "tagline", "description", "longDescription", "author", "version",
    "supportedPlatforms", "supportedOBSVersions", "minOBSVersion", "maxOBSVersion", "category", "homepageUrl",
    "sourceUrl", "iconKey", "iconUrl", "screenshots", "installNotes", "verified", "featured", "guideOnly",
    "downloadButtonPresent", "manualInstallUrl", "resourceType", "resourceInstallType", "packageType",
    "managedExtractPath", "primaryEntryFiles", "installInstructions", "obsFollowupSteps", "setupActions",
    "statusNote", "lastUpdated", "downloadCount", "accentFrom", "accentTo", "installType", "installStrategy",
    "fallbackInstallType", "packages",
};
const std::vector<std::string> kPackageKeys = {"id", "os", "label", "fileType", "installType", "downloadUrl",
                                               "recommended", "notes"};
const std::vector<std::string> kSetupActionKeys = {"kind", "label", "description", "entryRole"};
const std::vector<std::string> kStrategyKeys = {"kind", "moduleNameAliases", "binaryNameHints", "resourceDirHints"};

const std::set<std::string> kIconKeys = {"broadcast", "automation", "motion", "effects", "music"};

// Curated packages: (os, fileType, installType, label or "" for any) -> (count, recommended count).
struct PackageRow {
    const char* os;
    const char* file_type;
    const char* install_type;
    const char* label;
    int count;
    int recommended;
};
const PackageRow kCuratedPackages[] = {
    {"windows", "zip", "archive", "Portable ZIP", 4, 4},
    {"windows", "exe", "external", "Vendor installer", 4, 0},
    {"linux", "deb", "external", "", 4, 4},
    {"macos", "pkg", "external", "", 3, 2},
    {"macos", "tar.xz", "archive", "", 1, 1},
};

// The four kinds of imported entries.
struct Action {
    std::string kind, label, role;
    bool operator==(const Action&) const = default;
};
struct KindRow {
    const char* kind;  // resourceInstallType
    int count;
    bool guide_only;
    const char* install_type;     // installType and fallbackInstallType
    const char* managed_prefix;   // managedExtractPath is this + id; nullptr: not set
    bool standalone_strategy;     // else no installStrategy
    std::vector<Action> actions;  // setupActions (kind, label, entryRole)
    std::size_t followups;
};
const KindRow kKinds[] = {
    {"manual_guide", 576, true, "guide", nullptr, false, {}, 0},
    {"script_file", 340, false, "archive", "obs-scripts/", false, {{"attach_script", "Attach script in OBS", "script"}}, 1},
    {"browser_source_bundle", 71, false, "archive", "managed-tools/", true,
     {{"add_browser_source", "Add Browser Source", "browser_source"}}, 0},
    {"dock_bundle", 8, false, "archive", "managed-tools/", true,
     {{"add_custom_dock", "Add Custom Dock", "control_panel"},
      {"add_browser_source", "Add Browser Source", "browser_source"}},
     0},
};

const Counts kImportedCategories = {{"Tools", 350}, {"Scripts", 340}, {"Plugins", 260}, {"Themes", 45}};
const Counts kImportedResourceTypes = {{"script", 310},     {"plugin", 260},       {"tool", 191},
                                       {"overlay_pack", 103}, {"automation_integration", 50}, {"theme", 45},
                                       {"browser_widget", 30}, {"dock_extension", 6}};
const Counts kImportedIcons = {{"broadcast", 271}, {"automation", 219}, {"motion", 213}, {"effects", 211}, {"music", 81}};
const Counts kImportedPlatforms = {{"", 704},      {"windows,macos,linux", 128}, {"windows", 116}, {"windows,linux", 24},
                                   {"linux", 13},  {"windows,macos", 6},         {"macos", 4}};
const Counts kImportedNotes = {{"4", 965}, {"3", 30}};
const Counts kImportedDownloads = {{"K", 975}, {"plain", 18}, {"M", 2}};
const Counts kCuratedDownloads = {{"M+", 3}, {"K+", 2}};

const Counts kTotalFallback = {{"guide", 576}, {"archive", 424}};
const Counts kTotalPlatformMentions = {{"windows", 279}, {"linux", 170}, {"macos", 142}};
const Counts kTotalVersionForms = {{"three", 360}, {"two", 303}, {"date", 108}, {"v", 128}, {"word", 101}};

const std::string kNoteImported = "Imported from the official OBS Forums Resources catalog.";
const std::string kNoteReview = "Use the official resource page to review install steps, release notes, and downloads.";
const std::string kNoteMinObs = "Minimum OBS version listed on the resource page: ";
const std::string kNoteNoObs = "OBS version compatibility was not explicitly listed on the resource page.";
const std::string kNoteSource = "A source code link was published on the official resource page.";
const std::string kNoteNoPlatform = "Platform support was not explicitly listed on the resource page.";
const std::string kStatusImported = "Official OBS resource import";
const std::string kStatusGuide = "Guide only";
const std::string kSeePage = "See official resource page";
const std::string kScriptFollowup =
    "Open the Scripts window from the Tools menu in OBS, press the + button and select the installed script file.";

const std::regex kIdRe("^[a-z0-9]+(-[a-z0-9]+)*$");
const std::regex kColourRe("^#[0-9a-f]{6}$");
const std::regex kDottedRe("^[0-9]+(\\.[0-9]+)+$");
const std::regex kForumPageRe("^https://obsproject\\.com/forum/resources/[^/?#\\s]+\\.[0-9]+$");
const std::regex kSectionNoteRe("^Listed in the [A-Za-z ]+ section of the official OBS Forums resources\\.$");
const std::regex kRepoRe("^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$");

// ---- helpers ------------------------------------------------------------------------

const Entries& catalogue() {
    static const Entries entries = [] {
        auto r = catalog::load_plugin_catalog();
        if (!r.ok()) {
            ADD_FAILURE() << "the built-in catalogue does not load: " << r.error().display();
            return Entries{};
        }
        return r.value();
    }();
    return entries;
}

Entries curated() {
    const auto& all = catalogue();
    return Entries(all.begin(), all.begin() + std::min(all.size(), kCuratedCount));
}
Entries imported() {
    const auto& all = catalogue();
    return Entries(all.begin() + std::min(all.size(), kCuratedCount), all.end());
}

bool matches(const std::string& s, const std::regex& re) { return std::regex_match(s, re); }

// Every entry keeps `pred`; on failure names how many do not and the first few ids.
void expect_every(const std::string& what, const Entries& entries,
                  const std::function<bool(const PluginCatalogEntry&)>& pred) {
    std::vector<std::string> bad;
    for (const auto& e : entries)
        if (!pred(e)) bad.push_back(e.id);
    if (bad.empty()) return;
    std::string first;
    for (std::size_t i = 0; i < bad.size() && i < 3; ++i) first += (i ? ", " : "") + bad[i];
    ADD_FAILURE() << what << ": " << bad.size() << " entries fail, first: " << first;
}

int count_if(const Entries& entries, const std::function<bool(const PluginCatalogEntry&)>& pred) {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), pred));
}

Counts tally(const Entries& entries, const std::function<std::string(const PluginCatalogEntry&)>& key) {
    Counts c;
    for (const auto& e : entries) ++c[key(e)];
    return c;
}

std::string platforms_key(const PluginCatalogEntry& e) {
    std::string k;
    for (auto p : e.supportedPlatforms) k += (k.empty() ? "" : ",") + std::string(enum_name(p));
    return k;
}

template <class E>
std::string opt_name(const std::optional<E>& v) {
    return v ? std::string(enum_name(*v)) : std::string("<null>");
}

std::string version_form(const std::string& v) {
    static const std::regex date("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"), three("^[0-9]+\\.[0-9]+\\.[0-9]+$"),
        two("^[0-9]+\\.[0-9]+$"), vee("^[vV][0-9]+(\\.[0-9]+)*$"), word("^[A-UW-Za-uw-z][A-Za-z ]*$");
    if (matches(v, date)) return "date";
    if (matches(v, three)) return "three";
    if (matches(v, two)) return "two";
    if (matches(v, vee)) return "v";
    if (matches(v, word)) return "word";
    return "other";
}

// A real calendar date written as YYYY-MM-DD.
bool is_date(const std::string& s) {
    static const std::regex form("^[0-9]{4}-[0-9]{2}-[0-9]{2}$");
    if (!matches(s, form)) return false;
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool trimmed_non_empty(const std::string& s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    return !s.empty() && !ws(s.front()) && !ws(s.back());
}

std::string source_file(const char* name) {
    std::ifstream in(std::string(VELKIN_TEST_DIR) + "/../src/catalog/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Parses a text keeping object keys in text order; duplicate keys anywhere
// are collected rather than silently merged.
Ordered parse_ordered(std::string_view text, std::vector<std::string>& duplicates) {
    std::vector<std::set<std::string>> open;
    auto cb = [&](int, Ordered::parse_event_t ev, Ordered& parsed) {
        if (ev == Ordered::parse_event_t::object_start) open.emplace_back();
        if (ev == Ordered::parse_event_t::object_end && !open.empty()) open.pop_back();
        if (ev == Ordered::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second)
            duplicates.push_back(parsed.get<std::string>());
        return true;
    };
    return Ordered::parse(text.begin(), text.end(), cb);
}

std::vector<std::string> keys_of(const Ordered& obj) {
    std::vector<std::string> k;
    for (const auto& [key, _] : obj.items()) k.push_back(key);
    return k;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

struct Text {
    const char* name;
    std::string_view text;
};

std::vector<Text> texts() { return {{"curated.json", catalog::curated_text()}, {"imported.json", catalog::imported_text()}}; }

}  // namespace

// ---- the text form ---------------------------------------------------------------------

TEST(CatalogText, BothTextsAreCrlfTwoSpaceRawUtf8Arrays) {
    for (const auto& [name, text] : texts()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::string(text), source_file(name)) << name << ": embedded text differs from the file";
        EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF") << name << ": starts with a byte-order mark";
        EXPECT_TRUE(json::valid_utf8(text)) << name << ": not valid UTF-8";
        EXPECT_EQ(text.find("\\u"), std::string_view::npos) << name << ": writes a \\u escape";

        std::size_t lone = 0, crlf = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++crlf;
                ++i;
            } else if (text[i] == '\r' || text[i] == '\n') {
                ++lone;
            }
        }
        EXPECT_EQ(lone, 0u) << name << ": line breaks other than CRLF";
        EXPECT_GT(crlf, 0u) << name << ": no line breaks at all";
        EXPECT_EQ(text.substr(0, 1), "[") << name << ": not one JSON array";

        // Two-space indentation: the text is exactly the indented form of its
        // own content, keys in text order, non-ASCII written raw.
        std::vector<std::string> dups;
        Ordered doc = parse_ordered(text, dups);
        EXPECT_TRUE(doc.is_array()) << name << ": not one JSON array";
        EXPECT_TRUE(dups.empty()) << name << ": duplicate keys: " << join(dups);
        std::string canonical = doc.dump(2, ' ', false);
        std::string expect;
        for (char c : canonical) {
            if (c == '\n') expect += '\r';
            expect += c;
        }
        std::string body(text);
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
        if (body != expect) {
            std::size_t at = std::mismatch(body.begin(), body.end(), expect.begin(), expect.end()).first - body.begin();
            std::size_t line = 1 + std::count(body.begin(), body.begin() + static_cast<long>(at), '\n');
            ADD_FAILURE() << name << ": not in two-space indented form from line " << line;
        }
    }
}

TEST(CatalogText, KeysAndKeyOrderPerList) {
    std::vector<std::string> dups;
    Ordered cur = parse_ordered(catalog::curated_text(), dups);
    Ordered imp = parse_ordered(catalog::imported_text(), dups);
    ASSERT_TRUE(cur.is_array() && imp.is_array());
    ASSERT_EQ(cur.size(), kCuratedCount) << "curated: entry count";
    ASSERT_EQ(imp.size(), kImportedCount) << "imported: entry count";

    int strategies = 0;
    for (const auto& e : cur) {
        std::string id = e.value("id", "?");
        bool has_strategy = e.contains("installStrategy");
        strategies += has_strategy;
        std::vector<std::string> want;
        for (const auto& k : kCuratedKeys)
            if (k != "installStrategy" || has_strategy) want.push_back(k);
        EXPECT_EQ(join(keys_of(e)), join(want)) << "curated " << id << ": keys and key order";
        for (const auto& p : e.value("packages", Ordered::array())) {
            EXPECT_EQ(join(keys_of(p)), join(kPackageKeys)) << "curated " << id << " package " << p.value("id", "?");
        }
        if (has_strategy) {
            EXPECT_EQ(join(keys_of(e["installStrategy"])), join(kStrategyKeys)) << "curated " << id << ": strategy keys";
        }
    }
    EXPECT_EQ(strategies, 2) << "curated: entries carrying installStrategy";

    std::vector<std::string> bad_entry, bad_nested;
    for (const auto& e : imp) {
        std::string id = e.value("id", "?");
        if (keys_of(e) != kImportedKeys) bad_entry.push_back(id);
        for (const auto& a : e.value("setupActions", Ordered::array()))
            if (keys_of(a) != kSetupActionKeys) bad_nested.push_back(id + " setupActions");
        if (e.contains("installStrategy") && e["installStrategy"].is_object() &&
            keys_of(e["installStrategy"]) != kStrategyKeys)
            bad_nested.push_back(id + " installStrategy");
    }
    EXPECT_TRUE(bad_entry.empty()) << "imported: entries without the 41 keys in order: " << bad_entry.size()
                                   << ", first " << (bad_entry.empty() ? "" : bad_entry[0]);
    EXPECT_TRUE(bad_nested.empty()) << "imported: nested records with other keys or order: " << bad_nested.size()
                                    << ", first " << (bad_nested.empty() ? "" : bad_nested[0]);
}

// ---- the loaded list -----------------------------------------------------------------------

TEST(CatalogCounts, LoadOrderIdsAndLookup) {
    const auto& all = catalogue();
    ASSERT_EQ(all.size(), kTotalEntries) << "entries loaded";

    // Curated first in text order, then imported in text order.
    std::vector<std::string> dups;
    Ordered cur = parse_ordered(catalog::curated_text(), dups);
    Ordered imp = parse_ordered(catalog::imported_text(), dups);
    std::vector<std::string> text_ids, loaded_ids;
    for (const auto& e : cur) text_ids.push_back(e["id"].get<std::string>());
    for (const auto& e : imp) text_ids.push_back(e["id"].get<std::string>());
    for (const auto& e : all) loaded_ids.push_back(e.id);
    EXPECT_EQ(loaded_ids, text_ids) << "loaded order differs from text order";
    EXPECT_EQ(std::vector<std::string>(loaded_ids.begin(), loaded_ids.begin() + 5), kCuratedIds) << "curated ids";
    EXPECT_EQ(all[5].id, imp[0]["id"].get<std::string>()) << "entry 6 is the first imported entry";
    EXPECT_EQ(all[5].statusNote, std::optional<std::string>(kStatusImported));

    std::set<std::string> unique(loaded_ids.begin(), loaded_ids.end());
    EXPECT_EQ(unique.size(), all.size()) << "ids are unique across both lists";
    expect_every("all: id form", all, [](const auto& e) { return matches(e.id, kIdRe); });
    auto [shortest, longest] = std::minmax_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.id.size() < b.id.size();
    });
    EXPECT_EQ(shortest->id.size(), 4u) << "shortest id";
    EXPECT_EQ(longest->id.size(), 188u) << "longest id";

    // Lookup is exact and case-sensitive, and returns the entry in the list.
    for (std::size_t i : {std::size_t{0}, std::size_t{4}, std::size_t{5}, all.size() - 1}) {
        const auto* hit = catalog::find_plugin(all, all[i].id);
        EXPECT_EQ(hit, &all[i]) << "lookup of " << all[i].id;
        std::string upper = all[i].id, first_upper = all[i].id;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        first_upper[0] = static_cast<char>(std::toupper(first_upper[0]));
        EXPECT_EQ(catalog::find_plugin(all, upper), nullptr) << upper;
        EXPECT_EQ(catalog::find_plugin(all, first_upper), nullptr) << first_upper;
        EXPECT_EQ(catalog::find_plugin(all, all[i].id + " "), nullptr);
        EXPECT_EQ(catalog::find_plugin(all, all[i].id.substr(0, all[i].id.size() - 1)), nullptr);
        // The one-off lookup finds the same entry.
        auto one = catalog::load_plugin_entry(all[i].id);
        ASSERT_TRUE(one.ok() && one.value().has_value()) << all[i].id;
        EXPECT_TRUE(*one.value() == all[i]) << all[i].id;
        EXPECT_FALSE(catalog::load_plugin_entry(upper).value().has_value()) << upper;
    }
    EXPECT_EQ(catalog::find_plugin(all, ""), nullptr);
    EXPECT_EQ(catalog::find_plugin(all, "no-such-plugin"), nullptr);
    EXPECT_FALSE(catalog::load_plugin_entry("no-such-plugin").value().has_value());

    // Each load parses afresh and gives an equal, separate list.
    auto again = catalog::load_plugin_catalog();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value() == all);
    EXPECT_NE(again.value().data(), all.data());
}

TEST(CatalogCounts, CuratedList) {
    const Entries cur = curated();
    ASSERT_EQ(cur.size(), kCuratedCount);

    std::vector<std::string> cats, icons;
    for (const auto& e : cur) cats.push_back(e.category), icons.push_back(e.iconKey);
    std::sort(cats.begin(), cats.end());
    EXPECT_EQ(join(cats), "Audio,Automation,Effects,Motion,Streaming") << "curated: categories";
    EXPECT_EQ(std::set<std::string>(icons.begin(), icons.end()).size(), kCuratedCount) << "curated: distinct iconKey";
    expect_every("curated: iconKey is a known key", cur, [](const auto& e) { return kIconKeys.count(e.iconKey) > 0; });
    EXPECT_EQ(count_if(cur, [](const auto& e) { return e.verified; }), 5) << "curated: verified";
    EXPECT_EQ(count_if(cur, [](const auto& e) { return e.featured; }), 4) << "curated: featured";

    expect_every("curated: githubRepo owner/name", cur,
                 [](const auto& e) { return e.githubRepo && matches(*e.githubRepo, kRepoRe); });
    expect_every("curated: githubReleaseUrl is the repo's releases page", cur, [](const auto& e) {
        return e.githubRepo && e.githubReleaseUrl == "https://github.com/" + *e.githubRepo + "/releases";
    });
    expect_every("curated: sourceUrl set", cur, [](const auto& e) { return e.sourceUrl && !e.sourceUrl->empty(); });
    expect_every("curated: three preferredAssetPatterns", cur, [](const auto& e) { return e.preferredAssetPatterns.size() == 3; });
    expect_every("curated: fallbackInstallType archive", cur,
                 [](const auto& e) { return e.fallbackInstallType == PackageInstallType::Archive; });
    expect_every("curated: two screenshots under /screenshots/", cur, [](const auto& e) {
        return e.screenshots.size() == 2 && std::all_of(e.screenshots.begin(), e.screenshots.end(), [](const auto& s) {
                   return s.rfind("/screenshots/", 0) == 0;
               });
    });
    expect_every("curated: three install notes", cur, [](const auto& e) { return e.installNotes.size() == 3; });
    expect_every("curated: iconUrl null", cur, [](const auto& e) { return !e.iconUrl; });
    EXPECT_EQ(count_if(cur, [](const auto& e) { return platforms_key(e) == "windows,macos,linux"; }), 4)
        << "curated: all three systems";
    EXPECT_EQ(count_if(cur, [](const auto& e) { return platforms_key(e) == "windows,linux"; }), 1)
        << "curated: Windows and Linux";

    // The guide-only entry and the packaged ones.
    Entries guide, packaged;
    for (const auto& e : cur) (e.guideOnly ? guide : packaged).push_back(e);
    ASSERT_EQ(guide.size(), 1u) << "curated: guideOnly";
    EXPECT_TRUE(guide[0].packages.empty()) << "curated guide-only: packages";
    EXPECT_TRUE(guide[0].manualInstallUrl && guide[0].manualInstallUrl->rfind("https://", 0) == 0)
        << "curated guide-only: manualInstallUrl";
    EXPECT_EQ(guide[0].statusNote, std::optional<std::string>(kStatusGuide)) << "curated guide-only: statusNote";
    EXPECT_TRUE(guide[0].installStrategy.has_value()) << "curated guide-only: installStrategy";
    expect_every("curated: packaged entries have no manualInstallUrl and a null statusNote", packaged,
                 [](const auto& e) { return !e.manualInstallUrl && !e.statusNote; });
    EXPECT_EQ(count_if(cur, [](const auto& e) { return e.maxOBSVersion.has_value(); }), 1) << "curated: maxOBSVersion set";
    EXPECT_EQ(count_if(packaged, [](const auto& e) { return e.maxOBSVersion.has_value(); }), 1)
        << "curated: maxOBSVersion is on a packaged entry";

    // Packages.
    std::size_t total = 0, fewest = 99, most = 0;
    std::vector<int> found(std::size(kCuratedPackages)), recommended(std::size(kCuratedPackages));
    for (const auto& e : packaged) {
        total += e.packages.size();
        fewest = std::min(fewest, e.packages.size());
        most = std::max(most, e.packages.size());
        std::set<std::string> ids;
        for (const auto& p : e.packages) {
            std::string where = "curated " + e.id + " package " + p.id;
            ids.insert(p.id);
            int row = -1;
            for (std::size_t i = 0; i < std::size(kCuratedPackages); ++i) {
                const auto& k = kCuratedPackages[i];
                if (enum_name(p.os) == k.os && enum_name(p.fileType) == k.file_type &&
                    enum_name(p.installType) == k.install_type && (*k.label == 0 || p.label == k.label))
                    row = static_cast<int>(i);
            }
            EXPECT_NE(row, -1) << where << ": kind not in the table (" << enum_name(p.os) << "/"
                               << enum_name(p.fileType) << "/" << enum_name(p.installType) << "/" << p.label << ")";
            if (row >= 0) found[row] += 1, recommended[row] += p.recommended;
            EXPECT_EQ(p.notes.size(), 1u) << where << ": notes";
            // https://github.com/<repo>/releases/download/<tag>/<file>
            std::string prefix = "https://github.com/" + e.githubRepo.value_or("?") + "/releases/download/";
            bool asset = p.downloadUrl.rfind(prefix, 0) == 0;
            if (asset) {
                std::string rest = p.downloadUrl.substr(prefix.size());
                auto slash = rest.find('/');
                asset = slash != std::string::npos && slash > 0 && slash + 1 < rest.size() &&
                        rest.find('/', slash + 1) == std::string::npos &&
                        rest.find_first_of(" \t\r\n") == std::string::npos;
            }
            EXPECT_TRUE(asset) << where << ": not a GitHub release asset of its repo: " << p.downloadUrl;
        }
        EXPECT_EQ(ids.size(), e.packages.size()) << "curated " << e.id << ": package ids unique";
    }
    EXPECT_EQ(total, 16u) << "curated: packages in all";
    EXPECT_EQ(fewest, 3u) << "curated: fewest packages of a packaged entry";
    EXPECT_EQ(most, 5u) << "curated: most packages of a packaged entry";
    for (std::size_t i = 0; i < std::size(kCuratedPackages); ++i) {
        const auto& k = kCuratedPackages[i];
        std::string what = std::string(k.os) + "/" + k.file_type + "/" + k.install_type + "/" + k.label;
        EXPECT_EQ(found[i], k.count) << "curated packages " << what << ": count";
        EXPECT_EQ(recommended[i], k.recommended) << "curated packages " << what << ": recommended";
    }

    // Install strategies.
    std::vector<std::size_t> dir_hints;
    for (const auto& e : cur) {
        if (!e.installStrategy) continue;
        const auto& s = *e.installStrategy;
        EXPECT_EQ(s.kind, std::optional(InstallStrategyKind::ObsPlugin)) << "curated " << e.id << ": strategy kind";
        EXPECT_EQ(s.moduleNameAliases.size(), 2u) << "curated " << e.id << ": module name aliases";
        EXPECT_EQ(s.binaryNameHints.size(), 2u) << "curated " << e.id << ": binary name hints";
        dir_hints.push_back(s.resourceDirHints.size());
    }
    std::sort(dir_hints.begin(), dir_hints.end());
    EXPECT_EQ(dir_hints, (std::vector<std::size_t>{2, 4})) << "curated: resource folder hints per strategy";

    EXPECT_EQ(tally(cur, [](const auto& e) {
                  static const std::regex form("^[0-9]+(\\.[0-9])?([KM])\\+$");
                  std::smatch m;
                  return std::regex_match(e.downloadCount, m, form) ? m[2].str() + "+" : std::string("other");
              }),
              kCuratedDownloads)
        << "curated: downloadCount forms";
}

TEST(CatalogCounts, ImportedList) {
    const Entries imp = imported();
    ASSERT_EQ(imp.size(), kImportedCount) << "imported: entry count";

    expect_every("imported: packageType url", imp, [](const auto& e) { return e.packageType == CatalogPackageType::Url; });
    expect_every("imported: downloadButtonPresent", imp, [](const auto& e) { return e.downloadButtonPresent; });
    expect_every("imported: statusNote", imp, [](const auto& e) { return e.statusNote == kStatusImported; });
    expect_every("imported: maxOBSVersion null", imp, [](const auto& e) { return !e.maxOBSVersion; });
    expect_every("imported: no packages", imp, [](const auto& e) { return e.packages.empty(); });
    expect_every("imported: no screenshots", imp, [](const auto& e) { return e.screenshots.empty(); });
    expect_every("imported: no GitHub fields", imp, [](const auto& e) {
        return !e.githubRepo && !e.githubReleaseUrl && !e.githubUrl && !e.githubReleaseTag && !e.githubStars;
    });
    expect_every("imported: no preferredAssetPatterns", imp, [](const auto& e) { return e.preferredAssetPatterns.empty(); });
    expect_every("imported: tagline equals description", imp, [](const auto& e) { return e.tagline == e.description; });
    expect_every("imported: homepageUrl is a forum resource page", imp,
                 [](const auto& e) { return matches(e.homepageUrl, kForumPageRe); });
    expect_every("imported: manualInstallUrl is the page + /download", imp,
                 [](const auto& e) { return e.manualInstallUrl == e.homepageUrl + "/download"; });
    std::set<std::string> pages;
    for (const auto& e : imp) pages.insert(e.homepageUrl);
    EXPECT_EQ(pages.size(), imp.size()) << "imported: distinct resource pages";
    expect_every("imported: moduleName equals id", imp, [](const auto& e) { return e.moduleName == e.id; });

    // The four kinds.
    Counts want_kinds;
    for (const auto& k : kKinds) want_kinds[k.kind] = k.count;
    EXPECT_EQ(tally(imp, [](const auto& e) { return opt_name(e.resourceInstallType); }), want_kinds)
        << "imported: resourceInstallType counts";
    for (const auto& k : kKinds) {
        Entries group;
        for (const auto& e : imp)
            if (opt_name(e.resourceInstallType) == k.kind) group.push_back(e);
        std::string kind = k.kind;
        expect_every(kind + ": guideOnly", group, [&](const auto& e) { return e.guideOnly == k.guide_only; });
        expect_every(kind + ": installType and fallbackInstallType", group, [&](const auto& e) {
            return e.installType == k.install_type && opt_name(e.fallbackInstallType) == k.install_type;
        });
        expect_every(kind + ": managedExtractPath", group, [&](const auto& e) {
            return k.managed_prefix ? e.managedExtractPath == k.managed_prefix + e.id : !e.managedExtractPath;
        });
        expect_every(kind + ": installStrategy", group, [&](const auto& e) {
            if (!k.standalone_strategy) return !e.installStrategy;
            return e.installStrategy == PluginInstallStrategy{InstallStrategyKind::StandaloneTool, {e.id}, {}, {}};
        });
        expect_every(kind + ": setupActions", group, [&](const auto& e) {
            std::vector<Action> got;
            for (const auto& a : e.setupActions) {
                if (a.description.empty()) return false;
                got.push_back({a.kind, a.label, a.entryRole.value_or("<null>")});
            }
            return got == k.actions;
        });
        expect_every(kind + ": obsFollowupSteps", group, [&](const auto& e) {
            return e.obsFollowupSteps.size() == k.followups &&
                   std::all_of(e.obsFollowupSteps.begin(), e.obsFollowupSteps.end(),
                               [](const auto& s) { return s == kScriptFollowup; });
        });
    }
    std::set<std::pair<std::string, std::string>> descriptions;
    for (const auto& e : imp)
        for (const auto& a : e.setupActions) descriptions.insert({a.kind, a.description});
    EXPECT_EQ(descriptions.size(), 3u) << "imported: one description per set-up action kind";

    // Distributions.
    EXPECT_EQ(tally(imp, [](const auto& e) { return e.category; }), kImportedCategories) << "imported: categories";
    expect_every("imported: Scripts are exactly the script_file entries", imp, [](const auto& e) {
        return (e.category == "Scripts") == (e.resourceInstallType == ResourceInstallType::ScriptFile);
    });
    expect_every("imported: Themes are manual_guide", imp, [](const auto& e) {
        return e.category != "Themes" || opt_name(e.resourceInstallType) == "manual_guide";
    });
    EXPECT_EQ(tally(imp, [](const auto& e) { return e.resourceType.value_or("<null>"); }), kImportedResourceTypes)
        << "imported: resourceType";
    EXPECT_EQ(tally(imp, [](const auto& e) { return e.iconKey; }), kImportedIcons) << "imported: iconKey";
    std::set<std::pair<std::string, std::string>> accents;
    for (const auto& e : imp) accents.insert({e.accentFrom, e.accentTo});
    EXPECT_EQ(accents.size(), 10u) << "imported: accent colour pairs";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.verified; }), 187) << "imported: verified";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.featured; }), 48) << "imported: featured";
    EXPECT_EQ(tally(imp, platforms_key), kImportedPlatforms) << "imported: supportedPlatforms sets";

    Entries see, listed;
    for (const auto& e : imp) (e.supportedOBSVersions == kSeePage ? see : listed).push_back(e);
    EXPECT_EQ(see.size(), 736u) << "imported: 'See official resource page'";
    expect_every("imported: unlisted OBS version is 0.0.0", see, [](const auto& e) { return e.minOBSVersion == "0.0.0"; });
    EXPECT_EQ(listed.size(), 259u) << "imported: 'OBS <min>+'";
    expect_every("imported: 'OBS <min>+' form", listed, [](const auto& e) {
        return e.supportedOBSVersions == "OBS " + e.minOBSVersion + "+" && matches(e.minOBSVersion, kDottedRe) &&
               e.minOBSVersion != "0.0.0";
    });
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.sourceUrl.has_value(); }), 296) << "imported: sourceUrl set";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.iconUrl.has_value(); }), 524) << "imported: iconUrl set";

    std::size_t most_instructions = 0;
    for (const auto& e : imp) most_instructions = std::max(most_instructions, e.installInstructions.size());
    EXPECT_EQ(most_instructions, 8u) << "imported: most installInstructions";
    EXPECT_EQ(count_if(imp, [](const auto& e) { return e.installInstructions.empty(); }), 449)
        << "imported: entries without installInstructions";

    EXPECT_EQ(tally(imp, [](const auto& e) { return std::to_string(e.installNotes.size()); }), kImportedNotes)
        << "imported: installNotes lengths";
    expect_every("imported: installNotes rules", imp, [](const auto& e) {
        const auto& n = e.installNotes;
        if (n.size() < 3 || n[0] != kNoteImported || n[1] != kNoteReview) return false;
        if (n[2] != (e.supportedOBSVersions == kSeePage ? kNoteNoObs : kNoteMinObs + e.minOBSVersion + ".")) return false;
        std::vector<std::string> rest(n.begin() + 3, n.end());
        bool source = std::find(rest.begin(), rest.end(), kNoteSource) != rest.end();
        bool no_platform = std::find(rest.begin(), rest.end(), kNoteNoPlatform) != rest.end();
        if (source != e.sourceUrl.has_value()) return false;
        if (no_platform && !e.supportedPlatforms.empty()) return false;
        return std::all_of(rest.begin(), rest.end(), [](const auto& s) {
            return s == kNoteSource || s == kNoteNoPlatform || matches(s, kSectionNoteRe);
        });
    });

    EXPECT_EQ(tally(imp,
                    [](const auto& e) {
                        static const std::regex k("^[0-9]+\\.[0-9]K$"), m("^[0-9]+\\.[0-9]M$"), plain("^[0-9]+$");
                        if (matches(e.downloadCount, k)) return std::string("K");
                        if (matches(e.downloadCount, m)) return std::string("M");
                        if (matches(e.downloadCount, plain)) return std::string("plain");
                        return std::string("other");
                    }),
              kImportedDownloads)
        << "imported: downloadCount forms";
}

TEST(CatalogCounts, BothLists) {
    const auto& all = catalogue();
    ASSERT_EQ(all.size(), kTotalEntries);

    EXPECT_EQ(count_if(all, [](const auto& e) { return e.moduleName == e.id; }), 999) << "all: moduleName equals id";
    EXPECT_EQ(count_if(all, [](const auto& e) { return e.guideOnly; }), 577) << "all: guideOnly";
    EXPECT_EQ(tally(all, [](const auto& e) { return opt_name(e.fallbackInstallType); }), kTotalFallback)
        << "all: fallbackInstallType";
    EXPECT_EQ(count_if(all, [](const auto& e) { return e.verified; }), 192) << "all: verified";
    EXPECT_EQ(count_if(all, [](const auto& e) { return e.featured; }), 52) << "all: featured";
    Counts mentions;
    for (const auto& e : all)
        for (auto p : e.supportedPlatforms) ++mentions[std::string(enum_name(p))];
    EXPECT_EQ(mentions, kTotalPlatformMentions) << "all: platform mentions";
    expect_every("all: platforms unique and in windows, macos, linux order", all, [](const auto& e) {
        return std::adjacent_find(e.supportedPlatforms.begin(), e.supportedPlatforms.end(),
                                  [](auto a, auto b) { return a >= b; }) == e.supportedPlatforms.end();
    });
    EXPECT_EQ(tally(all, [](const auto& e) { return version_form(e.version); }), kTotalVersionForms) << "all: version forms";

    expect_every("all: lastUpdated is a calendar date", all, [](const auto& e) { return is_date(e.lastUpdated); });
    int first_year = 9999, last_year = 0;
    for (const auto& e : all)
        if (is_date(e.lastUpdated)) {
            int y = std::stoi(e.lastUpdated.substr(0, 4));
            first_year = std::min(first_year, y), last_year = std::max(last_year, y);
        }
    EXPECT_EQ(first_year, 2014) << "all: earliest lastUpdated year";
    EXPECT_EQ(last_year, 2026) << "all: latest lastUpdated year";

    expect_every("all: accent colours", all,
                 [](const auto& e) { return matches(e.accentFrom, kColourRe) && matches(e.accentTo, kColourRe); });
    expect_every("all: iconKey", all, [](const auto& e) { return kIconKeys.count(e.iconKey) > 0; });
    expect_every("all: minOBSVersion dotted", all, [](const auto& e) { return matches(e.minOBSVersion, kDottedRe); });
    expect_every("all: homepageUrl https", all, [](const auto& e) { return e.homepageUrl.rfind("https://", 0) == 0; });
    expect_every("all: required texts non-empty and trimmed", all, [](const auto& e) {
        for (const auto* s : {&e.name, &e.tagline, &e.description, &e.longDescription, &e.author, &e.version,
                              &e.supportedOBSVersions, &e.category})
            if (!trimmed_non_empty(*s)) return false;
        return true;
    });

    // Fields no built-in entry carries.
    expect_every("all: none of the unused fields is set", all, [](const auto& e) {
        return !e.officialObsUrl && !e.githubUrl && !e.releaseUrl && !e.githubReleaseTag && !e.updatedAt &&
               !e.fileType && !e.verifiedSource && !e.downloadCountRaw && !e.githubStars && e.searchTags.empty() &&
               e.primaryEntryFiles.empty();
    });
}
