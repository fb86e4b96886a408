#pragma once
// Command adapters of the program's own update, the analytics relay and
// support requests.

namespace velkin {
class Dispatcher;
}

namespace velkin::commands {

// "check_app_update", "download_app_update", "install_app_update".
void register_app_update_commands(Dispatcher& d);
// "capture_analytics_event", "submit_support_request".
void register_outreach_commands(Dispatcher& d);

}  // namespace velkin::commands
