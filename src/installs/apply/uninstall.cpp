#include "installs/apply/uninstall.hpp"

#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

#include "state/store.hpp"
#include "core/diag.hpp"
#include "core/registries.hpp"
#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = std::filesystem;

namespace {

void line(const std::string& text) { diag_line("[uninstall] " + text); }

std::string show(const fs::path& p) { return platform::display_path(p); }

// Splits on both separators, since records may come from Windows.
std::optional<std::vector<std::string>> split_tracked(std::string_view tracked, TrackedPathForm& form) {
    form = TrackedPathForm::Refused;
    if (tracked.find('\0') != std::string_view::npos) return std::nullopt;
    if (!tracked.empty() && (tracked.front() == '/' || tracked.front() == '\\')) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= tracked.size()) {
        std::size_t end = tracked.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = tracked.size();
        std::string part(tracked.substr(start, end - start));
        if (part == "..") return std::nullopt;
        if (part.size() >= 2 && part[1] == ':' && parts.empty() &&
            ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
            return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    form = parts.empty() ? TrackedPathForm::Empty : TrackedPathForm::Relative;
    return parts;
}

fs::path join_parts(fs::path root, const std::vector<std::string>& parts) {
    for (const auto& p : parts) root /= p;
    return root;
}

bool follows_to_something(const fs::path& p) {
    return platform::fs::resolved_type(p) != platform::fs::EntryType::Missing;
}

// A folder we would never remove files from: not absolute, the root, the
// home folder or one of its ancestors.
bool unsafe_location(const fs::path& location) {
    if (!location.is_absolute()) return true;
    const fs::path loc = normal_path(location);
    if (loc == loc.root_path()) return true;
    auto home = platform::home_dir();
    if (home) {
        const fs::path h = normal_path(home.value());
        if (loc == h || is_strictly_inside(h, loc)) return true;
    }
    return false;
}

std::string plural(std::uint64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

TrackedPathForm tracked_path_form(std::string_view tracked) {
    TrackedPathForm form;
    split_tracked(tracked, form);
    return form;
}

std::optional<ResolvedTrackedPath> resolve_tracked_path(const model::InstalledPluginRecord& record,
                                                        std::string_view tracked) {
    TrackedPathForm form;
    auto parts = split_tracked(tracked, form);
    if (!parts || form != TrackedPathForm::Relative) return std::nullopt;
    const fs::path root = record.installLocation;
    if (!root.is_absolute()) return std::nullopt;
    fs::path target = join_parts(root, *parts);
    if (follows_to_something(target)) return ResolvedTrackedPath{target, root};
    if (record.sourceType == model::InstalledPluginSourceType::Script) {
        const fs::path parent = normal_path(root).parent_path();
        if (!parent.empty() && parent != normal_path(root) && !unsafe_location(parent)) {
            target = join_parts(parent, *parts);
            if (follows_to_something(target)) return ResolvedTrackedPath{target, parent};
        }
    }
    return std::nullopt;
}

Result<model::UninstallPluginResponse> uninstall_plugin(AppContext& app, const std::string& plugin_id) {
    auto loaded = state::load_persisted_state(app);
    if (!loaded) return loaded.error();
    auto found = loaded.value().installedPlugins.find(plugin_id);
    if (found == loaded.value().installedPlugins.end()) return AppError::message(std::string(kNotTracked));
    const model::InstalledPluginRecord record = found->second;
    const std::string& id = record.pluginId;

    line("requested plugin=" + id + " install_location=" + record.installLocation +
         " managed=" + (record.managed ? "true" : "false") + " source_type=" +
         std::string(model::diagnostic_name(record.sourceType)) +
         " tracked_files=" + std::to_string(record.installedFiles.size()));

    if (app.cancellations().is_active(plugin_id)) {
        line("blocked plugin=" + id + " reason=install-in-progress");
        return AppError::message(std::string(kCannotRemove) +
                                 " It is being installed right now; wait for that install to finish, then try again.");
    }
    using Source = model::InstalledPluginSourceType;
    if (record.installedFiles.empty() &&
        (record.sourceType == Source::Manual || record.sourceType == Source::ExternalInstaller)) {
        line("blocked plugin=" + id + " reason=manual-or-external-flow-without-safe-file-list");
        return AppError::message(std::string(kCannotRemove) +
                                 " It was installed through a guided or manual flow, so you need to use the vendor "
                                 "uninstaller or remove it from OBS manually.");
    }
    // A tampered or broken record could point the paths at the whole disk.
    if (unsafe_location(record.installLocation)) {
        line("blocked plugin=" + id + " reason=unsafe-install-location");
        return AppError::message(std::string(kCannotRemove) + " Its recorded install folder \"" +
                                 record.installLocation +
                                 "\" is not a folder Velkin can safely remove files from, so nothing was deleted.");
    }

    // Files that another installed add-on also lists stay.
    std::set<fs::path> shared;
    for (const auto& [other_id, other] : loaded.value().installedPlugins) {
        if (other_id == plugin_id || !fs::path(other.installLocation).is_absolute()) continue;
        for (const auto& tracked : other.installedFiles) {
            TrackedPathForm form;
            auto parts = split_tracked(tracked, form);
            if (parts && form == TrackedPathForm::Relative)
                shared.insert(normal_path(join_parts(other.installLocation, *parts)));
        }
    }
    auto shared_with = [&](const fs::path& target) {
        const fs::path t = normal_path(target);
        if (shared.count(t)) return true;
        auto it = shared.upper_bound(t);
        return it != shared.end() && is_strictly_inside(*it, t);
    };

    std::uint64_t removed_files = 0, removed_dirs = 0, skipped = 0;
    for (const auto& tracked : record.installedFiles) {
        if (tracked_path_form(tracked) == TrackedPathForm::Empty) {
            line("plugin=" + id + " tracked_path_skipped relative_path=" + tracked + " reason=names-install-folder");
            ++skipped;
            continue;
        }
        auto resolved = resolve_tracked_path(record, tracked);
        if (!resolved) {
            line("plugin=" + id + " tracked_path_missing relative_path=" + tracked);
            continue;
        }
        const fs::path& target = resolved->target;
        const fs::path& root = resolved->root;
        if (has_link_between(root, target)) {
            line("plugin=" + id + " tracked_path_skipped relative_path=" + tracked + " reason=outside-install-folder");
            ++skipped;
            continue;
        }
        if (shared_with(target)) {
            line("plugin=" + id + " kept_shared target_path=" + show(target));
            continue;
        }
        line("plugin=" + id + " deleting target_path=" + show(target));
        auto removed = path_kind(target) == PathKind::Directory ? file_ops().remove_tree(target)
                                                                 : file_ops().remove_file(target);
        if (!removed) {
            const std::string err = removed.error().detail();
            line("plugin=" + id + " delete_failed target_path=" + show(target) + " error=" + err);
            return AppError::message(std::string(kCannotRemove) + " Could not remove " + show(target) + ": " + err);
        }
        ++removed_files;

        for (fs::path folder = target.parent_path(); is_strictly_inside(folder, root);) {
            if (!entry_exists(folder)) {
                folder = folder.parent_path();
                continue;
            }
            auto names = platform::fs::list_directory(folder);
            if (!names) return names.error();
            if (!names.value().empty()) break;
            if (!file_ops().remove_empty_directory(folder)) return AppError::io_errno(errno ? errno : EIO);
            ++removed_dirs;
            folder = folder.parent_path();
        }
    }

    std::uint64_t remaining = 0;
    for (const auto& tracked : record.installedFiles)
        if (resolve_tracked_path(record, tracked)) ++remaining;
    line("plugin=" + id + " removed_files=" + std::to_string(removed_files) +
         " removed_directories=" + std::to_string(removed_dirs) + " remaining_tracked_files=" + std::to_string(remaining));

    model::InstallHistoryEntry entry;
    entry.pluginId = id;
    entry.pluginName = id;
    entry.version = record.installedVersion;
    entry.action = model::InstallHistoryAction::Uninstall;
    entry.managed = record.managed;
    entry.installLocation = record.installLocation;
    entry.message = removed_files == 0 ? "Tracked install record removed after uninstall; files were already missing."
                                       : "Removed " + std::to_string(removed_files) +
                                             " tracked file(s) from the OBS install.";
    entry.timestamp = model::now_rfc3339();
    entry.fileCount = removed_files;
    if (record.backup) entry.backupRoot = record.backup->backupRoot;
    entry.verificationStatus = record.verificationStatus;

    if (record.backup && !remove_backup_folder(app, id, record.backup->backupRoot) &&
        !is_own_backup_folder(app, id, record.backup->backupRoot))
        line("plugin=" + id + " backup_kept backup_root=" + record.backup->backupRoot +
             " reason=outside-backups-folder");

    auto saved = file_ops().update_state(app, [&](model::PersistedState& state) -> Result<void> {
        state::append_install_history(state, entry);
        state.installedPlugins.erase(plugin_id);
        return {};
    });
    if (!saved) return saved.error();

    model::UninstallPluginResponse reply;
    reply.success = true;
    reply.removedFiles = removed_files;
    reply.removedDirectories = removed_dirs;
    reply.message = removed_files == 0
                        ? "The tracked install record was removed. No files were deleted because they were already missing."
                        : "Removed " + plural(removed_files, "tracked file") + " and cleaned up " +
                              plural(removed_dirs, "folder") + ".";
    if (skipped > 0)
        reply.message += " Skipped " + std::to_string(skipped) +
                         " recorded paths that did not name a file or folder of the add-on.";
    return reply;
}

}  // namespace velkin::installs
