#pragma once
// Add-ons found in the OBS plugin and scripts folders that Velkin did not
// install: the scan matches file and folder names against catalogue entries,
// gives each file to at most one entry, and builds one unmanaged record per
// entry with files (adoption.hpp turns such a record into a tracked one).
//
// The claim rule, which the snapshot and adoption share: they both run
// match_external_installs, which looks up among the catalogue's names only
// the names for_each_claim_name gives for a file, each only as a whole name.
//   - A file inside an add-on folder (the first folder past OBS's layout
//     folders data, obs-plugins, bin, 64bit, 32bit) is claimed only by that
//     folder's name, whatever the file is called, so a user's own folder is
//     never claimed through the names of the files in it.
//   - Only a file with no such folder (a library loose in obs-plugins/64bit,
//     a script loose in the scripts folder) is claimed by its name or each
//     part of it before a "." (its stem among them).
//   - A common folder word (kCommonFolderWords: effects, shaders, textures,
//     presets, locale, ...) claims nothing, whichever entry holds it, and an
//     entry's resource folder hints give no names at all: they name folders
//     inside the add-on's own, which its name already claims, so a user's
//     shaders or effects folder is no add-on's.
//   - Each file goes to the one entry with the strongest claim (own name
//     before alias or binary name; a tie to none), and never to an entry when
//     another record already tracks it, so what the snapshot shows is what an
//     adoption records.
// Which entries the scan looks at, their tokens and how a token names a file
// are in scan_names.cpp.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

// How deep the walk goes below each root.
inline constexpr int kScanDepth = 8;

enum class ScanRootKind { PluginFolder, ScriptsFolder };

struct ScanRoot {
    std::filesystem::path path;
    ScanRootKind kind = ScanRootKind::PluginFolder;
};

// One regular file found under a root.
struct ScanCandidate {
    std::size_t root = 0;      // index into the roots
    ScanRootKind root_kind = ScanRootKind::PluginFolder;
    // The path's own bytes below the root, "/" between folders: a "\" is
    // part of a name on this system, and the snapshot lists each file by the
    // name it has (adoption refuses a name the record would read otherwise).
    std::string relative_path;
    std::string file_name_lower;
    std::string stem_lower;
    std::optional<std::string> extension_lower;
    // The file's add-on folder: the first folder on its path that is not
    // one of OBS's own layout folders (kLayoutFolders), lower-cased; empty
    // when there is none (obs-plugins/64bit/x.dll).
    std::string addon_folder_lower;
};

// Folders of OBS's own layouts, which hold add-ons rather than being one; a
// name further in than the add-on's folder is a piece of that add-on.
inline constexpr std::string_view kLayoutFolders[] = {"data", "obs-plugins", "bin", "64bit", "32bit"};

// The plugin folder of the stored OBS path (after the install-scope rule),
// then its scripts folder when that resolves. Empty when no valid OBS path
// is stored.
std::vector<ScanRoot> external_scan_roots(const model::AppSettings& settings);

// Regular files under each existing root, at most kScanDepth levels deep,
// links neither followed nor kept; roots in order, then name order.
std::vector<ScanCandidate> collect_scan_candidates(const std::vector<ScanRoot>& roots);
ScanCandidate make_scan_candidate(std::size_t root, ScanRootKind kind, std::string_view relative_path_bytes);

// Each character: ASCII letters lower-cased, ASCII digits kept, anything
// else (one per non-ASCII character) becomes "-".
std::string slugify(std::string_view text);
// The text's match tokens: trimmed lower-case, its slug, the slug with "_",
// the slug without "-"; those longer than 3 bytes, sorted, no repeats.
std::vector<std::string> name_tokens(std::string_view text);
bool is_script_entry(const model::PluginCatalogEntry& entry);
// Whether the scan looks at this entry at all.
bool is_scannable_entry(const model::PluginCatalogEntry& entry, bool script);

// A token with what it comes from: 0 the entry's own name (its moduleName,
// and a script's name), 1 an alias or binary name. Resource folder hints
// give none: they name folders inside the add-on's own (its folder,
// data/obs-plugins/<module>), which its name already claims whole.
struct EntryToken {
    std::string text;
    int rank = 0;
};
// The entry's tokens, sorted, each once with its best rank.
std::vector<EntryToken> ranked_entry_tokens(const model::PluginCatalogEntry& entry, bool script);
std::vector<std::string> entry_tokens(const model::PluginCatalogEntry& entry, bool script);

// The kinds of folder add-ons keep their resources in, which users name
// folders of their own after too: such a word is never an add-on's name on
// its own, whichever entry holds it.
inline constexpr std::string_view kCommonFolderWords[] = {
    "effects", "effect",  "shaders", "shader",    "textures", "texture", "presets",      "preset",
    "locale",  "locales", "images",  "image",     "fonts",    "font",    "luts",         "scripts",
    "script",  "themes",  "theme",   "resources", "assets",   "plugins", "plugin",       "filters",
    "filter",  "sounds",  "audio",   "icons",     "media",    "lang",    "translations", "templates",
};
bool is_common_folder_word(std::string_view lower_name);

// Scripts take .lua and .py files of either root, other entries any file of the plugin folder.
bool candidate_passes_root_rule(bool script, const ScanCandidate& candidate);

// The names that claim a file, each only ever as a whole name, never a piece
// of a longer one: its add-on folder's name when it has one (a file inside an
// add-on folder is named by nothing else, so a user's own folder is never
// claimed through the names of the files in it); else, for a file loose in
// OBS's layout (a library in obs-plugins/64bit, a script in the scripts
// folder), its name and each part of it before a "." (the stem among them).
// A common folder word is none of them. The scan and its tests both ask this.
template <class Each>
void for_each_claim_name(const ScanCandidate& c, Each&& each) {
    auto offer = [&](std::string_view name) {
        if (!is_common_folder_word(name)) each(name);
    };
    if (!c.addon_folder_lower.empty()) return offer(c.addon_folder_lower);
    const std::string_view name = c.file_name_lower;
    offer(name);
    for (std::size_t dot = name.find('.', 1); dot != std::string_view::npos; dot = name.find('.', dot + 1))
        offer(name.substr(0, dot));
}

// Unmanaged records in catalogue order, at most one per entry, none holding
// a file or folder that a record in `tracked` of another id lists. Never fails.
using TrackedRecords = std::map<std::string, model::InstalledPluginRecord>;
std::vector<model::InstalledPluginRecord> scan_external_installs(
    const model::AppSettings& settings, const std::vector<model::PluginCatalogEntry>& catalog,
    const TrackedRecords& tracked);
// The same over candidates already collected. Each file goes to the one
// entry whose token is one of its claim names with the lowest rank, and to
// none when two entries claim it equally: which of them it belongs to cannot
// be told, and an uninstall must never remove another's file.
std::vector<model::InstalledPluginRecord> match_external_installs(
    const std::vector<ScanRoot>& roots, const std::vector<ScanCandidate>& candidates,
    const std::vector<model::PluginCatalogEntry>& catalog, const TrackedRecords& tracked);

}  // namespace velkin::installs
