/*
 * Registers "uninstall_plugin". It reads the "pluginId" string argument, passes it with the
 * application context to installs::uninstall_plugin, and replies with its record or the error's
 * display text.
 */
#include "commands/uninstall.hpp"

#include "core/dispatcher.hpp"
#include "installs/uninstall.hpp"

namespace velkin::commands {

void register_uninstall_commands(Dispatcher& d) {
    d.set_body("uninstall_plugin", [](AppContext& app, const json::Value& args) {
        auto id = take_string(args, "uninstall_plugin", "pluginId");
        if (!id) return Reply::error(id.error().display());
        auto r = installs::uninstall_plugin(app, id.value());
        if (!r) return Reply::error(r.error().display());
        return Reply::record(r.value());
    });
}

}  // namespace velkin::commands
