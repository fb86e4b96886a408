#pragma once
// Which of the shell's own framework commands ("plugin:<plugin>|<command>")
// the page may call. The program carries only the resolved list: the
// framework commands granted to the window "main" for pages the program
// serves itself. The program's own commands (no "plugin:" prefix) are not in
// any list.

#include <span>
#include <string>
#include <string_view>

namespace velkin::config {

struct AllowedCommand {
    std::string_view command;        // full name, "plugin:event|listen"
    std::string_view window_pattern;  // "main"
    bool local_origin_only = true;
};

struct CommandAccessTable {
    std::span<const AllowedCommand> allowed;  // ordered by command name
    const AllowedCommand* find(std::string_view command) const;
};

const CommandAccessTable& command_access_table();

enum class Access {
    System,   // one of the program's own commands: goes to the dispatcher
    Allowed,  // a framework command the page may call
    Refused,  // a framework command that is not granted
};

struct AccessCheck {
    Access access = Access::Refused;
    std::string message;  // the rejection text when refused
};

// `local_origin` is true when the calling page is served by the program itself.
AccessCheck check_command_access(const CommandAccessTable& table, std::string_view command,
                                 std::string_view window_label, bool local_origin);

std::string not_allowed_message(std::string_view command);

}  // namespace velkin::config
