#pragma once
// velkin-invoke's usage and its --help text: every form, every command of the
// command table with its arguments (records spelled out from their tables),
// what the commands that erase or replace data do, the environment the tool
// reads and the exit codes.

#include <string>
#include <vector>

namespace velkin::invoke {

extern const char* const kUsage;

// `record_types`: the TYPE words --read knows.
std::string help_text(const std::vector<std::string>& record_types);

}  // namespace velkin::invoke
