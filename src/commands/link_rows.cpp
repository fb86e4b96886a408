/*
 * Binds the three link functions as row bodies, each taking one named string argument.
 */
#include "commands/rows.hpp"
#include "links/links.hpp"

namespace velkin::commands::rows {

RowBody open_external() { return row_body(&links::open_external, arg<std::string>("url")); }
RowBody open_local_path() { return row_body(&links::open_local_path, arg<std::string>("path")); }
RowBody reveal_path() { return row_body(&links::reveal_path, arg<std::string>("path")); }

}  // namespace velkin::commands::rows
