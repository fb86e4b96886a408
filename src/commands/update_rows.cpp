/*
 * Supplies the row bodies of the five self-update commands. None reads an argument, so each is a
 * row_body around the matching self_update function; registry.cpp decides which run inline and
 * which run as tasks.
 */
#include "commands/rows.hpp"
#include "self_update/app_update.hpp"
#include "self_update/snapshot.hpp"

namespace velkin::commands::rows {

RowBody install_app_update() { return row_body(&self_update::install_app_update); }
RowBody get_cached_app_update_snapshot() { return row_body(&self_update::get_cached_app_update_snapshot); }
RowBody clear_cached_app_update() { return row_body(&self_update::clear_cached_app_update); }
RowBody check_app_update() { return row_body(&self_update::check_app_update); }
RowBody download_app_update() { return row_body(&self_update::download_app_update); }

}  // namespace velkin::commands::rows
