#pragma once
// The command table: every command the front end can call, listed once in
// registry.cpp in the table's order; each body is kept by the row file of
// the room that owns the command (rows.hpp).

#include <vector>

#include "core/dispatcher.hpp"

namespace velkin::commands {

// All 24 rows, in the command table's order.
std::vector<CommandRow> all_command_rows();

// Adds all_command_rows() to the dispatcher: the window, velkin-invoke and
// the test bridge each call this once.
void register_all_commands(Dispatcher& d);

}  // namespace velkin::commands
