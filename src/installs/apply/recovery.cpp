// Recovery of runs that died part way: their journals, and the left-overs of
// runs that died before they had one.

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "core/log.hpp"
#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/apply/journal.hpp"
#include "installs/apply/run_locks.hpp"
#include "installs/apply/target_check.hpp"
#include "installs/apply/transaction.hpp"
#include "installs/progress.hpp"
#include "installs/sources/vendor.hpp"
#include "installs/records/tracked_paths.hpp"
#include "installs/sources/workspace.hpp"
#include "model/text.hpp"
#include "platform/folders.hpp"
#include "state/store.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

std::string show(const stdfs::path& p) { return platform::shown_path(p); }

using text::join;

// ".<name>.part-" and six characters: a download not yet complete.
bool is_partial_download_name(std::string_view name) {
    constexpr std::string_view marker = ".part-";
    if (name.size() < 1 + 1 + marker.size() + 6 || name.front() != '.') return false;
    const auto tail = name.substr(name.size() - 6);
    return name.substr(name.size() - 6 - marker.size(), marker.size()) == marker &&
           std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// A file its run holds a lock on while it lives: when the lock can be taken,
// its run is gone and the file goes.
bool remove_if_unheld(const stdfs::path& path) {
    auto lock = fs::FileLock::try_existing(path);
    return lock && *lock && fs::remove_file(path).ok();
}

// A folder with a staging workspace's name that the program did not leave
// as it is: said once per process, as every command's start looks again.
void report_kept_once(const stdfs::path& path) {
    static std::mutex m;
    static std::set<std::string> reported;
    {
        std::lock_guard lk(m);
        if (!reported.insert(path.native()).second) return;
    }
    log::warn(kLogTarget, "left " + show(path) +
                              " in place: it is named like a workspace being made, but holds more than its lock "
                              "file, or its lock file is no regular file, or it is another user's");
}

// Left-overs of runs killed before their journal existed or while saving the
// state: workspaces (with the download or the extracted package), partial
// vendor downloads and state temporary files. Their display paths.
std::vector<std::string> remove_dead_leftovers(const AppContext& app) {
    std::vector<std::string> removed;
    auto sweep = [&](const stdfs::path& dir, const Result<std::vector<std::string>>& names,
                     bool (*wanted)(std::string_view), auto&& remove) {
        if (!names) return;
        for (const auto& name : names.value())
            if (wanted(name) && remove(dir / name)) removed.push_back(show(dir / name));
    };
    // One listing of the temporary folder serves workspaces and staging folders.
    const stdfs::path temp = platform::temp_dir();
    const auto temp_names = fs::list_directory(temp);
    sweep(temp, temp_names, is_workspace_name, [](const stdfs::path& p) {
        return remove_ended_workspace(p, /*named_by_journal=*/false) == LeftOver::Removed;
    });
    sweep(temp, temp_names, is_staging_workspace_name, [](const stdfs::path& p) {
        const LeftOver left = remove_dead_staging_folder(p);
        if (left == LeftOver::NotOurs) report_kept_once(p);
        return left == LeftOver::Removed;
    });
    if (auto downloads = platform::downloads_dir()) {
        const stdfs::path vendor = downloads.value() / std::string(kVendorFolderName);
        sweep(vendor, fs::list_directory(vendor), is_partial_download_name, [](const stdfs::path& p) {
            return fs::entry_type(p) == fs::EntryType::File && remove_if_unheld(p);
        });
    }

    // Every state save holds the state lock: under it no temporary file is a live one.
    auto state_file = state::state_file_path(app);
    if (!state_file) return removed;
    const stdfs::path dir = state_file.value().parent_path();
    const std::string state_name = state_file.value().filename().string();
    auto names = fs::list_directory(dir);
    if (!names) return removed;
    std::optional<state::StateLock> lock;
    for (const auto& name : names.value()) {
        if (!fs::temporary_pid(name, state_name) || fs::entry_type(dir / name) != fs::EntryType::File) continue;
        if (!lock) lock.emplace(app);
        if (fs::remove_file(dir / name)) removed.push_back(show(dir / name));
    }
    return removed;
}

// A relative path of plain names: what a backup of a tracked file is joined from.
bool plain_relative(std::string_view text) {
    if (text.empty() || text.front() == '/') return false;
    for (std::string_view part : fs::split_path_parts(text))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

// Why a journal reaches beyond what an install may touch (its install
// folder's contents and the plugin's own backups); nullopt when it does not.
// Its paths are put in normal form on the way, so what is acted on later is
// what was checked here.
std::optional<std::string> reach_problem(const AppContext& app, JournalContent& c) {
    if (!c.installRoot.is_absolute()) return "its install folder is not absolute";
    const stdfs::path root = fs::normal_path(c.installRoot);
    if (root == root.root_path()) return "its install folder is the file system's root";
    const std::array guarded{platform::home_dir(), platform::app_data_dir(app.info.identifier)};
    for (const auto& g : guarded)
        if (g && (fs::normal_path(g.value()) == root || fs::is_strictly_inside(g.value(), root)))
            return "its install folder " + show(root) + " holds " + show(g.value());
    c.installRoot = root;
    auto inside = [&](stdfs::path& p) {
        if (!p.is_absolute()) return false;
        p = fs::normal_path(p);
        return fs::is_strictly_inside(p, root);
    };
    for (auto& op : c.operations)
        if (!inside(op.destination)) return "it names " + show(op.destination) + " outside " + show(root);
    for (auto& d : c.createdDirectories)
        if (!inside(d)) return "it names " + show(d) + " outside " + show(root);
    if (!c.backupRoot) return std::nullopt;
    if (!is_own_backup_folder(app, c.pluginId, *c.backupRoot))
        return "its backup folder " + show(*c.backupRoot) + " is not one of the plugin's own backups";
    c.backupRoot = fs::normal_path(*c.backupRoot);
    for (const auto& op : c.operations) {
        if (!op.existed) continue;
        if (!plain_relative(op.trackedPath))
            return "its tracked path " + escaped_path(op.trackedPath) + " leaves its backup folder";
        if (fs::has_link_between(*c.backupRoot, *c.backupRoot / op.trackedPath))
            return "a link lies on the way to the backup of " + escaped_path(op.trackedPath);
    }
    return std::nullopt;
}

// Both name one regular file: a hard-linked backup of a file never replaced.
bool same_file(const stdfs::path& a, const stdfs::path& b) {
    if (fs::entry_type(a) != fs::EntryType::File || fs::entry_type(b) != fs::EntryType::File) return false;
    std::error_code ec;
    return stdfs::equivalent(a, b, ec);
}

struct Outcome {
    std::size_t restored = 0, removed = 0;
    std::vector<std::string> problems;
    std::vector<stdfs::path> changedFolders;  // where files were restored or removed
};

// The temporary files of the run's copies beside their destinations, one
// listing per folder.
void remove_temporaries(const JournalContent& c, fs::FolderChecks& root) {
    std::map<stdfs::path, std::set<std::string>> names_by_folder;
    for (const auto& op : c.operations)
        if (!root.link_between(op.destination))
            names_by_folder[op.destination.parent_path()].insert(op.destination.filename().string());
    for (const auto& [folder, names] : names_by_folder) {
        auto listed = fs::list_directory(folder);
        if (!listed) continue;
        for (const auto& candidate : listed.value())
            for (const auto& name : names)
                if (fs::temporary_pid(candidate, name) == c.pid) {
                    (void)fs::remove_file(folder / candidate);
                    break;
                }
    }
}

// Rolls back one dead run, as the run's own rollback would have. Its paths
// were checked by reach_problem().
Outcome roll_back(const JournalContent& c, bool own_backup) {
    Outcome out;
    fs::FolderChecks root(c.installRoot);
    remove_temporaries(c, root);
    for (auto it = c.operations.rbegin(); it != c.operations.rend(); ++it) {
        if (it->existed || root.link_between(it->destination)) continue;
        const auto kind = fs::look_up(it->destination);
        if (!kind) {
            // It may be there still: the journal stays for a later recovery.
            out.problems.push_back("Could not check " + show(it->destination) + ": " + kind.error().detail());
            continue;
        }
        if (kind.value() != fs::EntryType::File && kind.value() != fs::EntryType::Link) continue;
        if (auto removed = file_ops().remove_file(it->destination); !removed) {
            out.problems.push_back("Could not remove " + show(it->destination) + ": " + removed.error().detail());
            continue;
        }
        ++out.removed;
        out.changedFolders.push_back(it->destination.parent_path());
    }
    for (auto it = c.operations.rbegin(); own_backup && c.backupRoot && it != c.operations.rend(); ++it) {
        if (!it->existed) continue;
        const stdfs::path backup = *c.backupRoot / it->trackedPath;
        // No backup: the run never reached this file. Its own file still
        // in place (the backup is a second name of it): nothing to undo.
        if (!fs::exists(backup) || same_file(backup, it->destination)) continue;
        if (root.link_between(it->destination)) {
            out.problems.push_back("Could not restore " + escaped_path(it->trackedPath) +
                                   " from backup: a folder on the way to " + show(it->destination) + " is a link");
            continue;
        }
        if (auto made = file_ops().create_directories(it->destination.parent_path()); !made) {
            out.problems.push_back("Could not recreate " + show(it->destination.parent_path()) +
                                   " before restoring backup: " + made.error().detail());
            continue;
        }
        if (auto restored = file_ops().restore_entry(backup, it->destination); !restored) {
            out.problems.push_back("Could not restore " + escaped_path(it->trackedPath) + " from backup: " +
                                   restored.error().detail());
            continue;
        }
        ++out.restored;
        out.changedFolders.push_back(it->destination.parent_path());
    }
    for (auto it = c.createdDirectories.rbegin(); it != c.createdDirectories.rend(); ++it)
        if (file_ops().remove_empty_directory(*it)) out.changedFolders.push_back(it->parent_path());
    if (out.problems.empty() && !out.changedFolders.empty())
        if (auto synced = sync_file_systems_of(out.changedFolders); !synced)
            out.problems.push_back(restores_not_durable(c.installRoot, synced.error()));
    return out;
}

// Renamed to a name no recovery reads, under the lock taken on it. When the
// rename fails the journal stays as it is, and says so.
void set_aside(const stdfs::path& journal, const std::string& problem) {
    stdfs::path aside = journal;
    aside += ".invalid";
    if (auto renamed = fs::rename_file(journal, aside); !renamed) {
        log::warn(kLogTarget, "install journal " + show(journal) + " could not be renamed to " + show(aside) + ": " +
                                  format_app_error(renamed.error()) + " (it names what an install may not touch: " +
                                  problem + ")");
        return;
    }
    log::warn(kLogTarget, "install journal set aside as " + show(aside) + ": " + problem);
}

void recover_journal(const AppContext& app, const stdfs::path& path, const std::vector<stdfs::path>& journals,
                     const std::optional<std::string>& held_id) {
    // The id's lock comes before the journal's: a command that holds it
    // never finds its own id's journal locked by a recovery. Journals are
    // written whole before they get their name, so this read needs no lock.
    auto first = fs::read_file(path, 64 << 20);
    const auto named = first ? read_journal_text(first.value()) : std::nullopt;
    const RecoveryHold hold =
        named && named->pluginId != held_id ? hold_for_recovery(app, named->pluginId) : RecoveryHold{};
    if (hold.busy) return;  // a live run of the id: the journal is its business
    auto lock = fs::FileLock::try_existing(path);
    if (!lock || !*lock) return;  // a live run, or gone meanwhile
    auto text = fs::read_file(path, 64 << 20);
    auto content = text ? read_journal_text(text.value()) : std::nullopt;
    if (!content) {
        log::warn(kLogTarget, "removed an unreadable install journal: " + show(path));
        (void)fs::remove_file(path);
        return;
    }
    // Replaced meanwhile by one of another id: left for the next recovery.
    if (!named || content->pluginId != named->pluginId) return;
    JournalContent& c = *content;
    if (auto problem = reach_problem(app, c)) return set_aside(path, *problem);
    auto loaded = state::load_persisted_state(app);
    if (!loaded) {
        log::warn(kLogTarget, "interrupted install left for later: plugin=" + c.pluginId +
                                  " reason=state-unreadable error=" + format_app_error(loaded.error()));
        return;
    }
    const auto& state = loaded.value();
    // A run whose folder is no install folder now (the OBS path or scope
    // changed, a folder not mounted) may still hold the user's only originals.
    if (!current_install_roots(app, state.settings).includes(c.installRoot)) {
        log::warn(kLogTarget, "interrupted install left for later: plugin=" + c.pluginId +
                                  " reason=not-a-current-install-folder folder=" + show(c.installRoot) +
                                  " journal=" + show(path));
        return;
    }
    // Backup folders that a record or another run's journal names are theirs.
    auto named_elsewhere = [&](const std::string& folder) {
        for (const auto& [id, record] : state.installedPlugins)
            if (record.backup && record.backup->backupRoot == folder) return true;
        for (const auto& other : journals) {
            if (other == path) continue;
            auto t = fs::read_file(other, 64 << 20);
            auto o = t ? read_journal_text(t.value()) : std::nullopt;
            if (o && o->backupRoot && o->backupRoot->native() == folder) return true;
        }
        return false;
    };
    auto remove_workspace = [&] {
        if (c.workspace && is_workspace_path(*c.workspace)) (void)remove_ended_workspace(*c.workspace, true);
    };
    // Compared as the record stores it: its exact bytes.
    const std::optional<std::string> backup_text =
        c.backupRoot ? std::optional(c.backupRoot->native()) : std::nullopt;
    auto found = state.installedPlugins.find(c.pluginId);
    const bool saved = found != state.installedPlugins.end() && found->second.installedAt == c.installedAt &&
                       (!backup_text || (found->second.backup && found->second.backup->backupRoot == *backup_text));
    if (saved) {
        // Killed after its record was saved: finish what the run would have done next.
        if (c.previousBackupRoot && *c.previousBackupRoot != backup_text && !named_elsewhere(*c.previousBackupRoot))
            remove_backup_folder(app, c.pluginId, *c.previousBackupRoot);
        remove_workspace();
        (void)fs::remove_file(path);
        log::info(kLogTarget, "interrupted install had finished: plugin=" + c.pluginId +
                                  " (its record was saved; journal removed)");
        return;
    }
    const bool own_backup = backup_text && !named_elsewhere(*backup_text);
    Outcome out = roll_back(c, own_backup);
    remove_workspace();
    if (!out.problems.empty()) {
        // The journal stays: it is what points to the originals still in the backup folder.
        log::warn(kLogTarget, "interrupted install could not be fully rolled back, will retry: plugin=" + c.pluginId +
                                  " problems=" + join(out.problems, " | "));
        return;
    }
    if (own_backup) remove_backup_folder(app, c.pluginId, *c.backupRoot);
    (void)fs::remove_file(path);
    log::warn(kLogTarget, "rolled back interrupted install: plugin=" + c.pluginId +
                              " restored_files=" + std::to_string(out.restored) +
                              " removed_files=" + std::to_string(out.removed));
}

}  // namespace

void recover_interrupted_installs(const AppContext& app, const std::optional<std::string>& held_id) {
    if (auto removed = remove_dead_leftovers(app); !removed.empty())
        log::info(kLogTarget, "removed what ended runs left: " + join(removed, ", "));
    auto dir = install_journals_dir(app);
    if (!dir || fs::entry_type(*dir) != fs::EntryType::Directory) return;
    auto names = fs::list_directory(*dir);
    if (!names) return;

    remove_unused_lock_files(*dir, names.value());
    std::vector<stdfs::path> journals;
    for (const auto& name : names.value()) {
        const stdfs::path path = *dir / name;
        if (name.ends_with(kJournalSuffix)) journals.push_back(path);
        // A journal that never got its name: its writer is gone once it can be locked.
        else if (name.starts_with(".") && name.ends_with(".tmp")) (void)remove_if_unheld(path);
    }
    for (const auto& path : journals) recover_journal(app, path, journals, held_id);
}

}  // namespace velkin::installs
