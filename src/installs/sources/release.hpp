#pragma once
// Which GitHub release an entry points to, and which of its assets suits
// Windows on x64 best: every asset is classified, scored and either offered
// (best first) or left out with the reason.

#include <optional>
#include <string>
#include <string_view>

#include "catalog/records.hpp"
#include "core/registries.hpp"
#include "model/error.hpp"
#include "model/records.hpp"
#include "model/target_platform.hpp"

namespace velkin::installs {

inline constexpr std::string_view kPlatformWord = model::kTargetPlatform;
inline constexpr std::string_view kArchWord = model::kTargetArch;
inline constexpr std::string_view kGitHubUserAgent = "velkin/0.1";

// "owner/name", or nullopt when the entry names no GitHub repository.
std::optional<std::string> derive_release_repo(const model::PluginCatalogEntry& entry);
// The release tag the entry names, if any.
std::optional<std::string> derive_release_tag(const model::PluginCatalogEntry& entry);
// The API address of that release (by tag, else the latest).
std::string release_request_url(const std::string& repo, const std::optional<std::string>& tag);

// Classifies and scores the assets of a fetched release; logs each decision.
model::GitHubReleaseInfo build_release_info(const model::PluginCatalogEntry& entry, const std::string& repo,
                                            const model::GitHubApiRelease& release);

// Fetches and evaluates the entry's release: nullopt when no repository can
// be derived (nothing is requested), else the release or a network error.
// An install passes its run's flag: once set, the lookup ends at once with
// a canceled error instead of waiting out its time limit.
Result<std::optional<model::GitHubReleaseInfo>> resolve_github_release(const model::PluginCatalogEntry& entry,
                                                                       const CancelFlag& cancel = nullptr);

}  // namespace velkin::installs
