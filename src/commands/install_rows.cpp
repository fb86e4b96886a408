#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "core/registries.hpp"
#include "installs/adoption.hpp"
#include "installs/bootstrap.hpp"
#include "installs/cancellation.hpp"
#include "installs/uninstall.hpp"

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
    };
}

}  // namespace velkin::commands
