#include "installs/apply/transaction.hpp"

#include <cerrno>
#include <algorithm>
#include <unordered_set>

#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/progress.hpp"
#include "installs/records/tracked_paths.hpp"
#include "model/json.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace {

namespace fs = platform::fs;

std::string show(const stdfs::path& p) { return platform::shown_path(p); }

std::uint8_t copy_progress(std::size_t k, std::size_t n) {
    const std::size_t r = (26 * k * 2 + n) / (2 * n);  // 26k/n, halves away from zero
    return static_cast<std::uint8_t>(std::min<std::size_t>(72 + r, 98));
}

// The run makes the folders it planned as it reaches them; this tells which
// of them one folder's making adds, parents first.
class PlannedFolders {
public:
    explicit PlannedFolders(const std::vector<stdfs::path>& planned) {
        for (const auto& d : planned) waiting_.insert(d.native());
    }
    std::vector<stdfs::path> made_for(const stdfs::path& dir) {
        std::vector<stdfs::path> made;
        for (stdfs::path d = dir; waiting_.erase(d.native()) != 0; d = d.parent_path()) made.push_back(d);
        std::reverse(made.begin(), made.end());
        return made;
    }

private:
    std::unordered_set<std::string> waiting_;
};

// What the run knows of each operation before it changes anything.
struct OperationPlan {
    // A destination met again in this run is ours already: backing it up
    // again would put our own copy over the saved original.
    std::vector<bool> firstVisit;
    std::vector<bool> existedBefore;
};

// What is at each destination before the run, looked up as an uninstall
// looks: only a path that is not there is free (a link counts as there). A
// path the system cannot take, in the package or in the target, and one
// whose lookup fails otherwise (a folder on the way that may not be
// entered) is refused, naming it, before anything changes: a conflict or a
// backup would claim a file that may not be there.
std::variant<std::vector<bool>, std::string> look_up_destinations(const std::vector<InstallOperation>& operations,
                                                                  const std::string& target) {
    std::vector<bool> existing(operations.size(), false);
    fs::PresenceCheck present;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const InstallOperation& op = operations[i];
        auto type = present.type(op.destination);
        if (!type && fs::is_name_too_long(type.error())) return too_long_text(op.trackedPath, target);
        if (!type)
            return "could not look up \"" + escaped_path(op.trackedPath) + "\" in " + target + ": " +
                   type.error().detail();
        if (fs::longer_than_system_allows(op.source)) return too_long_text(op.trackedPath, "the package");
        existing[i] = type.value() != fs::EntryType::Missing;
    }
    return existing;
}

// The tracked paths, in operation order, of the destinations `existing`
// found there before the run, as shown: what an install without overwrite
// refuses.
std::vector<std::string> collect_conflicting_destinations(const std::vector<InstallOperation>& operations,
                                                          const std::vector<bool>& existing) {
    std::vector<std::string> conflicts;
    for (std::size_t i = 0; i < operations.size(); ++i)
        if (existing[i]) conflicts.push_back(escaped_path(operations[i].trackedPath));
    return conflicts;
}

// Nothing is placed unless every destination stays in its folder, can be
// looked up, and, without overwrite, none is there yet; `existing` tells
// which are. Folders already seen to be no link are not asked again.
std::optional<model::InstallPluginResponse> refuse_before_start(AppContext& app, const model::PluginCatalogEntry& entry,
                                                                const std::vector<InstallOperation>& operations,
                                                                bool overwrite, const std::string& target,
                                                                const stdfs::path& install_root,
                                                                std::vector<bool>& existing) {
    if (operations.empty())
        return build_failure_result(entry.id, "EMPTY_PACKAGE", entry.name + " did not contain any installable files.",
                                    app);
    fs::FolderChecks root_checks(install_root);
    auto refuse = [&](const std::string& why) {
        return build_failure_result(entry.id, "INSTALL_FAILED",
                                    "Could not install " + entry.name + ": " + why + ". Nothing was changed.", app);
    };
    // The record names the folder and each file's path below it, and must
    // read back to the very bytes on disk: a name it would change is never
    // placed, as no uninstall could find it, or it would find another file.
    auto unrecordable = [&](std::string_view what, std::string_view path, std::string_view why) {
        return refuse(unrecordable_text(what, path, why));
    };
    std::string prefix = install_root.native();
    if (!json::valid_utf8(prefix)) return unrecordable("folder", prefix, kNotUtf8Name);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    for (const auto& op : operations) {
        if (!root_checks.contains(op.destination) || root_checks.link_between(op.destination))
            return build_failure_result(entry.id, "INSTALL_FAILED",
                                        "Could not copy the downloaded files into " + target + ": " +
                                            show(op.destination) + " lies outside " + show(install_root) + ".",
                                        app);
        const std::string_view destination = op.destination.native();
        const std::string_view on_disk =
            destination.starts_with(prefix) ? destination.substr(prefix.size()) : destination;
        if (auto why = unrecordable_reason(op.trackedPath, on_disk)) return unrecordable("file", on_disk, *why);
    }
    auto looked_up = look_up_destinations(operations, target);
    if (auto* why = std::get_if<std::string>(&looked_up)) return refuse(*why);
    existing = std::get<std::vector<bool>>(std::move(looked_up));
    if (overwrite) return std::nullopt;
    std::vector<std::string> conflicts = collect_conflicting_destinations(operations, existing);
    if (conflicts.empty()) return std::nullopt;
    auto r = failed_result("FILE_CONFLICT",
                           "Installing " + entry.name + " would overwrite files that already exist in " + target + ".");
    r.conflicts = std::move(conflicts);
    return r;
}

struct Applier {
    AppContext& app;
    const model::PluginCatalogEntry& entry;
    const std::vector<InstallOperation>& ops;
    std::string target;
    InstallRun run;
    OperationPlan plan;
    std::vector<std::optional<InstallBackupEntry>> backupOf;  // per operation, once its original is saved
    std::vector<stdfs::path> foldersToMake;                   // missing when the run started, parents first

    model::InstallPluginResponse fail(std::string code, const std::string& base) {
        auto problems = rollback_install_transaction(app, run);
        return build_failure_result(entry.id, std::move(code), compose_rollback_message(base, problems), app);
    }

    std::optional<model::InstallPluginResponse> start(std::vector<bool> existing, const stdfs::path& install_root);
    std::optional<model::InstallPluginResponse> make_backups();
    std::optional<model::InstallPluginResponse> copy_into_place(const CancelFlag& cancel);
    model::InstallPluginResponse fail_copy(const fs::FilePlacer& placer, const InstallOperation& current,
                                           const AppError& error);
};

// Everything the run will change is known now: it goes into the journal,
// which exists (with the backup folder it names) before the first change.
// `existing`: what the check before the start found at each destination
// (without overwrite, nothing).
std::optional<model::InstallPluginResponse> Applier::start(std::vector<bool> existing,
                                                           const stdfs::path& install_root) {
    const std::size_t n = ops.size();
    plan.existedBefore = std::move(existing);
    plan.firstVisit.assign(n, false);
    std::vector<JournalOperation> journal_ops;
    journal_ops.reserve(n);
    bool replaces = false;
    std::unordered_set<std::string> met;
    for (std::size_t i = 0; i < n; ++i) {
        plan.firstVisit[i] = met.insert(ops[i].destination.native()).second;
        if (!plan.firstVisit[i]) continue;
        journal_ops.push_back({ops[i].destination, ops[i].trackedPath, plan.existedBefore[i]});
        replaces = replaces || plan.existedBefore[i];
    }
    run.pluginId = entry.id;
    run.installRoot = install_root;
    run.transaction.installedFiles.reserve(n);
    auto started = start_journaled_run(app, entry.id, install_root, std::move(journal_ops), replaces);
    if (auto* failed = std::get_if<RunStartFailure>(&started)) {
        if (failed->backupFolder)
            return build_failure_result(entry.id, "BACKUP_FAILED",
                                        "Could not create a safe backup workspace before overwriting files in " +
                                            target + ": " + format_app_error(failed->error),
                                        app);
        return build_failure_result(entry.id, "INSTALL_FAILED",
                                    "Could not record the install before changing files in " + target + ": " +
                                        format_app_error(failed->error),
                                    app);
    }
    auto& run_start = std::get<StartedRun>(started);
    run.journal = run_start.journal;
    run.installedAt = run_start.installedAt;
    foldersToMake = std::move(run_start.foldersToMake);
    run.transaction.backupRoot = run_start.backupRoot;
    return std::nullopt;
}

// Every original is saved, and made durable once, before the first is replaced.
std::optional<model::InstallPluginResponse> Applier::make_backups() {
    backupOf.assign(ops.size(), std::nullopt);
    const auto& backup_root = run.transaction.backupRoot;
    if (!backup_root) return std::nullopt;
    // Checked when the run started; asked again right before the first
    // write, so a link put there meanwhile is not written through.
    if (!is_own_backup_folder(app, run.pluginId, *backup_root))
        return fail("BACKUP_FAILED", "Could not back up files before overwriting them in " + target + ": " +
                                         show(*backup_root) + " is no longer a real folder of Velkin's own.");
    std::string last_backup_parent;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (!plan.firstVisit[i] || !plan.existedBefore[i]) continue;
        const InstallOperation& op = ops[i];
        stdfs::path backup = *backup_root / op.trackedPath;
        const std::string_view parent = fs::parent_text(backup);
        Result<void> made;
        if (parent != last_backup_parent) {
            made = file_ops().create_directories(backup.parent_path());
            if (made) last_backup_parent = parent;
        }
        auto copied = made ? file_ops().backup_entry(op.destination, backup) : made;
        if (!copied) {
            const std::string why =
                fs::is_name_too_long(copied.error()) ? too_long_text(op.trackedPath, show(*backup_root)) + "."
                : !made ? platform::folder_not_made_error(backup.parent_path(), made.error()).detail()
                        : format_app_error(copied.error());
            return fail("BACKUP_FAILED",
                        "Could not back up " + escaped_path(op.trackedPath) + " before overwriting it: " + why);
        }
        backupOf[i] = InstallBackupEntry{op.destination, std::move(backup), op.trackedPath};
    }
    if (auto synced = platform::fs::sync_file_system(*backup_root); !synced)
        return fail("BACKUP_FAILED", "Could not back up files before overwriting them in " + target + ": " +
                                         format_app_error(synced.error()));
    test_kill_point("backups");
    return std::nullopt;
}

std::optional<model::InstallPluginResponse> Applier::copy_into_place(const CancelFlag& cancel) {
    auto& tx = run.transaction;
    const std::size_t n = ops.size();
    PlannedFolders planned(foldersToMake);
    std::string_view last_parent;
    fs::FilePlacer placer;
    for (std::size_t k = 1; k <= n; ++k) {
        const InstallOperation& op = ops[k - 1];
        if (is_canceled(cancel)) {
            // Nothing may be renamed into place behind the rollback.
            (void)placer.finish();
            auto problems = rollback_install_transaction(app, run);
            return finish_canceled_install(
                entry.id, compose_rollback_message("The install was canceled before all files were copied.", problems),
                app);
        }
        // Operations come folder by folder; a folder made or found for the
        // previous one is not made again.
        if (const std::string_view dir = fs::parent_text(op.destination); dir != last_parent) {
            const stdfs::path parent = op.destination.parent_path();
            run.placedFolders.push_back(parent);
            auto newly = planned.made_for(parent);
            run.createdDirectories.insert(run.createdDirectories.end(), newly.begin(), newly.end());
            if (auto made = file_ops().create_directories(parent); !made) {
                (void)placer.finish();
                return fail("INSTALL_FAILED", "Could not create the install directory: \"" +
                                                  show(fs::folder_not_made(parent)) + "\": " + made.error().detail());
            }
            last_parent = dir;
        }
        if (plan.firstVisit[k - 1] && !plan.existedBefore[k - 1]) {
            // Recorded before the copy, so a partial file of a failed copy goes too.
            tx.createdPaths.push_back(op.destination);
            tx.createdFiles.push_back(op.trackedPath);
        }
        if (auto copied = file_ops().copy_file(op.source, op.destination, placer); !copied) {
            (void)placer.finish();
            return fail_copy(placer, op, copied.error());
        }
        // A restore is owed once the original may be replaced: the placer
        // renames the copy over it from now on.
        if (backupOf[k - 1]) tx.backups.push_back(std::move(*backupOf[k - 1]));
        tx.installedFiles.push_back(op.trackedPath);
        emit_install_progress(app, entry.id, "installing", copy_progress(k, n), "Installing " + entry.name,
                              "Copied " + std::to_string(k) + " of " + std::to_string(n) + " files into " + target +
                                  ".");
        test_kill_point("copied-" + std::to_string(k));
    }
    if (auto placed = placer.finish(); !placed) return fail_copy(placer, ops.back(), placed.error());
    return std::nullopt;
}

// Names the file, as a failed lookup does: a folder the user may enter but
// not write says only "Permission denied". The placer tells which copy its
// failure is about (one placed in the background fails after later ones
// were handed over); one it never saw is `current`'s.
model::InstallPluginResponse Applier::fail_copy(const fs::FilePlacer& placer, const InstallOperation& current,
                                                const AppError& error) {
    const stdfs::path& at = placer.failed_target().empty() ? current.destination : placer.failed_target();
    std::string_view which = current.trackedPath;
    for (const auto& op : ops)
        if (op.destination.native() == at.native()) {
            which = op.trackedPath;
            break;
        }
    return fail("INSTALL_FAILED", "Could not copy the downloaded files into " + target + ": \"" +
                                      escaped_path(which) + "\": " + error.detail());
}

}  // namespace

UnverifiedDestinations collect_missing_destinations(const std::vector<InstallOperation>& operations) {
    UnverifiedDestinations out;
    fs::PresenceCheck present;
    for (const auto& op : operations) {
        auto type = present.resolved(op.destination);
        if (!type) out.unreadable.push_back(escaped_path(op.trackedPath) + " (" + type.error().detail() + ")");
        else if (type.value() == fs::EntryType::Missing) out.missing.push_back(escaped_path(op.trackedPath));
    }
    return out;
}

ApplyOutcome apply_install_operations(AppContext& app, const model::PluginCatalogEntry& entry,
                                      const std::vector<InstallOperation>& operations, bool overwrite,
                                      std::string_view target_label, const CancelFlag& cancel,
                                      const stdfs::path& install_root) {
    const std::string target(target_label);
    std::vector<bool> existing;
    if (auto refused = refuse_before_start(app, entry, operations, overwrite, target, install_root, existing))
        return *refused;
    Applier a{app, entry, operations, target, {}, {}, {}, {}};
    if (auto failed = a.start(std::move(existing), install_root)) return std::move(*failed);
    if (auto failed = a.make_backups()) return std::move(*failed);
    if (auto failed = a.copy_into_place(cancel)) return std::move(*failed);
    return std::move(a.run);
}

std::vector<std::string> rollback_install_transaction(AppContext& app, const InstallRun& run) {
    const auto& tx = run.transaction;
    std::vector<std::string> problems;
    // Where this rollback removed or restored something: only those file
    // systems are synced, so one that undid nothing flushes nothing.
    std::vector<stdfs::path> changed;
    for (auto it = tx.createdPaths.rbegin(); it != tx.createdPaths.rend(); ++it) {
        // Nothing there: the copy never got so far. A removal that fails is
        // let be.
        if (fs::entry_type(*it) == fs::EntryType::Missing) continue;
        if (file_ops().remove_file(*it)) changed.push_back(it->parent_path());
    }
    // Only folders this run made, newest first; the install folder itself stays.
    for (auto it = run.createdDirectories.rbegin(); it != run.createdDirectories.rend(); ++it)
        if (fs::is_strictly_inside(*it, run.installRoot) && file_ops().remove_empty_directory(*it))
            changed.push_back(it->parent_path());
    // A backup reached through a link put on the way since is not ours to move.
    const bool own_backups = !tx.backupRoot || is_own_backup_folder(app, run.pluginId, *tx.backupRoot);
    for (auto it = tx.backups.rbegin(); it != tx.backups.rend(); ++it) {
        if (!own_backups) {
            problems.push_back("Could not restore " + escaped_path(it->trackedPath) + " from backup: " +
                               show(*tx.backupRoot) + " is no longer a real folder of Velkin's own");
            continue;
        }
        const stdfs::path parent = it->destination.parent_path();
        if (!parent.empty()) {
            if (auto made = file_ops().create_directories(parent); !made) {
                problems.push_back("Could not recreate " + show(parent) +
                                   " before restoring backup: " + made.error().detail());
                continue;
            }
        }
        if (auto restored = file_ops().restore_entry(it->backupPath, it->destination); !restored) {
            problems.push_back("Could not restore " + escaped_path(it->trackedPath) +
                               " from backup: " + restored.error().detail());
            continue;
        }
        changed.push_back(parent);
    }
    // The backup copies stay while any restore is owed from them, and so
    // does the journal that names them (a later start retries). Restores and
    // removals reach the disk before either goes.
    if (problems.empty() && !changed.empty())
        if (auto synced = sync_file_systems_of(changed); !synced)
            problems.push_back(restores_not_durable(run.installRoot, synced.error()));
    if (tx.backupRoot && problems.empty()) remove_backup_folder(app, run.pluginId, *tx.backupRoot);
    if (run.journal && problems.empty()) run.journal->finish();
    return problems;
}

std::vector<stdfs::path> changed_folders(const InstallRun& run) {
    std::vector<stdfs::path> folders = run.placedFolders;
    for (const auto& made : run.createdDirectories) folders.push_back(made.parent_path());
    return folders;
}

std::string restores_not_durable(const stdfs::path& root, const AppError& error) {
    return "Could not make the restored files in " + show(root) + " durable: " + error.detail();
}

std::string compose_rollback_message(std::string base, const std::vector<std::string>& problems) {
    if (problems.empty()) return base + std::string(kRolledBack);
    base += " Velkin attempted to roll back the changes from this run, but some items still need manual attention: ";
    for (std::size_t i = 0; i < problems.size(); ++i) base += (i ? " | " : "") + problems[i];
    return base;
}

std::optional<model::InstallPluginResponse> rollback_if_canceled(AppContext& app, const model::PluginCatalogEntry& entry,
                                                                 const InstallRun& run, const CancelFlag& cancel,
                                                                 const std::string& base_message) {
    if (!is_canceled(cancel)) return std::nullopt;
    auto problems = rollback_install_transaction(app, run);
    return finish_canceled_install(entry.id, compose_rollback_message(base_message, problems), app);
}

}  // namespace velkin::installs
