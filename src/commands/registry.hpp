#pragma once
// The command table: every command the front end can call, as rows kept by
// the module that owns each command, gathered in one explicit list.

#include <vector>

#include "core/dispatcher.hpp"

namespace velkin::commands {

// Each module's rows (one file each in commands/).
std::vector<CommandRow> state_rows();        // save_app_settings
std::vector<CommandRow> maintenance_rows();  // export_logs, clear_app_cache, reset_app_state
std::vector<CommandRow> obs_rows();          // the four OBS path commands
std::vector<CommandRow> install_rows();      // bootstrap, uninstall_plugin, adopt_installation, cancel_plugin_install,
                                             // install_plugin, get_github_release_info
std::vector<CommandRow> update_rows();       // the program's own update: check, download, install, cache
std::vector<CommandRow> support_analytics_rows();     // capture_analytics_event, submit_support_request
std::vector<CommandRow> link_rows();         // open_external, open_local_path, reveal_path

// All 24 rows, in the command table's order.
std::vector<CommandRow> all_command_rows();

// Adds all_command_rows() to the dispatcher: the window, velkin-invoke and
// the test bridge each call this once.
void register_all_commands(Dispatcher& d);

}  // namespace velkin::commands
