/*
 * Checks that the stored settings point at a usable OBS folder before an install. It loads the
 * persisted state, requires an obsPath, validates that folder, then applies the install scope from
 * the same settings. Every failure becomes a failure response coded OBS_PATH_INVALID instead of a
 * target.
 */
#include "installs/target_check.hpp"

#include "commands/state.hpp"
#include "installs/progress.hpp"

namespace velkin::installs {

std::variant<ObsInstallTarget, model::InstallPluginResponse> check_obs_install_target(AppContext& app,
                                                                                     const std::string& plugin_id) {
    auto state = commands::load_persisted_state(app);
    if (!state) return build_failure_result(plugin_id, "OBS_PATH_INVALID", state.error().display(), app);
    const auto& settings = state.value().settings;
    if (!settings.obsPath)
        return build_failure_result(plugin_id, "OBS_PATH_INVALID", std::string(kObsNotConfigured), app);
    auto location = commands::validate_obs_folder(*settings.obsPath);
    if (!location) return build_failure_result(plugin_id, "OBS_PATH_INVALID", location.error().display(), app);
    return commands::apply_install_scope(std::move(location).value(), settings);
}

}  // namespace velkin::installs
