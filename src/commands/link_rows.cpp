#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "links/links.hpp"

namespace velkin::commands {

std::vector<CommandRow> link_rows() {
    return {
        command_row("open_external", RunMode::Inline, &links::open_external, arg<std::string>("url")),
        command_row("open_local_path", RunMode::Inline, &links::open_local_path, arg<std::string>("path")),
        command_row("reveal_path", RunMode::Inline, &links::reveal_path, arg<std::string>("path")),
    };
}

}  // namespace velkin::commands
