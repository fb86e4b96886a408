/*
 * Turns the launchOnStartup setting into an enable or disable call on the app's autostart service,
 * then stores the settings through the locked load-change-save update.
 */
#include "state/settings.hpp"

#include "state/store.hpp"

namespace velkin::state {

Result<void> sync_launch_on_startup(AppContext& app, bool enabled) {
    const std::string prefix =
        enabled ? "Could not enable launch on startup: " : "Could not disable launch on startup: ";
    // The shell always installs the service; its absence is a start-up defect,
    // reported rather than crashed on.
    if (!app.autostart) return AppError::message(prefix + "the launch-at-login service is not available");
    // A set value returned by enable or disable is the failure reason.
    auto failure = enabled ? app.autostart->enable() : app.autostart->disable();
    if (failure) return AppError::message(prefix + *failure);
    return {};
}

Result<model::AppSettings> save_app_settings(AppContext& app, const model::AppSettings& settings) {
    // Syncing first means a failed launch-at-login change stops the save, so the stored record is
    // left as it was.
    auto synced = sync_launch_on_startup(app, settings.launchOnStartup);
    if (!synced) return synced.error();
    auto saved = update_persisted_state(app, [&](model::PersistedState& state) { state.settings = settings; });
    if (!saved) return saved.error();
    return settings;
}

}  // namespace velkin::state
