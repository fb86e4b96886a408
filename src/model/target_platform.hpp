#pragma once
// The platform the add-ons are for: the engine installs into Windows-layout
// OBS trees whatever the host, and says so in the words below. (The update
// client's words for this program's own build stay with it.)

#include <string_view>

namespace velkin::model {

inline constexpr std::string_view kTargetPlatform = "windows";
inline constexpr std::string_view kTargetArch = "x64";
// The two for people: "No Windows x64 installable asset was found ...".
inline constexpr std::string_view kTargetPlatformLabel = "Windows x64";

}  // namespace velkin::model
