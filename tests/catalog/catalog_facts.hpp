#pragma once
// The built-in catalogue as shipped, as its tests expect it: every count and
// rule its data keeps, with the helpers that read the texts. The figures
// mirror tools/catalog/check.py, which checks the same files from Python; the
// two must agree.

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

namespace velkin::catalog_facts {

using catalog::PluginCatalogEntry;
using namespace velkin::model;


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

inline const Entries& catalogue() {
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

inline Entries curated() {
    const auto& all = catalogue();
    return Entries(all.begin(), all.begin() + std::min(all.size(), kCuratedCount));
}
inline Entries imported() {
    const auto& all = catalogue();
    return Entries(all.begin() + std::min(all.size(), kCuratedCount), all.end());
}

inline bool matches(const std::string& s, const std::regex& re) { return std::regex_match(s, re); }

// Every entry keeps `pred`; on failure names how many do not and the first few ids.
inline void expect_every(const std::string& what, const Entries& entries,
                         const std::function<bool(const PluginCatalogEntry&)>& pred) {
    std::vector<std::string> bad;
    for (const auto& e : entries)
        if (!pred(e)) bad.push_back(e.id);
    if (bad.empty()) return;
    std::string first;
    for (std::size_t i = 0; i < bad.size() && i < 3; ++i) first += (i ? ", " : "") + bad[i];
    ADD_FAILURE() << what << ": " << bad.size() << " entries fail, first: " << first;
}

inline int count_if(const Entries& entries, const std::function<bool(const PluginCatalogEntry&)>& pred) {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), pred));
}

inline Counts tally(const Entries& entries, const std::function<std::string(const PluginCatalogEntry&)>& key) {
    Counts c;
    for (const auto& e : entries) ++c[key(e)];
    return c;
}

inline std::string platforms_key(const PluginCatalogEntry& e) {
    std::string k;
    for (auto p : e.supportedPlatforms) k += (k.empty() ? "" : ",") + std::string(enum_name(p));
    return k;
}

template <class E>
inline std::string opt_name(const std::optional<E>& v) {
    return v ? std::string(enum_name(*v)) : std::string("<null>");
}

inline std::string version_form(const std::string& v) {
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
inline bool is_date(const std::string& s) {
    static const std::regex form("^[0-9]{4}-[0-9]{2}-[0-9]{2}$");
    if (!matches(s, form)) return false;
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

inline bool trimmed_non_empty(const std::string& s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    return !s.empty() && !ws(s.front()) && !ws(s.back());
}

inline std::string source_file(const char* name) {
    std::ifstream in(std::string(VELKIN_TEST_DIR) + "/../src/catalog/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Parses a text keeping object keys in text order; duplicate keys anywhere
// are collected rather than silently merged.
inline Ordered parse_ordered(std::string_view text, std::vector<std::string>& duplicates) {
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

inline std::vector<std::string> keys_of(const Ordered& obj) {
    std::vector<std::string> k;
    for (const auto& [key, _] : obj.items()) k.push_back(key);
    return k;
}

inline std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

struct Text {
    const char* name;
    std::string_view text;
};

inline std::vector<Text> texts() { return {{"curated.json", catalog::curated_text()}, {"imported.json", catalog::imported_text()}}; }


}  // namespace velkin::catalog_facts
