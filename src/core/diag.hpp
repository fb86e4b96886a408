#pragma once
// Problems that are survived and reported go to standard error as single
// lines ("Ignoring unreadable desktop state at ...", "[uninstall] ...",
// "[analytics] ..."), not to the log service, which keeps only the install
// engine's and the update's records.

#include <string>
#include <string_view>
#include <vector>

namespace velkin {

// Writes `line` and a line break to standard error at once, so lines from
// different threads never interleave.
void diag_line(std::string_view line);
// The same for several lines, written together in one go.
void diag_lines(const std::vector<std::string>& lines);

}  // namespace velkin
