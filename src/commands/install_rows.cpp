#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "core/registries.hpp"
#include "installs/records/adoption.hpp"
#include "installs/records/bootstrap.hpp"
#include "installs/cancellation.hpp"
#include "installs/install_command.hpp"
#include "installs/apply/uninstall.hpp"

namespace velkin::commands {

std::vector<CommandRow> install_rows() {
    return {
        command_row("bootstrap", RunMode::Inline, [](AppContext& app) { return installs::bootstrap(app); }),
        command_row("cancel_plugin_install", RunMode::Inline,
                    [](AppContext& app, const std::string& id) {
                        return installs::cancel_plugin_install(app.cancellations(), id);
                    },
                    arg<std::string>("pluginId")),
        command_row("uninstall_plugin", RunMode::Inline, &installs::uninstall_plugin, arg<std::string>("pluginId")),
        command_row("adopt_installation", RunMode::Inline, &installs::adopt_installation, arg<std::string>("pluginId")),
        command_row("install_plugin", RunMode::Task, &installs::install_plugin_command,
                    arg<model::InstallRequest>("request")),
        // The release lookup blocks on the network: it runs on the blocking pool.
        command_row("get_github_release_info", RunMode::Task,
                    [](AppContext& app, const std::string& plugin_id) {
                        return app.blocking().submit([plugin_id] { return installs::load_github_release_info(plugin_id); }).get();
                    },
                    arg<std::string>("pluginId")),
    };
}

}  // namespace velkin::commands
