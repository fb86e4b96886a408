#pragma once
// Addressing the maker's update service and asking it for the newest build:
// the base address, the running build's description, the channel, the
// metadata request and the updater's endpoint template.

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "model/error.hpp"
#include "model/update_records.hpp"

namespace velkin::self_update {

inline constexpr std::string_view kLogTarget = "app_lib::commands::update";

// The values a build reports about itself. The Windows build's values stay as
// data; this build reports what it really is.
struct PlatformValues {
    std::string_view target;
    std::string_view arch;
    std::string_view default_bundle_type;
};
inline constexpr PlatformValues kWindowsValues{"windows", "x86_64", "nsis"};
#if defined(_WIN32)
inline constexpr PlatformValues kThisBuild = kWindowsValues;
#elif defined(__aarch64__)
inline constexpr PlatformValues kThisBuild{"linux", "aarch64", "appimage"};
#else
inline constexpr PlatformValues kThisBuild{"linux", "x86_64", "appimage"};
#endif

struct UpdateTargetContext {
    std::string currentVersion;
    std::string target;
    std::string arch;
    std::string bundleType;
};

// TAURI_UPDATE_BASE_URL or the built-in origin, without trailing "/".
std::string update_base_url();
UpdateTargetContext update_target_context(const AppContext& app);
// "beta" when the saved settings ask for beta updates, else "stable".
std::string resolve_update_channel(const AppContext& app);

// GET <base>/api/update with the five query pairs; blocking, 20 s.
Result<model::UpdateMetadataResponse> fetch_update_metadata(const std::string& base_url,
                                                            const UpdateTargetContext& context,
                                                            const std::string& channel);

// <base>/api/update/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}?channel=<channel>, parsed.
Result<std::string> updater_endpoint(const std::string& base_url, const std::string& channel);

// The trusted key text, trimmed; nullopt when blank.
std::optional<std::string> updater_public_key();

// The application/x-www-form-urlencoded form of one key or value.
std::string form_urlencode(std::string_view text);

// Parses an absolute URL in its normalised form, or the parser's fault description.
Result<std::string> parse_absolute_url(std::string_view text);

}  // namespace velkin::self_update
