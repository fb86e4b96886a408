#include "obs/detection.hpp"

#include <algorithm>
#include <system_error>

#include "model/json.hpp"
#include "model/text.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/pe_version.hpp"

namespace velkin::obs {

namespace fs = std::filesystem;

namespace {

// "Exists" here follows links: users link OBS folders around. Only a path
// that is not there is missing; one that cannot be looked up (a folder on
// the way that may not be entered) may well be there, and counts.
bool found(const fs::path& p) { return platform::fs::resolved_type(p) != platform::fs::EntryType::Missing; }

template <std::size_t N>
fs::path join(fs::path base, const std::array<std::string_view, N>& parts) {
    for (std::string_view part : parts)
        if (!part.empty()) base /= fs::path(std::string(part));
    return base;
}

// "The <what> "<path>" (from <source>) was passed over: <why>."
std::string passed_over_note(std::string_view what, const fs::path& folder, std::string_view source,
                             std::string_view why) {
    return "The " + std::string(what) + " \"" + platform::shown_path(folder) + "\" (from " + std::string(source) +
           ") was passed over: " + std::string(why) + ".";
}

std::string variable_source(std::string_view variable) { return "the variable " + std::string(variable); }

// %ProgramData%/obs-studio/plugins, else <root>/data/plugins: when the
// variable is unset, not UTF-8 (no record could name the folder) or
// relative (the record's folder would move with the working folder), which
// `note` then says.
fs::path shared_plugin_target(const fs::path& root, std::string& note) {
    const std::string variable(obs_rules::kSharedTargetVariable);
    if (auto data = platform::env_var(variable.c_str())) {
        fs::path shared = fs::path(*data) / "obs-studio" / "plugins";
        const bool utf8 = json::valid_utf8(*data);
        if (utf8 && shared.is_absolute()) return shared;
        note = passed_over_note("plugin folder", shared, variable_source(variable),
                                utf8 ? obs_rules::kRelativeTargetReason : obs_rules::kUnrecordableTargetReason);
    }
    return root / "data" / "plugins";
}

}  // namespace

namespace {

// <obs>/data/obs-studio/<name> when portable, else <roaming app data>/obs-studio/<name>.
Result<fs::path> obs_user_folder(const fs::path& obs_root, std::string_view layout_kind, const char* name) {
    if (layout_kind == obs_rules::kPortable.kind) return obs_root / "data" / "obs-studio" / name;
    auto roaming = platform::roaming_data_dir();
    if (!roaming) return AppError::message("Could not resolve the system config directory.");
    return roaming.value() / "obs-studio" / name;
}

}  // namespace

Result<fs::path> resolve_obs_scripts_dir(const fs::path& obs_root, std::string_view layout_kind) {
    return obs_user_folder(obs_root, layout_kind, "scripts");
}

Result<fs::path> obs_themes_dir(const fs::path& obs_root, std::string_view layout_kind) {
    return obs_user_folder(obs_root, layout_kind, "themes");
}

bool obs_binary_exists(const fs::path& root, const obs_rules::RelPath& relative) {
    return found(join(root, relative));
}

std::optional<std::string> check_obs_binaries(const fs::path& root) {
    for (const auto& rel : obs_rules::kBinaries) {
        fs::path exe = join(root, rel);
        if (found(exe)) return platform::read_pe_version_text(exe);
    }
    return std::nullopt;
}

fs::path canonicalize_or_keep(const std::string& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(path), ec);
    if (ec) return fs::path(path);
    return canonical;
}

AppError invalid_obs_location_error(std::string_view folder, std::string_view reason) {
    return AppError::message(text::escape_controls(folder) + std::string(obs_rules::kInvalidLocation) +
                             std::string(reason));
}

AppError unstorable_obs_folder_error(const fs::path& root) {
    return AppError::message("The OBS folder \"" + platform::shown_path(root) + "\" cannot be stored: " +
                             std::string(obs_rules::kUnstorableReason) + ". Nothing was changed.");
}

Result<ValidatedObsLocation> validate_obs_folder(const std::string& folder) {
    // The system would read such a text only up to the NUL, so it never
    // reaches a file-system call: it holds no OBS binaries, like a missing path.
    if (platform::fs::has_nul(folder)) return invalid_obs_location_error(folder, obs_rules::kInvalidReason);
    // The chosen folder, or any folder above it, may be the root: users pick
    // the OBS folder, its bin/64bit folder or obs64.exe itself.
    std::optional<fs::path> root;
    for (fs::path candidate = canonicalize_or_keep(folder);;) {
        if (std::any_of(obs_rules::kBinaries.begin(), obs_rules::kBinaries.end(),
                        [&](const auto& rel) { return obs_binary_exists(candidate, rel); })) {
            root = candidate;
            break;
        }
        fs::path parent = candidate.parent_path();
        if (parent.empty() || parent == candidate) break;
        candidate = std::move(parent);
    }
    if (!root) return invalid_obs_location_error(folder, obs_rules::kInvalidReason);

    const bool portable =
        std::any_of(obs_rules::kPortableMarkers.begin(), obs_rules::kPortableMarkers.end(),
                    [&](const auto& marker) { return found(join(*root, marker)); });
    const obs_rules::Layout& layout = portable ? obs_rules::kPortable : obs_rules::kStandard;

    ValidatedObsLocation location;
    location.obs_root = *root;
    location.install_target = portable ? *root / "data" / "plugins" : shared_plugin_target(*root, location.target_note);
    location.install_target_label = layout.label;
    location.validation_kind = layout.kind;
    location.message = layout.message;
    location.obs_version = check_obs_binaries(*root);
    location.is_supported = true;
    return location;
}

ValidatedObsLocation apply_install_scope(ValidatedObsLocation location, const model::AppSettings& settings) {
    if (location.validation_kind != obs_rules::kStandard.kind || settings.installScope != obs_rules::kUserScopeName)
        return location;
    auto roaming = platform::roaming_data_dir();
    if (!roaming) return location;
    location.install_target = roaming.value() / "obs-studio" / "plugins";
    location.install_target_label = obs_rules::kUserScope.label;
    location.message = obs_rules::kUserScope.message;
    location.target_note.clear();  // the shared folder is not the target
    return location;
}

model::ObsDetectionState build_detection_state(std::optional<std::string> stored_path,
                                               const ValidatedObsLocation& location,
                                               std::vector<std::string> checked_paths) {
    model::ObsDetectionState state;
    state.platform = obs_rules::kPlatform;
    state.storedPath = std::move(stored_path);
    // The page stores the detected folder and copies the plugin folder: each
    // goes out exact or not at all (callers pass only roots the settings
    // can store; the plugin folder may lie under a variable that is not UTF-8).
    state.detectedPath = platform::stored_path(location.obs_root);
    state.obsVersion = location.obs_version;
    state.installTargetPath = platform::stored_path(location.install_target);
    state.installTargetLabel = location.install_target_label;
    state.validationKind = location.validation_kind;
    state.isValid = true;
    state.isSupported = location.is_supported;
    state.requiresManualSelection = !location.is_supported;
    // The layout's message promises installs, which a plugin folder that
    // cannot take add-ons belies.
    state.message = state.installTargetPath ? location.message : std::string(obs_rules::kFoundMessage);
    if (!location.target_note.empty()) state.message += " " + location.target_note;
    if (!state.installTargetPath)
        state.message += " The plugin folder \"" + platform::shown_path(location.install_target) +
                         "\" cannot take add-ons: " + std::string(obs_rules::kUnrecordableTargetReason) + ".";
    state.checkedPaths = std::move(checked_paths);
    return state;
}

namespace {

// What one detection has tried so far, and what it passed over.
struct Search {
    const model::AppSettings& settings;
    std::vector<std::string> checked;
    std::vector<std::string> notes;
    std::vector<std::string> noted;  // the folders named in `notes`, each once

    void note(const fs::path& folder, std::string_view source) {
        if (std::find(noted.begin(), noted.end(), folder.native()) != noted.end()) return;
        noted.push_back(folder.native());
        notes.push_back(passed_over_note("OBS folder", folder, source, obs_rules::kUnstorableReason));
    }

    // The location of `folder` when it holds OBS at a root the settings
    // could store exactly; a root they could not is noted and passed over.
    std::optional<ValidatedObsLocation> usable(const std::string& folder, std::string_view source) {
        auto location = validate_obs_folder(folder);
        if (!location) return std::nullopt;
        if (platform::stored_path(location.value().obs_root)) return std::move(location).value();
        note(location.value().obs_root, source);
        return std::nullopt;
    }

    void add_notes(std::string& message) const {
        for (const auto& text : notes) message += " " + text;
    }

    model::ObsDetectionState found(std::optional<std::string> stored, ValidatedObsLocation location) {
        auto state = build_detection_state(std::move(stored), apply_install_scope(std::move(location), settings),
                                           std::move(checked));
        add_notes(state.message);
        return state;
    }
};

}  // namespace

model::ObsDetectionState detect_obs_installation(const model::AppSettings& settings) {
    Search search{settings, {}, {}, {}};

    if (settings.obsPath) {
        const std::string& stored = *settings.obsPath;
        search.checked.push_back(stored);
        if (auto location = search.usable(stored, "the stored OBS path"))
            return search.found(stored, std::move(*location));
    }

    for (const auto& candidate : obs_rules::kCandidates) {
        auto base = platform::env_var(candidate.variable);
        if (!base) continue;
        const fs::path folder = join(fs::path(*base), candidate.parts);
        const std::string source = variable_source(candidate.variable);
        if (!json::valid_utf8(*base)) {
            // Not Unicode, so no candidate, as on Windows; OBS there is named,
            // or the user would never learn why it was not found.
            if (validate_obs_folder(folder.native())) search.note(folder, source);
            continue;
        }
        const std::string& text = folder.native();
        // The same folder is never validated twice (ProgramW6432 and
        // ProgramFiles usually agree).
        if (std::find(search.checked.begin(), search.checked.end(), text) != search.checked.end()) continue;
        search.checked.push_back(text);
        if (auto location = search.usable(text, source))
            return search.found(std::nullopt, std::move(*location));
    }

    model::ObsDetectionState state;
    state.platform = obs_rules::kPlatform;
    state.isValid = false;
    state.isSupported = true;
    state.requiresManualSelection = true;
    state.message = obs_rules::kNotFoundMessage;
    search.add_notes(state.message);
    state.checkedPaths = std::move(search.checked);
    return state;
}

}  // namespace velkin::obs
