// The scan's naming rules: which entries it looks at, their tokens, and how
// a token names a file.

#include "installs/records/external_scan.hpp"

#include <algorithm>
#include <array>

#include "model/text.hpp"

namespace velkin::installs {

using model::PluginCatalogEntry;

namespace {

// Lower-case phrases that is_script_entry looks for as plain substrings of an entry's joined text,
// so one inside a longer word counts too; the last is the same menu path written with an arrow
// character.
constexpr std::array<std::string_view, 6> kScriptMarkers{
    "lua", "python", "obs script", "script plugin", "tools -> scripts", "tools \u2192 scripts"};
// The resource types a non-script entry may carry and still be scanned, compared exactly and
// case-sensitively; an entry with no resource type passes.
constexpr std::array<std::string_view, 3> kAcceptedResourceTypes{"tool", "plugin", "script"};

}  // namespace

// Works on UTF-8 input one character at a time: "My Ü2" gives "my--2", because the space and the
// two-byte Ü each become one "-". Runs of "-" are kept, not merged.
std::string slugify(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const char l = text::ascii_lower(static_cast<char>(c));
            if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) out += l;
            else out += '-';
            ++i;
            continue;
        }
        // One "-" per non-ASCII character: skip its continuation bytes.
        out += '-';
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

// Example: "  Move Transition " gives l "move transition", slug "move-transition", then
// "move_transition" and "movetransition"; all four are kept and sorted by byte value. A name such
// as "OBS" yields no tokens, because no form is longer than 3 bytes.
std::vector<std::string> name_tokens(std::string_view text) {
    std::string l = text::ascii_lower(text::trim_ascii(text));
    std::string slug = slugify(l);
    std::string_view s(slug);
    while (!s.empty() && s.front() == '-') s.remove_prefix(1);
    while (!s.empty() && s.back() == '-') s.remove_suffix(1);
    std::string underscored(s);
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    std::string joined;
    for (char c : s)
        if (c != '-') joined += c;
    std::vector<std::string> out;
    for (std::string* v : {&l, &underscored, &joined})
        if (v->size() > 3) out.push_back(*v);
    if (s.size() > 3) out.emplace_back(s);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Category "scripts" in any ASCII case decides at once; otherwise the four text fields are joined
// with spaces and lower-cased before the marker search.
bool is_script_entry(const PluginCatalogEntry& entry) {
    if (text::iequals_ascii(entry.category, "scripts")) return true;
    std::string joined;
    joined.reserve(entry.category.size() + entry.tagline.size() + entry.description.size() +
                   entry.longDescription.size() + 3);
    joined += entry.category;
    joined += ' ';
    joined += entry.tagline;
    joined += ' ';
    joined += entry.description;
    joined += ' ';
    joined += entry.longDescription;
    for (char& c : joined) c = text::ascii_lower(c);
    for (std::string_view marker : kScriptMarkers)
        if (joined.find(marker) != std::string::npos) return true;
    return false;
}

// A non-script entry is dropped for an unaccepted resource type or a bundle install type. Every
// entry must list Windows when it lists any platform; an empty platform list passes.
bool is_scannable_entry(const PluginCatalogEntry& entry, bool script) {
    using model::ResourceInstallType;
    if (!script) {
        if (entry.resourceType &&
            std::find(kAcceptedResourceTypes.begin(), kAcceptedResourceTypes.end(), *entry.resourceType) ==
                kAcceptedResourceTypes.end())
            return false;
        if (entry.resourceInstallType) {
            switch (*entry.resourceInstallType) {
                case ResourceInstallType::ZipExtract:
                case ResourceInstallType::BrowserSourceBundle:
                case ResourceInstallType::DockBundle:
                case ResourceInstallType::ThemeBundle:
                    return false;
                default:
                    break;
            }
        }
    }
    const auto& platforms = entry.supportedPlatforms;
    if (!platforms.empty() &&
        std::find(platforms.begin(), platforms.end(), model::PluginPlatform::Windows) == platforms.end())
        return false;
    return true;
}

// Rank 0 comes from moduleName and a script's display name, rank 1 from aliases and binary name
// hints. Sorting by text and then rank lets unique keep the lowest-ranked copy, so an alias equal
// to moduleName stays rank 0.
std::vector<EntryToken> ranked_entry_tokens(const PluginCatalogEntry& entry, bool script) {
    std::vector<EntryToken> out;
    auto add = [&](std::string_view text, int rank) {
        for (auto& t : name_tokens(text)) out.push_back({std::move(t), rank});
    };
    add(entry.moduleName, 0);
    if (entry.installStrategy) {
        for (const auto& t : entry.installStrategy->moduleNameAliases) add(t, 1);
        for (const auto& t : entry.installStrategy->binaryNameHints) add(t, 1);
    }
    if (script) add(entry.name, 0);
    std::sort(out.begin(), out.end(), [](const EntryToken& a, const EntryToken& b) {
        return a.text != b.text ? a.text < b.text : a.rank < b.rank;
    });
    // Each text once, with its best rank (sorted first).
    auto same = [](const EntryToken& a, const EntryToken& b) { return a.text == b.text; };
    out.erase(std::unique(out.begin(), out.end(), same), out.end());
    return out;
}

std::vector<std::string> entry_tokens(const PluginCatalogEntry& entry, bool script) {
    std::vector<std::string> out;
    for (auto& t : ranked_entry_tokens(entry, script)) out.push_back(std::move(t.text));
    return out;
}

// Exact comparison, so the caller must pass a name that is already lower-cased; "Shaders" does not
// match.
bool is_common_folder_word(std::string_view lower_name) {
    return std::find(std::begin(kCommonFolderWords), std::end(kCommonFolderWords), lower_name) !=
           std::end(kCommonFolderWords);
}

// A script entry takes .lua or .py files from either root, compared on the lower-cased extension.
// Any other entry takes files of any type, but only from the plugin folder.
bool candidate_passes_root_rule(bool script, const ScanCandidate& c) {
    if (script) return c.extension_lower && (*c.extension_lower == "lua" || *c.extension_lower == "py");
    return c.root_kind == ScanRootKind::PluginFolder;
}

}  // namespace velkin::installs
