/*
 * Declares the registration hook of the plugin uninstall command.
 */
#pragma once

namespace velkin {
class Dispatcher;
}

namespace velkin::commands {

// "uninstall_plugin".
void register_uninstall_commands(Dispatcher& d);

}  // namespace velkin::commands
