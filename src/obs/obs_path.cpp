#include "obs/obs_path.hpp"

#include "obs/detection.hpp"
#include "platform/folders.hpp"
#include "state/store.hpp"

namespace velkin::obs {

Result<model::ObsDetectionState> detect_obs(AppContext& app) {
    auto state = state::load_persisted_state(app);
    if (!state) return state.error();
    return detect_obs_installation(state.value().settings);
}

Result<model::ObsDetectionState> save_obs_path(AppContext& app, const std::string& path) {
    return state::update_persisted_state(app, [&](model::PersistedState& state) -> Result<model::ObsDetectionState> {
        auto validated = validate_obs_folder(path);
        if (!validated) return validated.error();
        // Refused before anything changes: the folder stored before stays.
        std::optional<std::string> root = platform::stored_path(validated.value().obs_root);
        if (!root) return unstorable_obs_folder_error(validated.value().obs_root);
        ValidatedObsLocation location = apply_install_scope(std::move(validated).value(), state.settings);
        state.settings.obsPath = *root;
        return build_detection_state(*root, location, {*root});
    });
}

Result<model::ObsDetectionState> choose_obs_directory(AppContext& app) {
    // The picker is modal and may stay open for long: no state lock is held
    // while it is.
    std::optional<std::string> chosen = app.picker ? app.picker->pick_folder() : std::nullopt;
    if (!chosen) return detect_obs(app);
    return save_obs_path(app, *chosen);
}

Result<model::ObsDetectionState> validate_obs_path_command(const std::string& path) {
    auto validated = validate_obs_folder(path);
    if (!validated) return validated.error();
    // A folder that could not be stored is no folder to offer for storing.
    std::optional<std::string> root = platform::stored_path(validated.value().obs_root);
    if (!root) return unstorable_obs_folder_error(validated.value().obs_root);
    ValidatedObsLocation location =
        apply_install_scope(std::move(validated).value(), model::AppSettings::make_default());
    return build_detection_state(*root, location, {path});
}

}  // namespace velkin::obs
