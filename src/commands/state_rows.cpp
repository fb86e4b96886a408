/*
 * Supplies the save_app_settings row body, reading the "settings" argument as an AppSettings
 * record.
 */
#include "commands/rows.hpp"
#include "state/settings.hpp"

namespace velkin::commands::rows {

RowBody save_app_settings() { return row_body(&state::save_app_settings, arg<model::AppSettings>("settings")); }

}  // namespace velkin::commands::rows
