#include "commands/rows.hpp"
#include "updates/app_update.hpp"
#include "updates/snapshot.hpp"

namespace velkin::commands::rows {

RowBody install_app_update() { return row_body(&updates::install_app_update); }
RowBody get_cached_app_update_snapshot() { return row_body(&updates::get_cached_app_update_snapshot); }
RowBody clear_cached_app_update() { return row_body(&updates::clear_cached_app_update); }
RowBody check_app_update() { return row_body(&updates::check_app_update); }
RowBody download_app_update() { return row_body(&updates::download_app_update); }

}  // namespace velkin::commands::rows
