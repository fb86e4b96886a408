/*
 * Saves application settings in two steps: it first brings the launch-at-login service in line
 * with the requested flag, then stores the settings in the persisted state. It exposes this as
 * "save_app_settings".
 */
#include "commands/settings.hpp"

#include "commands/state.hpp"
#include "core/dispatcher.hpp"

namespace velkin::commands {

Result<void> sync_launch_on_startup(AppContext& app, bool enabled) {
    const std::string prefix =
        enabled ? "Could not enable launch on startup: " : "Could not disable launch on startup: ";
    // The shell always installs the service; its absence is a start-up defect,
    // reported rather than crashed on.
    if (!app.autostart) return AppError::message(prefix + "the launch-at-login service is not available");
    // enable and disable return a failure text when they fail and nothing when they succeed. The
    // text is appended to the prefix, for example "Could not enable launch on startup: " followed
    // by it.
    auto failure = enabled ? app.autostart->enable() : app.autostart->disable();
    if (failure) return AppError::message(prefix + *failure);
    return {};
}

Result<model::AppSettings> save_app_settings(AppContext& app, const model::AppSettings& settings) {
    // Startup is synced before saving, so a refused change leaves the stored settings untouched.
    // If the later save fails, the service change is not undone.
    auto synced = sync_launch_on_startup(app, settings.launchOnStartup);
    if (!synced) return synced.error();
    auto saved = update_persisted_state(app, [&](model::PersistedState& state) { state.settings = settings; });
    if (!saved) return saved.error();
    return settings;
}

void register_settings_commands(Dispatcher& d) {
    d.set_body("save_app_settings", [](AppContext& app, const json::Value& args) {
        auto settings = take_record<model::AppSettings>(args, "save_app_settings", "settings");
        if (!settings) return Reply::error(settings.error().display());
        auto saved = save_app_settings(app, settings.value());
        if (!saved) return Reply::error(saved.error().display());
        return Reply::record(saved.value());
    });
}

}  // namespace velkin::commands
