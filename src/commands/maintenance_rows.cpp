#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "maintenance/maintenance.hpp"

namespace velkin::commands {

std::vector<CommandRow> maintenance_rows() {
    return {
        command_row("clear_app_cache", RunMode::Inline, &maintenance::clear_app_cache),
        command_row("export_logs", RunMode::Inline, &maintenance::export_logs),
        command_row("reset_app_state", RunMode::Inline, &maintenance::reset_app_state),
    };
}

}  // namespace velkin::commands
