#pragma once
// "bootstrap": everything the front end needs when it starts, in one reply.
// On the way every tracked install is re-checked against the disk (changed
// statuses are saved) and add-ons found installed by hand are listed beside
// the tracked ones (not saved; adoption does that).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "core/app.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin {
class Dispatcher;
}

namespace velkin::model {

struct BootstrapPayload {
    AppSettings settings;
    ObsDetectionState obsDetection;
    std::vector<PluginCatalogEntry> plugins;
    std::vector<InstalledPluginRecord> installedPlugins;  // a list sorted by id, not the state file's map
    std::vector<InstallHistoryEntry> installHistory;
    std::string currentPlatform = "windows";
    std::string currentVersion;
};

template <>
struct RecordTraits<BootstrapPayload> {
    static constexpr std::string_view name = "BootstrapPayload";
    using R = BootstrapPayload;
    static constexpr auto fields = std::make_tuple(
        required("settings", &R::settings), required("obsDetection", &R::obsDetection),
        required("plugins", &R::plugins), required("installedPlugins", &R::installedPlugins),
        required("installHistory", &R::installHistory), required("currentPlatform", &R::currentPlatform),
        required("currentVersion", &R::currentVersion));
};

}  // namespace velkin::model

namespace velkin::commands {

inline constexpr std::string_view kBootstrapFallbackLine = "Falling back to a default desktop state during bootstrap: ";
inline constexpr std::string_view kRefreshSaveFailedLine = "Could not persist refreshed install statuses: ";

// Milliseconds spent in each phase of one bootstrap (for the benchmark).
struct BootstrapTimings {
    double load_state = 0;
    double detect = 0;
    double refresh = 0;  // status checks and the save of changed statuses
    double catalog = 0;
    double scan = 0;     // external scan, merge and sort
    double total = 0;
};

// Fails only when the catalogue cannot be loaded.
Result<model::BootstrapPayload> bootstrap(AppContext& app, BootstrapTimings* timings = nullptr);

// Where one recorded file may be: installLocation/file, and for scripts also
// the parent of installLocation. Empty for an absolute text or one with a
// drive, a root or "..".
std::vector<std::filesystem::path> candidate_file_paths(const model::InstalledPluginRecord& record,
                                                        std::string_view file);
bool recorded_file_present(const model::InstalledPluginRecord& record, std::string_view file);

// Whether some file's extension (ASCII-lower-cased) is one of `extensions`;
// with `bare_names_only`, only files given as a bare name count.
bool has_file_with_extension(const std::vector<std::string>& files, std::initializer_list<std::string_view> extensions,
                             bool bare_names_only);

// The theme rule's pieces: OBS at 30.2.0 or later (leading "v"s and outer
// blanks ignored; anything but a three-part semantic version is "no"), and a
// catalogue entry that is a theme.
bool obs_uses_new_themes(const std::optional<std::string>& obs_version);
bool is_theme_entry(const model::PluginCatalogEntry& entry);
// The record still ships only a legacy .qss theme (a bare file name) and no
// .obt/.ovt one.
bool has_only_legacy_theme(const model::InstalledPluginRecord& record);

// Re-checks one record against the disk; true when it changed. Changed
// records get `now` as lastVerifiedAt where the rules set it.
bool refresh_install_status(model::InstalledPluginRecord& record, bool theme_flag, const std::string& now);

// Folds scanned records into the tracked list (a scanned record only fills
// in for a tracked one that is missing files or waits on an installer).
void merge_scanned_records(std::vector<model::InstalledPluginRecord>& list,
                           std::vector<model::InstalledPluginRecord> scanned);

// "bootstrap".
void register_bootstrap_commands(Dispatcher& d);

}  // namespace velkin::commands
