#pragma once
// Add-ons found in the OBS plugin and scripts folders that Velkin did not
// install: the scan matches file names against catalogue entries and builds
// one unmanaged record per entry with matching files (adoption.hpp turns such
// a record into a tracked one).

#include <filesystem>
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
    std::string relative_path;  // display text, "/" between components
    // The path's own bytes where relative_path differs from them (a name
    // that is no UTF-8 or holds a "\"), else empty.
    std::string on_disk;
    std::string relative_path_lower;
    std::string file_name_lower;
    std::string stem_lower;
    std::optional<std::string> extension_lower;
};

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
std::vector<std::string> entry_tokens(const model::PluginCatalogEntry& entry, bool script);
bool file_matches_token(const ScanCandidate& candidate, std::string_view token);
bool candidate_matches_entry(bool script, const std::vector<std::string>& tokens, const ScanCandidate& candidate);

// Unmanaged records in catalogue order, at most one per entry. Never fails.
std::vector<model::InstalledPluginRecord> scan_external_installs(
    const model::AppSettings& settings, const std::vector<model::PluginCatalogEntry>& catalog);
// The same over candidates already collected.
std::vector<model::InstalledPluginRecord> match_external_installs(
    const std::vector<ScanRoot>& roots, const std::vector<ScanCandidate>& candidates,
    const std::vector<model::PluginCatalogEntry>& catalog);

}  // namespace velkin::installs
