/*
 * Calls each command module's registration hook on the same dispatcher, so every module sets its
 * bodies on it by name; this function adds no body of its own. It is declared in namespace velkin,
 * apart from the commands::register_all_commands in registry.cpp, which adds table rows instead.
 */
#include "core/dispatcher.hpp"

#include "commands/bootstrap.hpp"
#include "commands/cancel.hpp"
#include "commands/external_scan.hpp"
#include "commands/links.hpp"
#include "commands/maintenance.hpp"
#include "commands/obs_paths.hpp"
#include "commands/self_update.hpp"
#include "commands/update_cache.hpp"
#include "commands/settings.hpp"
#include "commands/uninstall.hpp"
#include "installs/install_command.hpp"

namespace velkin {

// Each command module adds its bodies here.
void register_all_commands(Dispatcher& d) {
    (void)d;
    commands::register_obs_path_commands(d);
    commands::register_settings_commands(d);
    commands::register_bootstrap_commands(d);
    commands::register_adoption_commands(d);
    commands::register_maintenance_commands(d);
    commands::register_link_commands(d);
    commands::register_cancel_commands(d);
    commands::register_update_cache_commands(d);
    commands::register_uninstall_commands(d);
    installs::register_install_commands(d);
    commands::register_app_update_commands(d);
    commands::register_outreach_commands(d);
}

}  // namespace velkin
