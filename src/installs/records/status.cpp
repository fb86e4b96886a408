/*
 * Checks installed-plugin records against the disk and keeps their status fields in step. Each
 * recorded file text becomes at most two full paths, which are probed through the file-system
 * layer. files_presence folds the results into Present, Missing or Unknown, and
 * refresh_install_status maps that onto status, verification and the last-verified time. Theme
 * helpers and merge_scanned_records, which folds scan results into the stored list by id, finish
 * the file.
 */
#include "installs/records/status.hpp"

#include "model/semver.hpp"
#include "model/text.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = std::filesystem;
using model::InstalledPluginRecord;
using model::InstalledPluginStatus;
using model::VerificationStatus;

namespace {

// A recorded file text read by Windows rules; this rule keeps a leading "."
// (as in "./x") and counts the drive and the root as components.
struct FileText {
    bool drive = false;
    bool rooted = false;
    std::vector<std::string_view> parts;  // without empty parts and inner "."

    // "theme.qss" counts 1, while "sub/theme.qss" counts 2 and a rooted or drive path counts more;
    // has_file_with_extension uses this to tell a bare name.
    std::size_t components() const { return parts.size() + (rooted ? 1 : 0) + (drive ? 1 : 0); }
};

// Empty parts are dropped, and "." is dropped only after the first part: "./x" keeps its ".", and
// "a/./b" gives a, b.
FileText split_file_text(std::string_view text) {
    auto split = platform::fs::split_windows_path(text);
    FileText f{split.drive, split.rooted, {}};
    for (std::size_t i = 0; i < split.parts.size(); ++i) {
        const std::string_view part = split.parts[i];
        if (!part.empty() && !(part == "." && i != 0)) f.parts.push_back(part);
    }
    return f;
}

// First missing file ends the check; Present when every file is.
FilePresence files_presence(const InstalledPluginRecord& record) {
    // Unknown is remembered but the loop goes on, so a later Missing wins: present, unknown,
    // missing gives Missing. An empty list gives Present.
    FilePresence all = FilePresence::Present;
    for (const auto& file : record.installedFiles) {
        const FilePresence one = recorded_file_presence(record, file);
        if (one == FilePresence::Missing) return one;
        if (one == FilePresence::Unknown) all = one;
    }
    return all;
}


}  // namespace

// Full paths a recorded file may be at: the install folder joined with the normalised text and,
// for a script, the same text under the folder's parent. A rejected text yields no paths, which
// recorded_file_presence reads as Missing.
std::vector<fs::path> candidate_file_paths(const InstalledPluginRecord& record, std::string_view file) {
    // The containment rules are the file-system layer's; a text of nothing
    // but "." parts names the install folder itself, as it always has.
    fs::path relative;
    if (auto normal = platform::fs::normalize_relative(file)) {
        relative = fs::path(*normal);
    } else {
        FileText text = split_file_text(file);
        if (text.rooted || text.drive || platform::fs::has_nul(file)) return {};
        for (auto part : text.parts)
            if (part != ".") return {};
    }

    std::vector<fs::path> out;
    fs::path location(record.installLocation);
    out.push_back(location / relative);
    if (record.sourceType == model::InstalledPluginSourceType::Script) {
        // "/a/b/" names the folder b: its parent is "/a".
        std::string trimmed = record.installLocation;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        fs::path parent = fs::path(trimmed).parent_path();
        if (!parent.empty() && parent != fs::path(trimmed)) {
            fs::path second = parent / relative;
            if (second != out.front()) out.push_back(std::move(second));
        }
    }
    return out;
}

// Present on the first path that exists. Unknown when some path's type cannot be told and none
// exists. Otherwise Missing, which also covers the case of no paths at all.
FilePresence recorded_file_presence(const InstalledPluginRecord& record, std::string_view file) {
    FilePresence found = FilePresence::Missing;
    for (const auto& candidate : candidate_file_paths(record, file)) {
        const auto type = platform::fs::resolved_type(candidate);
        if (type == platform::fs::EntryType::Unknown) found = FilePresence::Unknown;
        else if (type != platform::fs::EntryType::Missing) return FilePresence::Present;
    }
    return found;
}

// The extension is the ASCII-lower-cased text after the last "." of the final part, so wanted
// extensions must be lower-case. "Dark.QSS" matches "qss", but ".qss", "." and ".." never match.
bool has_file_with_extension(const std::vector<std::string>& files, std::initializer_list<std::string_view> extensions,
                             bool bare_names_only) {
    for (const auto& file : files) {
        FileText text = split_file_text(file);
        if (bare_names_only && text.components() != 1) continue;
        if (text.parts.empty()) continue;
        std::string_view name = text.parts.back();
        if (name == ".." || name == ".") continue;
        auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        const std::string ext = text::ascii_lower(name.substr(dot + 1));
        for (auto wanted : extensions)
            if (ext == wanted) return true;
    }
    return false;
}

// Leading "v"s are stripped and the rest is trimmed before parsing. "v30.2.1" gives true;
// "30.1.4", a missing version or an unparsable one gives false.
bool obs_uses_new_themes(const std::optional<std::string>& obs_version) {
    if (!obs_version) return false;
    std::string_view v(*obs_version);
    while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
    auto parsed = model::SemVer::parse(text::trim_ascii(v));
    static const model::SemVer threshold{30, 2, 0, {}, {}};
    return parsed && model::semver_at_least(*parsed, threshold);
}

bool is_theme_entry(const model::PluginCatalogEntry& entry) {
    if (entry.resourceType && *entry.resourceType == "theme") return true;
    if (text::iequals_ascii(entry.category, "themes")) return true;
    return entry.resourceInstallType == model::ResourceInstallType::ThemeBundle;
}

bool has_only_legacy_theme(const std::vector<std::string>& files) {
    return has_file_with_extension(files, {"qss"}, true) && !has_file_with_extension(files, {"obt", "ovt"}, false);
}

bool has_only_legacy_theme(const InstalledPluginRecord& record) { return has_only_legacy_theme(record.installedFiles); }

// Returns whether the record changed, so the caller knows whether to save it. Unknown presence
// leaves the record untouched. A non-theme record that is not waiting on a manual step gets its
// status and verification from presence alone, with the time restamped on any change.
bool refresh_install_status(InstalledPluginRecord& r, bool theme_flag, const std::string& now) {
    const InstalledPluginStatus current = r.status;
    const FilePresence files = files_presence(r);
    if (files == FilePresence::Unknown) return false;
    if (!theme_flag && current != InstalledPluginStatus::ManualStep) {
        bool present = files == FilePresence::Present;
        auto status = present ? InstalledPluginStatus::Installed : InstalledPluginStatus::MissingFiles;
        auto verification = present ? VerificationStatus::Verified : VerificationStatus::MissingFiles;
        if (r.status == status && r.verificationStatus == verification && r.lastVerifiedAt) return false;
        r.status = status;
        r.verificationStatus = verification;
        r.lastVerifiedAt = now;
        return true;
    }

    bool changed = false;
    bool missing = files == FilePresence::Missing;
    // An empty file list gives Unverified, even though files_presence reports it Present. Missing
    // files give MissingFiles, a present theme gives Unverified, and a present manual-step record
    // gives Verified.
    VerificationStatus target;
    if (r.installedFiles.empty()) target = VerificationStatus::Unverified;
    else if (missing) target = VerificationStatus::MissingFiles;
    else target = theme_flag ? VerificationStatus::Unverified : VerificationStatus::Verified;

    // A legacy theme that already waits on its guided step keeps it when a
    // file is gone: moving it back to missing-files would only have the next
    // run make it a guided step again, flipping (and saving) on every start.
    const bool guided_theme = theme_flag && current == InstalledPluginStatus::ManualStep;
    // Otherwise a theme not yet on its guided step is moved there as Guided. A non-theme
    // manual-step record whose files are present keeps its status.
    if (missing && current != InstalledPluginStatus::MissingFiles && !guided_theme) {
        // The theme step waits for the next run.
        r.status = InstalledPluginStatus::MissingFiles;
        changed = true;
    } else if (theme_flag && r.status != InstalledPluginStatus::ManualStep) {
        r.status = InstalledPluginStatus::ManualStep;
        r.installKind = model::InstallKind::Guided;
        changed = true;
    }
    if (r.verificationStatus != target) {
        r.verificationStatus = target;
        changed = true;
    }
    // Here the time is stamped only when none is set, not on every change.
    if (!r.lastVerifiedAt) {
        r.lastVerifiedAt = now;
        changed = true;
    }
    return changed;
}

// Unknown ids are appended. A manual-step record is promoted only when it came from an external
// installer and the scan found the plugin installed. A missing-files record takes the scan's
// status and verification. Records in any other state are left as they are.
void merge_scanned_records(std::vector<InstalledPluginRecord>& list, std::vector<InstalledPluginRecord> scanned) {
    for (auto& n : scanned) {
        auto e = std::find_if(list.begin(), list.end(),
                              [&](const InstalledPluginRecord& r) { return r.pluginId == n.pluginId; });
        if (e == list.end()) {
            list.push_back(std::move(n));
            continue;
        }
        if (e->status == InstalledPluginStatus::ManualStep) {
            if (e->sourceType == model::InstalledPluginSourceType::ExternalInstaller &&
                n.status == InstalledPluginStatus::Installed) {
                e->status = InstalledPluginStatus::Installed;
                e->verificationStatus = n.verificationStatus;
                // Files and location move together, since recorded files are read against
                // installLocation; a record that already lists files keeps its own.
                if (e->installedFiles.empty() && !n.installedFiles.empty()) {
                    e->installedFiles = std::move(n.installedFiles);
                    e->installLocation = std::move(n.installLocation);
                }
            }
        } else if (e->status == InstalledPluginStatus::MissingFiles) {
            e->status = n.status;
            e->verificationStatus = n.verificationStatus;
            if (e->installedFiles.empty() && !n.installedFiles.empty()) {
                e->installedFiles = std::move(n.installedFiles);
                e->installLocation = std::move(n.installLocation);
                e->downloadPath = std::move(n.downloadPath);
            }
        }
    }
}

}  // namespace velkin::installs
