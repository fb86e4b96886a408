#pragma once
// Removing an add-on by the file list its install recorded: each recorded
// file or folder, then the folders that leaves empty (never the folder the
// paths are resolved against), then the install's backup folder; the record
// goes and an "uninstall" history entry is added. A recorded item still
// there only through a link on a folder on its way refuses the run before
// anything is removed, naming the link. Steps are written to standard error
// as "[uninstall] " lines.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "installs/records/tracked_paths.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

inline constexpr std::string_view kNotTracked = "That plugin is not currently tracked as installed.";
inline constexpr std::string_view kCannotRemove = "This plugin could not be removed automatically.";

struct ResolvedTrackedPath {
    std::filesystem::path target;
    std::filesystem::path root;
};

// The existing item a recorded path names (links followed for the existence
// check), or nullopt. A script's path may also lie beside its install folder.
std::optional<ResolvedTrackedPath> resolve_tracked_path(const model::InstalledPluginRecord& record,
                                                        std::string_view tracked);

// The "uninstall_plugin" body; an error rejects the command with its text.
Result<model::UninstallPluginResponse> uninstall_plugin(AppContext& app, const std::string& plugin_id);

}  // namespace velkin::installs
