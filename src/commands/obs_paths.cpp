/*
 * Handles the commands that detect, choose, validate and save the obs folder. A folder is checked
 * by validate_obs_folder, then apply_install_scope, then build_detection_state. Only save_obs_path
 * writes: it runs inside update_persisted_state, so the check and the store of obsPath happen in
 * one state update. register_obs_path_commands binds each command name to these functions and
 * turns each Result into a Reply.
 */
#include "commands/obs_paths.hpp"

#include "commands/obs_detection.hpp"
#include "commands/state.hpp"
#include "core/dispatcher.hpp"
#include "platform/folders.hpp"

namespace velkin::commands {

Result<model::ObsDetectionState> detect_obs(AppContext& app) {
    auto state = load_persisted_state(app);
    if (!state) return state.error();
    return detect_obs_installation(state.value().settings);
}

// The root is stored in display form, and that same root is the only candidate given to
// build_detection_state. A failed validation returns from the callback before obsPath is touched.
Result<model::ObsDetectionState> save_obs_path(AppContext& app, const std::string& path) {
    return update_persisted_state(app, [&](model::PersistedState& state) -> Result<model::ObsDetectionState> {
        auto validated = validate_obs_folder(path);
        if (!validated) return validated.error();
        ValidatedObsLocation location = apply_install_scope(std::move(validated).value(), state.settings);
        std::string root = platform::display_path(location.obs_root);
        state.settings.obsPath = root;
        return build_detection_state(root, location, {root});
    });
}

Result<model::ObsDetectionState> choose_obs_directory(AppContext& app) {
    // The picker is modal and may stay open for long: no state lock is held
    // while it is.
    std::optional<std::string> chosen = app.picker ? app.picker->pick_folder() : std::nullopt;
    // With no picker, or when the picker is dismissed, the command re-detects from the saved
    // settings, so the reply still shows the current state.
    if (!chosen) return detect_obs(app);
    return save_obs_path(app, *chosen);
}

Result<model::ObsDetectionState> validate_obs_path_command(const std::string& path) {
    auto validated = validate_obs_folder(path);
    if (!validated) return validated.error();
    // Scope is applied against default settings rather than saved ones, so this check reads no
    // state and may differ from what save_obs_path would store.
    ValidatedObsLocation location =
        apply_install_scope(std::move(validated).value(), model::AppSettings::make_default());
    return build_detection_state(platform::display_path(location.obs_root), location, {path});
}

namespace {

Reply reply_of(const Result<model::ObsDetectionState>& r) {
    if (!r) return Reply::error(r.error().display());
    return Reply::record(r.value());
}

}  // namespace

void register_obs_path_commands(Dispatcher& d) {
    d.set_body("detect_obs", [](AppContext& app, const json::Value&) { return reply_of(detect_obs(app)); });
    d.set_body("choose_obs_directory",
               [](AppContext& app, const json::Value&) { return reply_of(choose_obs_directory(app)); });
    d.set_body("save_obs_path", [](AppContext& app, const json::Value& args) {
        auto path = take_string(args, "save_obs_path", "path");
        if (!path) return Reply::error(path.error().display());
        return reply_of(save_obs_path(app, path.value()));
    });
    d.set_body("validate_obs_path_command", [](AppContext&, const json::Value& args) {
        auto path = take_string(args, "validate_obs_path_command", "path");
        if (!path) return Reply::error(path.error().display());
        return reply_of(validate_obs_path_command(path.value()));
    });
}

}  // namespace velkin::commands
