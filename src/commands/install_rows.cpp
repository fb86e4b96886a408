/*
 * Exposes the install commands as row bodies. Each binds an installs function to the app context
 * and to named arguments through row_body and arg.
 */
#include "commands/rows.hpp"
#include "core/registries.hpp"
#include "installs/records/adoption.hpp"
#include "installs/records/bootstrap.hpp"
#include "installs/cancellation.hpp"
#include "installs/install_command.hpp"
#include "installs/apply/uninstall.hpp"

namespace velkin::commands::rows {

RowBody bootstrap() {
    return row_body([](AppContext& app) { return installs::bootstrap(app); });
}

RowBody cancel_plugin_install() {
    return row_body(
        [](AppContext& app, const std::string& id) { return installs::cancel_plugin_install(app.runs(), id); },
        arg<std::string>("pluginId"));
}

RowBody uninstall_plugin() { return row_body(&installs::uninstall_plugin, arg<std::string>("pluginId")); }

RowBody adopt_installation() { return row_body(&installs::adopt_installation, arg<std::string>("pluginId")); }

RowBody install_plugin() { return row_body(&installs::install_plugin_command, arg<model::InstallRequest>("request")); }

// The release lookup blocks on the network: it runs on the blocking pool.
RowBody get_github_release_info() {
    return row_body(
        [](AppContext& app, const std::string& plugin_id) {
            // get() waits for the pooled task, so the row still returns only after the lookup.
            // plugin_id is copied into the task.
            return app.blocking().submit([plugin_id] { return installs::load_github_release_info(plugin_id); }).get();
        },
        arg<std::string>("pluginId"));
}

}  // namespace velkin::commands::rows
