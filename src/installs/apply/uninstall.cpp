#include "installs/apply/uninstall.hpp"

#include <cerrno>
#include <cstdio>
#include <set>
#include <unordered_set>
#include <vector>

#include "catalog/catalog.hpp"
#include "state/store.hpp"
#include "core/diag.hpp"
#include "core/registries.hpp"
#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/apply/journal.hpp"
#include "installs/apply/run_locks.hpp"
#include "installs/apply/run_records.hpp"
#include "model/text.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = std::filesystem;

namespace {

// The "[uninstall] " lines wait here and go out together: before any
// rejection and at the end, so each is still written before a rejection that
// follows it, in the order of the steps.
thread_local std::vector<std::string> t_lines;

void line(const std::string& text) { t_lines.push_back("[uninstall] " + text); }

void flush_lines() {
    if (t_lines.empty()) return;
    diag_lines(t_lines);
    t_lines.clear();
}

std::string show(const fs::path& p) { return platform::shown_path(p); }

// The run stops at a path it could not remove or look up: logged with the
// reason, and named in the refusal.
AppError could_not_remove(const std::string& id, std::string_view event, const fs::path& target, const AppError& why) {
    const std::string err = why.detail();
    line("plugin=" + id + " " + std::string(event) + " target_path=" + show(target) + " error=" + err);
    return AppError::message(std::string(kCannotRemove) + " Could not remove " + show(target) + ": " + err);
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
    const fs::path loc = platform::fs::normal_path(location);
    if (loc == loc.root_path()) return true;
    auto home = platform::home_dir();
    if (home) {
        const fs::path h = platform::fs::normal_path(home.value());
        if (loc == h || platform::fs::is_strictly_inside(h, loc)) return true;
    }
    return false;
}

std::string plural(std::uint64_t n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

std::optional<ResolvedTrackedPath> resolve_tracked_path(const model::InstalledPluginRecord& record,
                                                        std::string_view tracked) {
    TrackedPathForm form;
    auto parts = split_tracked_path(tracked, form);
    if (!parts || form != TrackedPathForm::Relative) return std::nullopt;
    const fs::path root = record.installLocation;
    if (!root.is_absolute()) return std::nullopt;
    fs::path target = join_parts(root, *parts);
    if (follows_to_something(target)) return ResolvedTrackedPath{target, root};
    if (record.sourceType == model::InstalledPluginSourceType::Script) {
        const fs::path parent = platform::fs::normal_path(root).parent_path();
        if (!parent.empty() && parent != platform::fs::normal_path(root) && !unsafe_location(parent)) {
            target = join_parts(parent, *parts);
            if (follows_to_something(target)) return ResolvedTrackedPath{target, parent};
        }
    }
    return std::nullopt;
}

namespace {

// Why this add-on cannot be removed automatically, or nullopt.
// `held`: the uninstall's hold on the id was taken (refused while an install of it runs).
std::optional<AppError> refusal(const model::InstalledPluginRecord& record, bool held) {
    const std::string& id = record.pluginId;
    if (!held) {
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
                                 text::escape_controls(record.installLocation) +
                                 "\" is not a folder Velkin can safely remove files from, so nothing was deleted.");
    }
    return std::nullopt;
}

// The files other installed add-ons also list: they stay.
class SharedFiles {
public:
    SharedFiles(const model::PersistedState& state, const std::string& plugin_id) {
        for (const auto& [other_id, other] : state.installedPlugins) {
            if (other_id == plugin_id || !fs::path(other.installLocation).is_absolute()) continue;
            for (const auto& tracked : other.installedFiles) {
                TrackedPathForm form;
                auto parts = split_tracked_path(tracked, form);
                if (parts && form == TrackedPathForm::Relative)
                    paths_.insert(platform::fs::normal_path(join_parts(other.installLocation, *parts)));
            }
        }
    }
    // `target` is one of them, or a folder holding one.
    bool holds(const fs::path& target) const {
        if (paths_.empty()) return false;
        const fs::path t = platform::fs::normal_path(target);
        if (paths_.count(t)) return true;
        auto it = paths_.upper_bound(t);
        return it != paths_.end() && platform::fs::is_strictly_inside(*it, t);
    }

private:
    std::set<fs::path> paths_;
};

// A folder the recorded paths are resolved against: the checks of paths
// below it, and the handles its removals go through.
struct Root {
    explicit Root(const fs::path& root) : checks(root), remover(root) {}
    platform::fs::FolderChecks checks;
    platform::fs::FolderRemover remover;
};

struct Removal {
    std::uint64_t files = 0, directories = 0, skipped = 0;
    // The folders something was removed from: their file systems are
    // flushed before the record goes.
    std::vector<fs::path> changedFolders;
    void changed(fs::path folder) {
        if (changedFolders.empty() || changedFolders.back() != folder) changedFolders.push_back(std::move(folder));
    }
};

// Removes the folders below `root` that removing `target` left empty. rmdir
// comes first: a folder that is not empty refuses it, a missing one is passed
// over, and something other than a folder there (where a missing path was
// recorded) means the folder above holds it. rmdir may fail before it looks
// inside (a mount point, a parent we may not write to): then the folder is
// listed, and only one that cannot be listed, or an empty one that stays,
// fails, naming the folder. Folders holding `next` (the folder of the next
// path to remove) are not tried: they are tried once the run leaves them.
// For a `missing` entry (tidying after a run cut short) a folder that cannot
// go just ends it.
Result<void> remove_emptied_folders(const std::string& id, const fs::path& target, Root& root, std::string_view next,
                                    bool missing, Removal& done, platform::fs::PresenceCheck& present) {
    for (fs::path folder = target.parent_path(); root.checks.contains(folder); folder = folder.parent_path()) {
        const std::string& text = folder.native();
        if (next.starts_with(text) && (next.size() == text.size() || next[text.size()] == '/')) break;
        errno = 0;
        if (file_ops().remove_empty_directory_at(root.remover, folder)) {
            present.removed(folder, true);
            ++done.directories;
            done.changed(folder.parent_path());
            continue;
        }
        const int err = errno ? errno : EIO;
        if (err == ENOENT) continue;
        if (err == ENOTEMPTY || err == EEXIST || err == ENOTDIR || missing) break;
        auto empty = file_ops().directory_is_empty_at(root.remover, folder);
        if (empty && !empty.value()) break;
        return could_not_remove(id, "delete_failed", folder, empty ? AppError::io_errno(err) : empty.error());
    }
    return {};
}

// What a recorded path names on disk, found with one lstat (a stat more for
// a link, which counts only when it leads somewhere). A path that cannot be
// looked up (a folder on the way that may not be entered) is no missing one:
// it comes back with the reason, and the uninstall stops there.
struct Found {
    fs::path target;
    fs::path root;
    platform::fs::EntryType type;
    std::optional<AppError> unknown;
};

std::optional<Found> find_tracked(const model::InstalledPluginRecord& record, const std::vector<std::string>& parts,
                                  platform::fs::PresenceCheck& present) {
    auto look = [&](const fs::path& root) -> std::optional<Found> {
        fs::path target = join_parts(root, parts);
        auto type = present.type(target);
        if (!type) return Found{std::move(target), root, platform::fs::EntryType::Unknown, type.error()};
        if (type.value() == platform::fs::EntryType::Missing) return std::nullopt;
        if (type.value() == platform::fs::EntryType::Link && !follows_to_something(target)) return std::nullopt;
        return Found{std::move(target), root, type.value(), std::nullopt};
    };
    const fs::path root = record.installLocation;
    if (!root.is_absolute()) return std::nullopt;
    if (auto found = look(root)) return found;
    if (record.sourceType == model::InstalledPluginSourceType::Script) {
        const fs::path parent = platform::fs::normal_path(root).parent_path();
        if (!parent.empty() && parent != platform::fs::normal_path(root) && !unsafe_location(parent))
            return look(parent);
    }
    return std::nullopt;
}

// The first folder between `root` and the item `parts` names that is a
// link, or nullopt; the item itself may be one (it goes as a link). Folders
// found real are remembered in `real`.
std::optional<fs::path> link_on_the_way(const fs::path& root, const std::vector<std::string>& parts,
                                        platform::fs::PresenceCheck& present, std::unordered_set<std::string>& real) {
    fs::path folder = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder /= parts[i];
        if (real.count(folder.native())) continue;
        auto type = present.type(folder);
        if (type && type.value() == platform::fs::EntryType::Link) return folder;
        // Nothing lies below a missing folder; one that cannot be looked up
        // fails the path's own lookup.
        if (!type || type.value() == platform::fs::EntryType::Missing) return std::nullopt;
        real.insert(folder.native());
    }
    return std::nullopt;
}

// The item is still there, but only through a link: removing it would
// follow the link, and dropping the record would leave it untracked.
AppError through_link(const std::string& id, const fs::path& target, const fs::path& link, bool nothing_removed) {
    line("plugin=" + id + " blocked target_path=" + show(target) + " link_path=" + show(link) +
         " reason=link-on-the-way");
    return AppError::message(std::string(kCannotRemove) + " " + show(target) + " is reached through the link " +
                             show(link) +
                             ", and Velkin removes nothing through a link. Put the folder itself back in place of the "
                             "link (or remove the link), then try again." +
                             (nothing_removed ? " Nothing was removed." : ""));
}

// Each recorded path is looked up before the first removal: one that is
// there only through a link, or cannot be looked up, refuses the run before
// it changes anything.
Result<void> check_tracked_paths(const model::InstalledPluginRecord& record, const SharedFiles& shared,
                                 platform::fs::PresenceCheck& present, std::unordered_set<std::string>& real) {
    for (const auto& tracked : record.installedFiles) {
        TrackedPathForm form;
        auto parts = split_tracked_path(tracked, form);
        if (!parts || form != TrackedPathForm::Relative) continue;
        auto found = find_tracked(record, *parts, present);
        if (!found) continue;
        if (found->unknown) return could_not_remove(record.pluginId, "lookup_failed", found->target, *found->unknown);
        // Another record's file stays whatever the way to it is.
        if (shared.holds(found->target)) continue;
        if (auto link = link_on_the_way(found->root, *parts, present, real))
            return through_link(record.pluginId, found->target, *link, true);
    }
    return {};
}

// Each recorded path in turn: skipped, kept or removed, with its line.
// `left` gets the ones found but not removed, which may still be there.
Result<Removal> remove_tracked_files(const model::InstalledPluginRecord& record, const SharedFiles& shared,
                                     std::vector<const std::string*>& left) {
    const std::string& id = record.pluginId;
    Removal done;
    // Folders on the way found real, not links.
    std::unordered_set<std::string> real;
    // [0] the install folder, [1] a script's parent folder.
    std::optional<Root> roots[2];
    // The last item's folders are pruned once the run moves on to another
    // folder (or ends): files listed folder by folder leave a folder empty
    // only with its last one.
    struct Unpruned {
        fs::path target;
        int at;
        bool missing;
    };
    std::optional<Unpruned> unpruned;
    // Each folder is listed once to find what is there, not one lstat per path.
    platform::fs::PresenceCheck present;
    auto leave_folder = [&](std::string_view next) -> Result<void> {
        if (!unpruned || platform::fs::parent_text(unpruned->target) == next) return {};
        const Unpruned last = std::move(*unpruned);
        unpruned.reset();
        return remove_emptied_folders(id, last.target, *roots[last.at], next, last.missing, done, present);
    };
    if (auto checked = check_tracked_paths(record, shared, present, real); !checked) return checked.error();
    for (const auto& tracked : record.installedFiles) {
        TrackedPathForm form;
        auto parts = split_tracked_path(tracked, form);
        if (form == TrackedPathForm::Empty) {
            line("plugin=" + id + " tracked_path_skipped relative_path=" + tracked + " reason=names-install-folder");
            ++done.skipped;
            continue;
        }
        auto resolved =
            parts && form == TrackedPathForm::Relative ? find_tracked(record, *parts, present) : std::nullopt;
        if (!resolved) {
            line("plugin=" + id + " tracked_path_missing relative_path=" + tracked);
            // A run cut short may have removed the item but not the folders
            // it left empty: they go as after a removal.
            if (form != TrackedPathForm::Relative) continue;
            if (!roots[0]) roots[0].emplace(record.installLocation);
            if (link_on_the_way(record.installLocation, *parts, present, real)) continue;
            fs::path target = join_parts(record.installLocation, *parts);
            if (auto cleaned = leave_folder(platform::fs::parent_text(target)); !cleaned) return cleaned.error();
            unpruned = Unpruned{std::move(target), 0, true};
            continue;
        }
        const fs::path& target = resolved->target;
        if (resolved->unknown) {
            return could_not_remove(id, "lookup_failed", target, *resolved->unknown);
        }
        const std::string_view dir = platform::fs::parent_text(target);
        const int at = resolved->root == fs::path(record.installLocation) ? 0 : 1;
        if (!roots[at]) roots[at].emplace(resolved->root);
        if (shared.holds(target)) {
            line("plugin=" + id + " kept_shared target_path=" + show(target));
            left.push_back(&tracked);
            continue;
        }
        // The check before the first removal walked this way already, unless an
        // earlier removal sent the path to the other folder (a script's, found
        // beside its own); a link put since on a folder walked already is left
        // to the remover, which never follows one.
        if (auto link = link_on_the_way(resolved->root, *parts, present, real))
            return through_link(id, target, *link, false);
        if (auto cleaned = leave_folder(dir); !cleaned) return cleaned.error();
        line("plugin=" + id + " deleting target_path=" + show(target));
        Root& root = *roots[at];
        auto removed = resolved->type == platform::fs::EntryType::Directory
                           ? file_ops().remove_tree_at(root.remover, target)
                           : file_ops().remove_file_at(root.remover, target);
        if (!removed) return could_not_remove(id, "delete_failed", target, removed.error());
        present.removed(target, resolved->type == platform::fs::EntryType::Directory);
        ++done.files;
        done.changed(target.parent_path());
        unpruned = Unpruned{target, at, false};
    }
    if (auto cleaned = leave_folder({}); !cleaned) return cleaned.error();
    return done;
}

// Makes the removals durable before the record that lists them goes: a
// power cut must not bring back files nothing tracks any more.
Result<void> flush_removals(const Removal& done) { return sync_file_systems_of(done.changedFolders); }

// Drops the record, adds the history entry and removes the install's backup folder.
Result<void> forget_install(AppContext& app, const model::InstalledPluginRecord& record, std::uint64_t removed_files) {
    const std::string& id = record.pluginId;
    const std::string message =
        removed_files == 0 ? "Tracked install record removed after uninstall; files were already missing."
                           : "Removed " + std::to_string(removed_files) + " tracked file(s) from the OBS install.";
    auto entry = make_history_entry(record, id, model::InstallHistoryAction::Uninstall, message, removed_files);

    if (record.backup && !remove_backup_folder(app, id, record.backup->backupRoot) &&
        !is_own_backup_folder(app, id, record.backup->backupRoot))
        line("plugin=" + id + " backup_kept backup_root=" + record.backup->backupRoot +
             " reason=not-own-backup-folder");

    return file_ops().update_state(app, [&](model::PersistedState& state) -> Result<void> {
        state::append_install_history(state, entry);
        state.installedPlugins.erase(id);
        return {};
    });
}

// The add-on's name as the catalogue gives it, else its id.
std::string shown_name(const std::string& id) {
    auto entry = catalog::load_plugin_entry(id);
    return entry && entry.value() ? entry.value()->name : id;
}

// The files and the backup are gone but the record could not be dropped: it
// stays, its files missing, until an uninstall that can save drops it.
AppError record_kept(const std::string& id, std::uint64_t removed_files, const AppError& why) {
    constexpr std::string_view kNotSaved = "Could not save Velkin's state: ";
    std::string cause = format_app_error(why);
    if (cause.starts_with(kNotSaved)) cause.erase(0, kNotSaved.size());
    line("plugin=" + id + " state_save_failed error=" + cause);
    const std::string name = shown_name(id);
    return AppError::message((removed_files == 0 ? name + "'s files were already gone"
                                                 : "Removed " + name + "'s files") +
                             ", but could not save Velkin's state, so it still lists " + name +
                             " until the state can be saved: " + cause);
}

model::UninstallPluginResponse uninstall_reply(const Removal& done) {
    model::UninstallPluginResponse reply;
    reply.success = true;
    reply.removedFiles = done.files;
    reply.removedDirectories = done.directories;
    reply.message = done.files == 0
                        ? "The tracked install record was removed. No files were deleted because they were already missing."
                        : "Removed " + plural(done.files, "tracked file") + " and cleaned up " +
                              plural(done.directories, "folder") + ".";
    if (done.skipped > 0)
        reply.message += " Skipped " + std::to_string(done.skipped) +
                         " recorded paths that did not name a file or folder of the add-on.";
    return reply;
}

}  // namespace

Result<model::UninstallPluginResponse> uninstall_plugin(AppContext& app, const std::string& plugin_id) {
    // Held for the whole run: an install of this id that starts meanwhile waits.
    UninstallHold hold(app.runs(), plugin_id);
    // The same across processes: only taken once this process's hold is.
    const auto run_lock = hold.held() ? std::optional(PluginRunLock::for_uninstall(app, plugin_id)) : std::nullopt;
    const bool held = hold.held() && !run_lock->refused();
    // A dead run of this id is undone under this hold, before its files are looked at.
    recover_interrupted_installs(app, held ? std::optional(plugin_id) : std::nullopt);
    t_lines.clear();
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
    if (auto refused = refusal(record, held)) {
        flush_lines();
        return *refused;
    }

    std::vector<const std::string*> left;
    auto done = remove_tracked_files(record, SharedFiles(loaded.value(), plugin_id), left);
    if (!done) {
        flush_lines();
        return done.error();
    }

    // Only what was found and kept can still be there: the rest was removed
    // or missing.
    std::uint64_t remaining = 0;
    if (record.sourceType == model::InstalledPluginSourceType::Script) {
        // A script's path may also be found beside its folder once removed inside it.
        for (const auto& tracked : record.installedFiles)
            if (resolve_tracked_path(record, tracked)) ++remaining;
    } else {
        for (const std::string* tracked : left)
            if (resolve_tracked_path(record, *tracked)) ++remaining;
    }
    line("plugin=" + id + " removed_files=" + std::to_string(done.value().files) +
         " removed_directories=" + std::to_string(done.value().directories) +
         " remaining_tracked_files=" + std::to_string(remaining));

    if (auto flushed = flush_removals(done.value()); !flushed) {
        const std::string err = flushed.error().detail();
        line("plugin=" + id + " sync_failed error=" + err);
        flush_lines();
        return AppError::message(std::string(kCannotRemove) + " Could not make the removals durable: " + err);
    }
    auto forgotten = forget_install(app, record, done.value().files);
    if (!forgotten) {
        AppError kept = record_kept(id, done.value().files, forgotten.error());
        flush_lines();
        return kept;
    }
    flush_lines();
    return uninstall_reply(done.value());
}

}  // namespace velkin::installs
