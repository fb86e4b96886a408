#include "commands/registry.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace velkin::commands {

namespace {

// The command table's order: inline commands first.
constexpr std::array<std::string_view, 24> kTableOrder{
    "bootstrap", "detect_obs", "choose_obs_directory", "save_obs_path", "validate_obs_path_command",
    "cancel_plugin_install", "open_external", "open_local_path", "reveal_path", "save_app_settings",
    "clear_app_cache", "export_logs", "reset_app_state", "uninstall_plugin", "adopt_installation",
    "install_app_update", "get_cached_app_update_snapshot", "clear_cached_app_update", "install_plugin",
    "get_github_release_info", "check_app_update", "download_app_update", "capture_analytics_event",
    "submit_support_request",
};

}  // namespace

std::vector<CommandRow> all_command_rows() {
    std::vector<CommandRow> rows;
    for (auto group : {install_rows(), obs_rows(), link_rows(), state_rows(), maintenance_rows(), update_rows(), support_analytics_rows()})
        for (auto& row : group) rows.push_back(std::move(row));
    auto rank = [](std::string_view name) {
        return std::find(kTableOrder.begin(), kTableOrder.end(), name) - kTableOrder.begin();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const CommandRow& a, const CommandRow& b) { return rank(a.name) < rank(b.name); });
    return rows;
}

void register_all_commands(Dispatcher& d) { d.add(all_command_rows()); }

}  // namespace velkin::commands
