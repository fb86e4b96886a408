#pragma once
// The install-status rules: whether a tracked record's files are still on
// disk, the legacy-theme rule for OBS 30.2 and later, and how records found
// by the external scan fill in for tracked ones.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "model/records.hpp"

namespace velkin::installs {

// Where one recorded file may be: installLocation/file, and for scripts also
// the parent of installLocation. Empty for an absolute text or one with a
// drive, a root, ".." or a NUL (the file-system layer's containment rules).
std::vector<std::filesystem::path> candidate_file_paths(const model::InstalledPluginRecord& record,
                                                        std::string_view file);
// Whether a recorded file is there, links followed, by the uninstall's rule:
// Missing only when no candidate is there; Unknown when none was found and
// one could not be looked up (a folder on the way that may not be entered),
// as it may well be there.
enum class FilePresence { Present, Missing, Unknown };
FilePresence recorded_file_presence(const model::InstalledPluginRecord& record, std::string_view file);

// Whether some file's extension (ASCII-lower-cased) is one of `extensions`;
// with `bare_names_only`, only files given as a bare name count.
bool has_file_with_extension(const std::vector<std::string>& files, std::initializer_list<std::string_view> extensions,
                             bool bare_names_only);

// The theme rule's pieces: OBS at 30.2.0 or later (leading "v"s and outer
// blanks ignored; anything but a three-part semantic version is "no"), and a
// catalogue entry that is a theme.
bool obs_uses_new_themes(const std::optional<std::string>& obs_version);
bool is_theme_entry(const model::PluginCatalogEntry& entry);
// The files hold only a legacy .qss theme (a bare file name) and no .obt/.ovt
// one: at install and at each start, for the record's files.
bool has_only_legacy_theme(const std::vector<std::string>& files);
bool has_only_legacy_theme(const model::InstalledPluginRecord& record);

// Re-checks one record against the disk; true when it changed. Changed
// records get `now` as lastVerifiedAt where the rules set it. A record with
// no file missing but one that could not be looked up is left as it was:
// it can be called neither missing nor verified.
bool refresh_install_status(model::InstalledPluginRecord& record, bool theme_flag, const std::string& now);

// Folds scanned records into the tracked list (a scanned record only fills
// in for a tracked one that is missing files or waits on an installer).
void merge_scanned_records(std::vector<model::InstalledPluginRecord>& list,
                           std::vector<model::InstalledPluginRecord> scanned);

}  // namespace velkin::installs
