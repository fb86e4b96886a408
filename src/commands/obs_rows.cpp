#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "obs/obs_path.hpp"

namespace velkin::commands {

std::vector<CommandRow> obs_rows() {
    return {
        command_row("detect_obs", RunMode::Inline, &obs::detect_obs),
        command_row("choose_obs_directory", RunMode::Inline, &obs::choose_obs_directory),
        command_row("save_obs_path", RunMode::Inline, &obs::save_obs_path, arg<std::string>("path")),
        // Reads only "path"; needs no application handle.
        command_row("validate_obs_path_command", RunMode::Inline, &obs::validate_obs_path_command,
                    arg<std::string>("path")),
    };
}

}  // namespace velkin::commands
