/*
 * Loads tools/catalog/facts.json and gives the catalogue tests its figures, count tables, fixed
 * texts and expected kinds, together with the built-in catalogue split into curated and imported
 * slices. read_facts keeps the whole parsed object in Facts::file for figure, counts, range and
 * text to look up directly, and pre-extracts the lists and tables the tests loop over. facts() and
 * catalogue() each load once into a function-local static. A failed load reports a failure in the
 * first test that asks and caches an empty value. The split assumes the catalogue lists its
 * curated entries first. parse_ordered parses a text while recording duplicate object keys.
 */
#pragma once
// The built-in catalogue as shipped, as its tests expect it: the figures and
// fixed texts come from tools/catalog/facts.json, which the generator and
// tools/catalog/check.py read too, with the helpers that read the texts.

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

// ---- expected figures, read from tools/catalog/facts.json ----------------------------

// Curated packages: (os, fileType, installType, label or "" for any) -> (count, recommended count).
struct PackageRow {
    // An empty label means the row matches a package with any label.
    std::string os, file_type, install_type, label;
    int count = 0, recommended = 0;
};

// The four kinds of imported entries.
struct Action {
    std::string kind, label, role;
    // The defaulted equality compares kind, label and role in that order, so action lists compare
    // element by element.
    bool operator==(const Action&) const = default;
};
struct KindRow {
    std::string kind;  // resourceInstallType
    // The number of imported entries with this resourceInstallType.
    int count = 0;
    bool guide_only = false;
    std::string install_type;                    // installType and fallbackInstallType
    std::optional<std::string> managed_prefix;   // managedExtractPath is this + id; unset: null
    bool standalone_strategy = false;            // else no installStrategy
    std::vector<Action> actions;                 // setupActions (kind, label, entryRole)
    // The number of obsFollowupSteps each entry of this kind must carry.
    std::size_t followups = 0;
};

// file is the whole parsed document. The other members are copies of its parts that the tests
// iterate over.
struct Facts {
    Ordered file;
    std::vector<std::string> curated_ids, curated_keys, imported_keys, package_keys, setup_action_keys, strategy_keys;
    std::set<std::string> icon_keys;
    std::vector<PackageRow> curated_packages;
    std::vector<KindRow> kinds;
};

// Every at() call throws when a key is missing. The exception propagates to facts(), which turns
// it into a test failure.
inline Facts read_facts(const Ordered& j) {
    Facts f;
    f.file = j;
    const auto& keys = j.at("keys");
    f.curated_ids = j.at("curated").at("ids").get<std::vector<std::string>>();
    f.curated_keys = keys.at("curated").get<std::vector<std::string>>();
    f.imported_keys = keys.at("imported").get<std::vector<std::string>>();
    f.package_keys = keys.at("package").get<std::vector<std::string>>();
    f.setup_action_keys = keys.at("setupAction").get<std::vector<std::string>>();
    f.strategy_keys = keys.at("strategy").get<std::vector<std::string>>();
    f.icon_keys = j.at("iconKeys").get<std::set<std::string>>();
    // Package rows keep their file order, which decides which row wins when a package fits more
    // than one. A null label becomes "".
    for (const auto& k : j.at("curated").at("packageKinds"))
        f.curated_packages.push_back({k.at("os"), k.at("fileType"), k.at("installType"),
                                      k.at("label").is_null() ? "" : k.at("label").get<std::string>(), k.at("count"),
                                      k.at("recommended")});
    for (const auto& k : j.at("imported").at("kinds")) {
        KindRow row;
        row.kind = k.at("kind");
        row.count = k.at("count");
        row.guide_only = k.at("guideOnly");
        row.install_type = k.at("installType");
        if (!k.at("managedPrefix").is_null()) row.managed_prefix = k.at("managedPrefix").get<std::string>();
        row.standalone_strategy = k.at("standaloneStrategy");
        for (const auto& name : k.at("setupActions")) {
            // Each kind names its set-up actions by key into the top-level setupActions object.
            // Each action's entryRole is read as a string, so it must be a string in the file.
            const auto& a = j.at("setupActions").at(name.get<std::string>());
            row.actions.push_back({a.at("kind"), a.at("label"), a.at("entryRole")});
        }
        row.followups = k.at("followups");
        f.kinds.push_back(std::move(row));
    }
    return f;
}

// Read once, on first use inside a test, so a missing or broken file fails that test.
inline const Facts& facts() {
    // The lambda runs on the first call only. A parse error or a missing key is reported through
    // ADD_FAILURE in the calling test, and an empty Facts is cached.
    static const Facts loaded = [] {
        // The path is resolved relative to the build-supplied VELKIN_TEST_DIR, with tools as a
        // sibling of the tests folder.
        std::ifstream in(std::string(VELKIN_TEST_DIR) + "/../tools/catalog/facts.json", std::ios::binary);
        try {
            return read_facts(Ordered::parse(in));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "tools/catalog/facts.json: " << e.what();
            return Facts{};
        }
    }();
    return loaded;
}

// One figure or one table of counts of a group ("curated", "imported", "all").
inline int figure(const char* group, const char* name) { return facts().file.at(group).at(name).get<int>(); }
// The JSON object converts to a map from name to int, in key order, so it compares directly with a
// tally.
inline Counts counts(const char* group, const char* name) { return facts().file.at(group).at(name).get<Counts>(); }
// Reads a two-element array as (low, high).
inline std::pair<int, int> range(const char* group, const char* name) {
    const auto& r = facts().file.at(group).at(name);
    return {r.at(0).get<int>(), r.at(1).get<int>()};
}
inline std::string text(const char* name) { return facts().file.at("texts").at(name).get<std::string>(); }

// A fixed text with its "{}" filled in.
inline std::string filled(const char* name, const std::string& value) {
    // Only the first "{}" is replaced. "Needs OBS {}" with "30.0" gives "Needs OBS 30.0". A text
    // without a placeholder is returned unchanged.
    std::string t = text(name);
    auto at = t.find("{}");
    return at == std::string::npos ? t : t.replace(at, 2, value);
}

// True when `s` is that fixed text with its "{}" filled by letters and spaces.
inline bool fills(const char* name, const std::string& s) {
    const std::string t = text(name);
    const auto at = t.find("{}");
    if (at == std::string::npos) return s == t;
    const std::string head = t.substr(0, at), tail = t.substr(at + 2);
    // The size test requires a non-empty filler. For "See {} section", "See Install section"
    // matches but "See  section" does not. The filler is checked with unsigned chars so isalpha
    // gets a valid argument.
    if (s.size() <= head.size() + tail.size() || s.compare(0, head.size(), head) != 0 ||
        s.compare(s.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(s.begin() + head.size(), s.end() - tail.size(),
                       [](unsigned char c) { return std::isalpha(c) || c == ' '; });
}

// These regexes are namespace-scope consts in a header, so each including file gets its own copy.
const std::regex kIdRe("^[a-z0-9]+(-[a-z0-9]+)*$");
// Only lowercase hex digits are accepted.
const std::regex kColourRe("^#[0-9a-f]{6}$");
const std::regex kDottedRe("^[0-9]+(\\.[0-9]+)+$");
const std::regex kForumPageRe("^https://obsproject\\.com/forum/resources/[^/?#\\s]+\\.[0-9]+$");
const std::regex kRepoRe("^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$");

// ---- helpers ------------------------------------------------------------------------

inline const Entries& catalogue() {
    // The catalogue is loaded once. On failure it stays empty, so the tests' size assertions fail
    // rather than index into nothing.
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
    // min() keeps the split inside the catalogue. A catalogue shorter than curated_ids gives a
    // short curated slice and an empty imported one.
    return Entries(all.begin(), all.begin() + std::min(all.size(), facts().curated_ids.size()));
}
inline Entries imported() {
    const auto& all = catalogue();
    return Entries(all.begin() + std::min(all.size(), facts().curated_ids.size()), all.end());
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
    // At most three failing ids are named, along with the total count of failures.
    for (std::size_t i = 0; i < bad.size() && i < 3; ++i) first += (i ? ", " : "") + bad[i];
    ADD_FAILURE() << what << ": " << bad.size() << " entries fail, first: " << first;
}

inline int count_if(const Entries& entries, const std::function<bool(const PluginCatalogEntry&)>& pred) {
    // The count is cast to int so it compares directly with figure().
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), pred));
}

inline Counts tally(const Entries& entries, const std::function<std::string(const PluginCatalogEntry&)>& key) {
    Counts c;
    for (const auto& e : entries) ++c[key(e)];
    return c;
}

// Platform names are joined with commas in stored order. An entry with no platforms gives "".
inline std::string platforms_key(const PluginCatalogEntry& e) {
    std::string k;
    for (auto p : e.supportedPlatforms) k += (k.empty() ? "" : ",") + std::string(enum_name(p));
    return k;
}

// A null optional enum is spelled "<null>", the same spelling the tests use for missing values.
template <class E>
inline std::string opt_name(const std::optional<E>& v) {
    return v ? std::string(enum_name(*v)) : std::string("<null>");
}

// Order matters: a date is tried before the numeric forms. "word" excludes a leading V or v so
// "v2" is not a word. "1.2.3" gives three, "v2.1" gives v, "Beta" gives word and "2.1-rc" gives
// other.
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
    // Month and day are range-checked with the Gregorian leap rule. 2024-02-29 passes, while
    // 2023-02-29 and 2100-02-29 fail.
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

inline bool trimmed_non_empty(const std::string& s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    // Only the first and last characters are tested. Inner whitespace is allowed.
    return !s.empty() && !ws(s.front()) && !ws(s.back());
}

inline std::string source_file(const char* name) {
    // A file that cannot be opened gives an empty string rather than an error.
    std::ifstream in(std::string(VELKIN_TEST_DIR) + "/../src/catalog/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Parses a text keeping object keys in text order; duplicate keys anywhere
// are collected rather than silently merged.
inline Ordered parse_ordered(std::string_view text, std::vector<std::string>& duplicates) {
    // Holds a stack with one key set per currently open object. Objects nested in arrays get their
    // own set too, so the same key in sibling objects is not a duplicate.
    std::vector<std::set<std::string>> open;
    auto cb = [&](int, Ordered::parse_event_t ev, Ordered& parsed) {
        if (ev == Ordered::parse_event_t::object_start) open.emplace_back();
        if (ev == Ordered::parse_event_t::object_end && !open.empty()) open.pop_back();
        // A key already in the innermost object's set is recorded by name. A key repeated three
        // times is recorded twice.
        if (ev == Ordered::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second)
            duplicates.push_back(parsed.get<std::string>());
        // The callback always returns true, so no value is dropped from the parsed result.
        return true;
    };
    return Ordered::parse(text.begin(), text.end(), cb);
}

inline std::vector<std::string> keys_of(const Ordered& obj) {
    std::vector<std::string> k;
    // The keys come out in stored order, which for ordered_json is the order of the text.
    for (const auto& [key, _] : obj.items()) k.push_back(key);
    return k;
}

inline std::string join(const std::vector<std::string>& v) {
    std::string s;
    // Commas separate items, with none leading or trailing.
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

struct Text {
    const char* name;
    std::string_view text;
};

// Pairs each embedded catalogue text with its file name, curated first and imported second.
inline std::vector<Text> texts() { return {{"curated.json", catalog::curated_text()}, {"imported.json", catalog::imported_text()}}; }


}  // namespace velkin::catalog_facts
