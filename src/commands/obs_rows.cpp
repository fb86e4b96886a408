/*
 * Supplies the row bodies of the four obs folder commands. The two that take a folder read it as a
 * string from the "path" argument; the other two read nothing.
 */
#include "commands/rows.hpp"
#include "obs/obs_path.hpp"

namespace velkin::commands::rows {

RowBody detect_obs() { return row_body(&obs::detect_obs); }
RowBody choose_obs_directory() { return row_body(&obs::choose_obs_directory); }
RowBody save_obs_path() { return row_body(&obs::save_obs_path, arg<std::string>("path")); }
// Reads only "path"; needs no application handle.
RowBody validate_obs_path_command() { return row_body(&obs::validate_obs_path_command, arg<std::string>("path")); }

}  // namespace velkin::commands::rows
