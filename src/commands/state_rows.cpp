#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "state/maintenance.hpp"
#include "state/settings.hpp"

namespace velkin::commands {

std::vector<CommandRow> state_rows() {
    return {
        command_row("save_app_settings", RunMode::Inline, &state::save_app_settings,
                    arg<model::AppSettings>("settings")),
        command_row("clear_app_cache", RunMode::Inline, &state::clear_app_cache),
        command_row("export_logs", RunMode::Inline, &state::export_logs),
        command_row("reset_app_state", RunMode::Inline, &state::reset_app_state),
    };
}

}  // namespace velkin::commands
