#pragma once
// The user's settings: launch at login and storing the settings record.
// The defaults are AppSettings::make_default().

#include "core/app.hpp"
#include "model/error.hpp"
#include "model/state_records.hpp"

namespace velkin::state {

// Writes or removes the launch-at-login entry to match `enabled`, without
// reading its current state. Errors are plain messages:
// "Could not enable launch on startup: <reason>" or
// "Could not disable launch on startup: <reason>".
// The shell's start-up calls it with the loaded `launchOnStartup`.
Result<void> sync_launch_on_startup(AppContext& app, bool enabled);

// Applies launch at login, then stores `settings` whole in the state file.
// Returns the settings as given. A failed sync changes nothing; a failed
// load or save leaves the launch-at-login change in force.
Result<model::AppSettings> save_app_settings(AppContext& app, const model::AppSettings& settings);

}  // namespace velkin::state
