/*
 * Supplies the row bodies of the three maintenance commands, each a row_body around the matching
 * maintenance function with no arguments read.
 */
#include "commands/rows.hpp"
#include "maintenance/maintenance.hpp"

namespace velkin::commands::rows {

RowBody clear_app_cache() { return row_body(&maintenance::clear_app_cache); }
RowBody export_logs() { return row_body(&maintenance::export_logs); }
RowBody reset_app_state() { return row_body(&maintenance::reset_app_state); }

}  // namespace velkin::commands::rows
