#pragma once
// The services of a run without a window (velkin-invoke, the test bridge):
// opening is recorded instead of launching a program, the folder picker is
// answered by VELKIN_PICK_FOLDER, and launch at login writes the real entry.

#include <functional>
#include <string>

#include "core/app.hpp"

namespace velkin {

void install_headless_services(AppContext& app, std::function<void(const std::string&)> on_open = {});

}  // namespace velkin
