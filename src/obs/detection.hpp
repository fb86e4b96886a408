#pragma once
// Finding OBS Studio and deciding where add-ons go. The Windows layouts,
// folder variables, labels and messages are kept as data below; paths are
// joined and shown with "/" on this build, and the Windows variables are read
// from the environment. Nothing here writes files or settings, takes locks or
// keeps state between calls.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"
#include "model/obs_records.hpp"
#include "model/state_records.hpp"
#include "model/target_platform.hpp"

namespace velkin::obs {

namespace obs_rules {

using RelPath = std::array<std::string_view, 3>;

inline constexpr std::string_view kPlatform = model::kTargetPlatform;

// A folder is an OBS root when it holds one of these, tried in order.
inline constexpr std::array<RelPath, 2> kBinaries{{
    {"bin", "64bit", "obs64.exe"},
    {"bin", "32bit", "obs32.exe"},
}};

// Any of these in the root makes the layout portable (tried in order).
inline constexpr std::array<std::array<std::string_view, 2>, 3> kPortableMarkers{{
    {"portable_mode.txt", ""},
    {"data", "plugins"},
    {"data", "obs-plugins"},
}};

struct Layout {
    std::string_view kind;
    std::string_view label;
    std::string_view message;
};

inline constexpr Layout kPortable{"windows-portable", "Portable OBS plugin folder",
                                  "OBS Studio was validated in a portable or custom layout."};
// Target: %ProgramData%/obs-studio/plugins, else <root>/data/plugins.
inline constexpr Layout kStandard{"windows-standard", "Shared OBS plugin folder",
                                  "OBS Studio is ready for one-click installs."};
// A standard layout under the "user" scope: <roaming app data>/obs-studio/plugins.
inline constexpr Layout kUserScope{"windows-standard", "OBS user plugin folder",
                                   "OBS Studio is ready for one-click installs in your user profile."};

inline constexpr std::string_view kSharedTargetVariable = "ProgramData";
inline constexpr std::string_view kUserScopeName = "user";

// Automatic candidates: a variable's folder followed by these parts.
struct Candidate {
    const char* variable;
    std::array<std::string_view, 2> parts;
};
inline constexpr std::array<Candidate, 4> kCandidates{{
    {"ProgramW6432", {"obs-studio", ""}},
    {"ProgramFiles", {"obs-studio", ""}},
    {"ProgramFiles(x86)", {"obs-studio", ""}},
    {"LOCALAPPDATA", {"Programs", "obs-studio"}},
}};

// Every Windows folder variable the layouts read, each the same way (unset
// or empty: none; not UTF-8: passed over, and named where it matters): the
// candidates' in their order, then the shared plugin folder's. velkin-invoke's
// help and the tests' environment sandbox list them from here.
inline constexpr auto kLayoutVariables = [] {
    std::array<std::string_view, kCandidates.size() + 1> names{};
    for (std::size_t i = 0; i < kCandidates.size(); ++i) names[i] = kCandidates[i].variable;
    names.back() = kSharedTargetVariable;
    return names;
}();

inline constexpr std::string_view kNotFoundMessage =
    "OBS Studio was not found in common Windows locations. Choose the folder that contains your obs-studio install.";
inline constexpr std::string_view kInvalidLocation = " is not a valid OBS location: ";
inline constexpr std::string_view kInvalidReason =
    "expected a folder containing OBS binaries such as bin/64bit/obs64.exe";
// Why a folder holding OBS is not taken: the settings store its path as JSON
// text, which holds only valid UTF-8.
inline constexpr std::string_view kUnstorableReason =
    "its path is not valid UTF-8, so Velkin's settings could not name it exactly";
// Why a plugin folder (the install target) is not offered: installs there
// are refused, as their records could not name it.
inline constexpr std::string_view kUnrecordableTargetReason =
    "its path is not valid UTF-8, so Velkin's install records could not name it exactly";
// Why a shared plugin folder named by a relative path is not offered.
inline constexpr std::string_view kRelativeTargetReason =
    "its path is not absolute, so the folder it names would depend on the folder Velkin was started from";
// The message of a found OBS whose plugin folder cannot take add-ons, in
// place of the layout's, which promises installs; the folder is named after it.
inline constexpr std::string_view kFoundMessage = "OBS Studio was found.";

}  // namespace obs_rules

// A folder that validated as an OBS install (in memory only).
struct ValidatedObsLocation {
    std::filesystem::path obs_root;
    std::filesystem::path install_target;
    std::string install_target_label;
    std::string validation_kind;
    std::string message;
    std::optional<std::string> obs_version;
    bool is_supported = true;
    // What the layout passed over on the way to its plugin folder (a
    // ProgramData that is not UTF-8 or not absolute), said after the message.
    std::string target_note;
};

// The stored obsPath first, then the automatic candidates; never fails.
// Reads only `obsPath` and `installScope`. A folder that holds OBS at a root
// the settings could not store exactly is passed over, and the reply's
// message says so, as it does of a plugin folder passed over (target_note)
// or one that cannot take add-ons.
model::ObsDetectionState detect_obs_installation(const model::AppSettings& settings);

// `folder`, or the nearest folder above it, holding the OBS binaries; else
// the error "<folder> is not a valid OBS location: expected ...".
Result<ValidatedObsLocation> validate_obs_folder(const std::string& folder);

// A standard layout under the exact scope "user" targets the user's plugin
// folder; anything else is returned unchanged.
ValidatedObsLocation apply_install_scope(ValidatedObsLocation location, const model::AppSettings& settings);

// The reply record of a validated location.
model::ObsDetectionState build_detection_state(std::optional<std::string> stored_path,
                                               const ValidatedObsLocation& location,
                                               std::vector<std::string> checked_paths);

// The OBS scripts folder: <obs root>/data/obs-studio/scripts for a portable
// layout ("windows-portable"), else <roaming app data>/obs-studio/scripts.
// Not created here.
Result<std::filesystem::path> resolve_obs_scripts_dir(const std::filesystem::path& obs_root,
                                                      std::string_view layout_kind);

// The OBS themes folder, by the same rule as the scripts folder. Not created here.
Result<std::filesystem::path> obs_themes_dir(const std::filesystem::path& obs_root, std::string_view layout_kind);

// The version of the root's obs64.exe, else obs32.exe; nullopt when neither
// exists or it carries no usable version resource.
std::optional<std::string> check_obs_binaries(const std::filesystem::path& root);
bool obs_binary_exists(const std::filesystem::path& root, const obs_rules::RelPath& relative);
// The canonical absolute path, or `path` as given when that fails.
std::filesystem::path canonicalize_or_keep(const std::string& path);
AppError invalid_obs_location_error(std::string_view folder, std::string_view reason);
// "The OBS folder "<root>" cannot be stored: <why>. Nothing was changed.",
// the root escaped: a root whose path the settings could not hold exactly.
AppError unstorable_obs_folder_error(const std::filesystem::path& root);

}  // namespace velkin::obs
