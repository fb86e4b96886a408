#include "installs/apply/transaction.hpp"

#include <cerrno>
#include <algorithm>
#include <set>

#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/progress.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace {

namespace fs = platform::fs;

std::string show(const stdfs::path& p) { return platform::display_path(p); }

bool found_following_links(const stdfs::path& p) {
    return platform::fs::resolved_type(p) != platform::fs::EntryType::Missing;
}

std::uint8_t copy_progress(std::size_t k, std::size_t n) {
    const std::size_t r = (26 * k * 2 + n) / (2 * n);  // 26k/n, halves away from zero
    return static_cast<std::uint8_t>(std::min<std::size_t>(72 + r, 98));
}

// The folders between `root` and `dir` (both included from below root) that
// do not exist yet, top down.
std::vector<stdfs::path> missing_folders(const stdfs::path& root, const stdfs::path& dir) {
    std::vector<stdfs::path> missing;
    for (stdfs::path d = dir; fs::is_strictly_inside(d, root) && !fs::exists(d); d = d.parent_path())
        missing.push_back(d);
    std::reverse(missing.begin(), missing.end());
    return missing;
}

// A fresh backup folder for this run: two runs in the same second get
// "-1", "-2", ... so they never share one.
Result<stdfs::path> create_backup_folder(AppContext& app, const std::string& plugin_id) {
    auto base = plugin_backups_dir(app, plugin_id);
    if (!base) return AppError::path_resolution();
    if (auto made = file_ops().create_directories(*base); !made) return made.error();
    const std::string stamp = model::now_file_time_stamp();
    for (int n = 0; n < 1000; ++n) {
        stdfs::path dir = *base / (n == 0 ? stamp : stamp + "-" + std::to_string(n));
        auto made = file_ops().create_directory(dir);
        if (made) return dir;
        if (!(made.error().kind() == AppError::Kind::Io && fs::exists(dir))) return made.error();
    }
    return AppError::io_errno(EEXIST);
}

struct Applier {
    AppContext& app;
    const model::PluginCatalogEntry& entry;
    const std::vector<InstallOperation>& ops;
    std::string target;
    InstallRun run;

    model::InstallPluginResponse fail(std::string code, const std::string& base) {
        auto problems = rollback_install_transaction(app, run);
        return build_failure_result(entry.id, std::move(code), compose_rollback_message(base, problems), app);
    }
};

}  // namespace

std::vector<std::string> collect_conflicting_destinations(const std::vector<InstallOperation>& operations) {
    std::vector<std::string> out;
    for (const auto& op : operations)
        if (fs::exists(op.destination)) out.push_back(op.trackedPath);
    return out;
}

std::vector<std::string> collect_missing_destinations(const std::vector<InstallOperation>& operations) {
    std::vector<std::string> out;
    for (const auto& op : operations)
        if (!found_following_links(op.destination)) out.push_back(op.trackedPath);
    return out;
}

ApplyOutcome apply_install_operations(AppContext& app, const model::PluginCatalogEntry& entry,
                                      const std::vector<InstallOperation>& operations, bool overwrite,
                                      std::string_view target_label, const CancelFlag& cancel,
                                      const stdfs::path& install_root) {
    const std::string target(target_label);
    if (operations.empty())
        return build_failure_result(entry.id, "EMPTY_PACKAGE", entry.name + " did not contain any installable files.",
                                    app);
    // Nothing is placed unless every destination stays in its folder. Folders
    // already seen to be no link are not asked again.
    fs::FolderChecks root_checks(install_root);
    for (const auto& op : operations) {
        if (!root_checks.contains(op.destination) || root_checks.link_between(op.destination))
            return build_failure_result(entry.id, "INSTALL_FAILED",
                                        "Could not copy the downloaded files into " + target + ": " +
                                            show(op.destination) + " lies outside " + show(install_root) + ".",
                                        app);
    }
    if (!overwrite) {
        auto conflicts = collect_conflicting_destinations(operations);
        if (!conflicts.empty()) {
            auto r = failed_result("FILE_CONFLICT", "Installing " + entry.name +
                                                        " would overwrite files that already exist in " + target + ".");
            r.conflicts = std::move(conflicts);
            return r;
        }
    }
    // Without overwrite nothing was there a moment ago.
    std::vector<bool> existed_before(operations.size());
    if (overwrite)
        for (std::size_t i = 0; i < operations.size(); ++i) existed_before[i] = fs::exists(operations[i].destination);

    Applier a{app, entry, operations, target, {}};
    a.run.pluginId = entry.id;
    a.run.installRoot = install_root;
    auto& tx = a.run.transaction;
    tx.installedFiles.reserve(operations.size());
    const std::size_t n = operations.size();
    stdfs::path last_parent, last_backup_parent;
    std::set<stdfs::path> placed;
    for (std::size_t k = 1; k <= n; ++k) {
        const InstallOperation& op = operations[k - 1];
        if (is_canceled(cancel)) {
            auto problems = rollback_install_transaction(app, a.run);
            return finish_canceled_install(
                entry.id, compose_rollback_message("The install was canceled before all files were copied.", problems),
                app);
        }
        // A destination met again in this run is ours already: backing it up
        // again would put our own copy over the saved original.
        const bool again = !placed.insert(op.destination).second;
        const bool existed = existed_before[k - 1];
        if (!again && existed) {
            if (!tx.backupRoot) {
                auto folder = create_backup_folder(app, entry.id);
                if (!folder) {
                    std::string base = "Could not create a safe backup workspace before overwriting files in " +
                                       target + ": " + format_app_error(folder.error());
                    // Files this run already created go again.
                    if (tx.createdPaths.empty()) return build_failure_result(entry.id, "BACKUP_FAILED", base, app);
                    return a.fail("BACKUP_FAILED", base);
                }
                tx.backupRoot = folder.value();
            }
            const stdfs::path backup = *tx.backupRoot / op.trackedPath;
            auto made = backup.parent_path() == last_backup_parent ? Result<void>()
                                                                   : file_ops().create_directories(backup.parent_path());
            if (made) last_backup_parent = backup.parent_path();
            auto copied = made ? file_ops().backup_entry(op.destination, backup) : made;
            if (!copied)
                return a.fail("BACKUP_FAILED", "Could not back up " + op.trackedPath +
                                                   " before overwriting it: " + format_app_error(copied.error()));
            tx.backups.push_back({op.destination, backup, op.trackedPath});
        } else if (!again) {
            // Recorded before the copy, so a partial file of a failed copy goes too.
            tx.createdPaths.push_back(op.destination);
            tx.createdFiles.push_back(op.trackedPath);
        }
        // Operations come folder by folder; a folder made or found for the
        // previous one is not made again.
        const stdfs::path parent = op.destination.parent_path();
        if (parent != last_parent) {
            auto missing = missing_folders(install_root, parent);
            a.run.createdDirectories.insert(a.run.createdDirectories.end(), missing.begin(), missing.end());
            if (auto made = file_ops().create_directories(parent); !made)
                return a.fail("INSTALL_FAILED", "Could not create the install directory: " + made.error().detail());
            last_parent = parent;
        }
        if (auto copied = file_ops().copy_file(op.source, op.destination); !copied)
            return a.fail("INSTALL_FAILED",
                          "Could not copy the downloaded files into " + target + ": " + copied.error().detail());
        tx.installedFiles.push_back(op.trackedPath);
        emit_install_progress(app, entry.id, "installing", copy_progress(k, n), "Installing " + entry.name,
                              "Copied " + std::to_string(k) + " of " + std::to_string(n) + " files into " + target +
                                  ".");
    }
    return std::move(a.run);
}

std::vector<std::string> rollback_install_transaction(AppContext& app, const InstallRun& run) {
    const auto& tx = run.transaction;
    std::vector<std::string> problems;
    for (auto it = tx.createdPaths.rbegin(); it != tx.createdPaths.rend(); ++it) (void)file_ops().remove_file(*it);
    // Only folders this run made, newest first; the install folder itself stays.
    for (auto it = run.createdDirectories.rbegin(); it != run.createdDirectories.rend(); ++it)
        if (fs::is_strictly_inside(*it, run.installRoot)) file_ops().remove_empty_directory(*it);
    for (auto it = tx.backups.rbegin(); it != tx.backups.rend(); ++it) {
        const stdfs::path parent = it->destination.parent_path();
        if (!parent.empty()) {
            if (auto made = file_ops().create_directories(parent); !made) {
                problems.push_back("Could not recreate " + show(parent) +
                                   " before restoring backup: " + made.error().detail());
                continue;
            }
        }
        if (auto restored = file_ops().copy_entry(it->backupPath, it->destination); !restored)
            problems.push_back("Could not restore " + it->trackedPath + " from backup: " + restored.error().detail());
    }
    // The backup copies stay while any restore is owed from them.
    if (tx.backupRoot && problems.empty()) remove_backup_folder(app, run.pluginId, *tx.backupRoot);
    return problems;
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
