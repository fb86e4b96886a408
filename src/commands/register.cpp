#include "core/dispatcher.hpp"

namespace velkin {

// Each command module adds its bodies here.
void register_all_commands(Dispatcher& d) { (void)d; }

}  // namespace velkin
