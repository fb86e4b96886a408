#include "installs/apply/target_check.hpp"

#include "state/store.hpp"
#include "installs/progress.hpp"

namespace velkin::installs {

std::variant<ObsInstallTarget, model::InstallPluginResponse> check_obs_install_target(AppContext& app,
                                                                                     const std::string& plugin_id) {
    auto state = state::load_persisted_state(app);
    if (!state) return build_failure_result(plugin_id, "OBS_PATH_INVALID", format_app_error(state.error()), app);
    const auto& settings = state.value().settings;
    if (!settings.obsPath)
        return build_failure_result(plugin_id, "OBS_PATH_INVALID", std::string(kObsNotConfigured), app);
    auto location = obs::validate_obs_folder(*settings.obsPath);
    if (!location) return build_failure_result(plugin_id, "OBS_PATH_INVALID", format_app_error(location.error()), app);
    return obs::apply_install_scope(std::move(location).value(), settings);
}

}  // namespace velkin::installs
