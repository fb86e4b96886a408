#pragma once
// Stopping a running install: "cancel_plugin_install" sets the cancel flag
// that the install registered for its plugin id; the install reads it at its
// checkpoints and stops there.

#include <string>

#include "core/registries.hpp"
#include "model/records.hpp"

namespace velkin::installs {

inline constexpr std::string_view kCancelRequestedMessage =
    "Cancellation requested. Velkin will stop this install safely.";
inline constexpr std::string_view kNoActiveInstallMessage = "No active install was found for that plugin.";

// Never fails: an id with no running install answers `canceled` false.
model::CancelInstallResponse cancel_plugin_install(RunRegistry& registry, const std::string& plugin_id);

}  // namespace velkin::installs
