#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "state/settings.hpp"

namespace velkin::commands {

std::vector<CommandRow> state_rows() {
    return {
        command_row("save_app_settings", RunMode::Inline, &state::save_app_settings,
                    arg<model::AppSettings>("settings")),
    };
}

}  // namespace velkin::commands
