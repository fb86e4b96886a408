#pragma once
// Problems that are survived and reported go to standard error as single
// lines ("Ignoring unreadable desktop state at ...", "[uninstall] ...",
// "[analytics] ..."), not to the log service, which keeps only the install
// engine's and the update's records. Nothing else in src/ writes to standard
// error, apart from the log's own sink, the start-up trace and the mains.

#include <span>
#include <string>
#include <string_view>

namespace velkin {

// Writes `line` and a line break to standard error at once, so lines from
// different threads never interleave. Lines quote servers' replies and file
// names, so each is escaped by text::escape_controls: one stays one line.
void diag_line(std::string_view line);
// Writes each line with its line break, all in one write, so a report of
// several lines stays together. Nothing is written for no lines.
void diag_lines(std::span<const std::string> lines);

}  // namespace velkin
