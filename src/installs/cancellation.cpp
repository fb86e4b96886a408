/*
 * Asks the run registry to cancel the plugin's running install and answers with whether one was
 * found and the matching message.
 */
#include "installs/cancellation.hpp"

namespace velkin::installs {

model::CancelInstallResponse cancel_plugin_install(RunRegistry& registry, const std::string& plugin_id) {
    model::CancelInstallResponse r;
    r.canceled = registry.cancel(plugin_id);
    r.message = std::string(r.canceled ? kCancelRequestedMessage : kNoActiveInstallMessage);
    return r;
}

}  // namespace velkin::installs
