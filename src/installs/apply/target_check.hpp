#pragma once
// Where an add-on's files go in OBS Studio, from the stored settings alone:
// the validated OBS folder with the user's install scope applied, or the
// failed "OBS_PATH_INVALID" result that the flow returns at once.

#include <string>
#include <variant>

#include "obs/detection.hpp"
#include "core/app.hpp"
#include "model/records.hpp"

namespace velkin::installs {

using ObsInstallTarget = obs::ValidatedObsLocation;

inline constexpr std::string_view kObsNotConfigured =
    "OBS Studio is not configured yet. Finish setup before installing plugins.";

// A failure has already sent its terminal "error" event.
std::variant<ObsInstallTarget, model::InstallPluginResponse> check_obs_install_target(AppContext& app,
                                                                                     const std::string& plugin_id);

}  // namespace velkin::installs
