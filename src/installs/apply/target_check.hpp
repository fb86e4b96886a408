#pragma once
// Where an add-on's files go, from the stored settings alone: the validated
// OBS folder with the user's install scope applied (or the failed
// "OBS_PATH_INVALID" result that the flow returns at once), and the whole set
// of folders installers place files in, which recovery checks a journal's
// folder against.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "obs/detection.hpp"
#include "core/app.hpp"
#include "model/records.hpp"

namespace velkin::installs {

using ObsInstallTarget = obs::ValidatedObsLocation;

inline constexpr std::string_view kObsNotConfigured =
    "OBS Studio is not configured yet. Finish setup before installing plugins.";

// The folders installers place files in under given settings. Finding them
// makes no folder and sends no event.
struct InstallRoots {
    // The OBS folder with the install scope applied; its install_target is
    // the plugin folder. Else why there is none.
    Result<ObsInstallTarget> obs = AppError::message(std::string(kObsNotConfigured));
    // With a valid OBS folder, when the config folder can be resolved.
    std::optional<std::filesystem::path> themes, scripts;
    // <app data>/managed-tools: each tool's own folder is one plain name in it.
    std::optional<std::filesystem::path> managedTools;

    // `root` is the plugin, themes or scripts folder, or a tool's own folder.
    bool includes(const std::filesystem::path& root) const;
};
InstallRoots current_install_roots(const AppContext& app, const model::AppSettings& settings);

// <app data>/managed-tools, not created; nullopt when the folder cannot be resolved.
std::optional<std::filesystem::path> managed_tools_root(const AppContext& app);

// A failure has already sent its terminal "error" event.
std::variant<ObsInstallTarget, model::InstallPluginResponse> check_obs_install_target(AppContext& app,
                                                                                     const std::string& plugin_id);

}  // namespace velkin::installs
