#pragma once
// Each command's body, kept by the file of the room that owns the command;
// registry.cpp names them, gives their run modes and puts them in order.

#include "core/command_row.hpp"

namespace velkin::commands::rows {

// install_rows.cpp
RowBody bootstrap();
RowBody cancel_plugin_install();
RowBody uninstall_plugin();
RowBody adopt_installation();
RowBody install_plugin();
RowBody get_github_release_info();

// obs_rows.cpp
RowBody detect_obs();
RowBody choose_obs_directory();
RowBody save_obs_path();
RowBody validate_obs_path_command();

// link_rows.cpp
RowBody open_external();
RowBody open_local_path();
RowBody reveal_path();

// state_rows.cpp
RowBody save_app_settings();

// maintenance_rows.cpp
RowBody clear_app_cache();
RowBody export_logs();
RowBody reset_app_state();

// update_rows.cpp
RowBody install_app_update();
RowBody get_cached_app_update_snapshot();
RowBody clear_cached_app_update();
RowBody check_app_update();
RowBody download_app_update();

// support_analytics_rows.cpp
RowBody capture_analytics_event();
RowBody submit_support_request();

}  // namespace velkin::commands::rows
