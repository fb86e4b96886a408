#pragma once
// Host names of the outside services the install engine talks to or ranks
// links by. Tests and reviewers point them elsewhere through
// VELKIN_HOST_OVERRIDES (see the HTTP layer); these texts stay what the
// records, logs and rank rules see.

#include <string_view>

namespace velkin::installs::hosts {

inline constexpr std::string_view kGitHubApi = "api.github.com";
inline constexpr std::string_view kGitHubWeb = "github.com";
inline constexpr std::string_view kGitHubRaw = "raw.githubusercontent.com";
inline constexpr std::string_view kGitHubReleaseAssets = "objects.githubusercontent.com";
inline constexpr std::string_view kSourceForge = "sourceforge.net";

}  // namespace velkin::installs::hosts
