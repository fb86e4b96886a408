/*
 * Handles "cancel_plugin_install": reads pluginId, asks the app's cancellation registry to cancel
 * that install, and answers whether it did, with a matching message.
 */
#include "commands/cancel.hpp"

#include "core/dispatcher.hpp"

namespace velkin::commands {

model::CancelInstallResponse cancel_plugin_install(InstallCancellationRegistry& registry, const std::string& plugin_id) {
    model::CancelInstallResponse r;
    r.canceled = registry.cancel(plugin_id);
    // The message is chosen from canceled, so the two agree.
    r.message = std::string(r.canceled ? kCancelRequestedMessage : kNoActiveInstallMessage);
    return r;
}

void register_cancel_commands(Dispatcher& d) {
    d.set_body("cancel_plugin_install", [](AppContext& app, const json::Value& args) {
        auto id = take_string(args, "cancel_plugin_install", "pluginId");
        if (!id) return Reply::error(id.error().display());
        return Reply::record(cancel_plugin_install(app.cancellations(), id.value()));
    });
}

}  // namespace velkin::commands
