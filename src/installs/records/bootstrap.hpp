#pragma once
// The start-up snapshot: everything the front end needs when it starts, in
// one reply. On the way every tracked install is re-checked against the disk
// (changed statuses are saved) and add-ons found installed by hand are listed
// beside the tracked ones (not saved; adoption does that).

#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"
#include "model/target_platform.hpp"
#include "core/app.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::model {

struct BootstrapPayload {
    AppSettings settings;
    ObsDetectionState obsDetection;
    std::vector<PluginCatalogEntry> plugins;
    std::vector<InstalledPluginRecord> installedPlugins;  // a list sorted by id, not the state file's map
    std::vector<InstallHistoryEntry> installHistory;
    std::string currentPlatform = std::string(kTargetPlatform);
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

namespace velkin::installs {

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

}  // namespace velkin::installs
