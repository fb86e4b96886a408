/*
 * Builds the dispatcher's command rows from one constant table that pairs each command name with
 * its run mode and the factory of its body. all_command_rows walks the table in order, calls each
 * factory and wraps the result with command_row, so the rows come out in table order.
 * register_all_commands then hands the whole vector to the dispatcher in a single add call.
 */
#include "commands/registry.hpp"

#include <iterator>
#include <string_view>

#include "commands/rows.hpp"

namespace velkin::commands {

namespace {

// One table entry. body points at a factory in the rows namespace, and that factory is called only
// when the rows are built, not when the table is initialised.
struct TableRow {
    std::string_view name;
    RunMode mode;
    RowBody (*body)();
};

// The command table, in its fixed order: inline commands first.
constexpr TableRow kCommandTable[] = {
    {"bootstrap", RunMode::Inline, rows::bootstrap},
    {"detect_obs", RunMode::Inline, rows::detect_obs},
    {"choose_obs_directory", RunMode::Inline, rows::choose_obs_directory},
    {"save_obs_path", RunMode::Inline, rows::save_obs_path},
    {"validate_obs_path_command", RunMode::Inline, rows::validate_obs_path_command},
    {"cancel_plugin_install", RunMode::Inline, rows::cancel_plugin_install},
    {"open_external", RunMode::Inline, rows::open_external},
    {"open_local_path", RunMode::Inline, rows::open_local_path},
    {"reveal_path", RunMode::Inline, rows::reveal_path},
    {"save_app_settings", RunMode::Inline, rows::save_app_settings},
    {"clear_app_cache", RunMode::Inline, rows::clear_app_cache},
    {"export_logs", RunMode::Inline, rows::export_logs},
    {"reset_app_state", RunMode::Inline, rows::reset_app_state},
    {"uninstall_plugin", RunMode::Inline, rows::uninstall_plugin},
    {"adopt_installation", RunMode::Inline, rows::adopt_installation},
    {"install_app_update", RunMode::Inline, rows::install_app_update},
    {"get_cached_app_update_snapshot", RunMode::Inline, rows::get_cached_app_update_snapshot},
    {"clear_cached_app_update", RunMode::Inline, rows::clear_cached_app_update},
    {"install_plugin", RunMode::Task, rows::install_plugin},
    {"get_github_release_info", RunMode::Task, rows::get_github_release_info},
    {"check_app_update", RunMode::Task, rows::check_app_update},
    {"download_app_update", RunMode::Task, rows::download_app_update},
    {"capture_analytics_event", RunMode::Task, rows::capture_analytics_event},
    {"submit_support_request", RunMode::Task, rows::submit_support_request},
};

}  // namespace

std::vector<CommandRow> all_command_rows() {
    std::vector<CommandRow> rows;
    // Reserving the table's size first means the pushes below never reallocate.
    rows.reserve(std::size(kCommandTable));
    for (const auto& row : kCommandTable) rows.push_back(command_row(row.name, row.mode, row.body()));
    return rows;
}

void register_all_commands(Dispatcher& d) { d.add(all_command_rows()); }

}  // namespace velkin::commands
