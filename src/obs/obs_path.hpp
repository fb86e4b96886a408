#pragma once
// Finding, choosing, checking and storing the OBS Studio folder: the bodies
// of the four OBS path commands. Each answers an ObsDetectionState or fails
// with a text.

#include <string>

#include "core/app.hpp"
#include "model/error.hpp"
#include "model/obs_records.hpp"

namespace velkin::obs {

// Automatic detection with the stored settings; saves nothing.
Result<model::ObsDetectionState> detect_obs(AppContext& app);
// Validates `path`, stores the OBS root it belongs to as `obsPath` (no other
// setting changes) and replies with that root as stored and checked path. A
// root the settings could not hold exactly (not UTF-8) is refused, naming it,
// and the state is left as it was.
Result<model::ObsDetectionState> save_obs_path(AppContext& app, const std::string& path);
// Opens the folder picker: a chosen folder goes through save_obs_path, a
// cancel answers as detect_obs.
Result<model::ObsDetectionState> choose_obs_directory(AppContext& app);
// Validates `path` under the default settings; reads and writes no state.
Result<model::ObsDetectionState> validate_obs_path_command(const std::string& path);

}  // namespace velkin::obs
