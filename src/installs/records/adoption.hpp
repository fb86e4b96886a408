#pragma once
// Adoption: an add-on the external scan found becomes a tracked, managed
// record with an "adopt" history entry.

#include <string>
#include <string_view>

#include "core/app.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

inline constexpr std::string_view kAdoptedMessage = "The existing OBS installation was adopted into managed state.";
inline constexpr std::string_view kNothingToAdoptMessage =
    "No adoptable external installation was detected for that plugin.";
// Tracks the scanned record of `plugin_id` (or returns the record already
// tracked) and adds an "adopt" history entry.
Result<model::InstalledPluginRecord> adopt_installation(AppContext& app, const std::string& plugin_id);

}  // namespace velkin::installs
