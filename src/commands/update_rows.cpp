#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "updates/snapshot.hpp"

namespace velkin::commands {

std::vector<CommandRow> update_rows() {
    return {
        command_row("get_cached_app_update_snapshot", RunMode::Inline, &updates::get_cached_app_update_snapshot),
        command_row("clear_cached_app_update", RunMode::Inline, &updates::clear_cached_app_update),
    };
}

}  // namespace velkin::commands
