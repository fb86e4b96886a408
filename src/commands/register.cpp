#include "core/dispatcher.hpp"

#include "commands/obs_paths.hpp"
#include "commands/settings.hpp"

namespace velkin {

// Each command module adds its bodies here.
void register_all_commands(Dispatcher& d) {
    (void)d;
    commands::register_obs_path_commands(d);
    commands::register_settings_commands(d);
}

}  // namespace velkin
