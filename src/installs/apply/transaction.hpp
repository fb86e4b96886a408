#pragma once
// Placing an add-on's files: every operation's destination is checked to lie
// in its install folder, existing files are backed up before they are
// replaced, and any failure or cancellation undoes what the run changed.
// Then the verification that every placed file is there.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/records.hpp"
#include "installs/apply/run_records.hpp"
#include "core/app.hpp"
#include "core/registries.hpp"
#include "installs/apply/journal.hpp"
#include "installs/package/operations.hpp"
#include "model/records.hpp"

namespace velkin::installs {


// One apply: the transaction plus what a sound rollback needs besides it.
struct InstallRun {
    InstallTransaction transaction;
    std::string pluginId;
    stdfs::path installRoot;
    // Folders this run created below installRoot, in creation order; only
    // these are removed again, and never installRoot itself.
    std::vector<stdfs::path> createdDirectories;
    // The folders the run placed files in, in the order reached.
    std::vector<stdfs::path> placedFolders;
    // The run's journal (removed when the run ends) and the installedAt its
    // record carries, named in the journal before the first change.
    std::shared_ptr<InstallJournal> journal;
    std::string installedAt;
};

using ApplyOutcome = std::variant<InstallRun, model::InstallPluginResponse>;

inline constexpr std::string_view kRolledBack = " Changes from this run were rolled back.";

// Copies the operations into place with backups. A failed result has already
// been rolled back and has sent its terminal event ("FILE_CONFLICT" sends
// none). Every destination must lie inside `install_root`.
ApplyOutcome apply_install_operations(AppContext& app, const model::PluginCatalogEntry& entry,
                                      const std::vector<InstallOperation>& operations, bool overwrite,
                                      std::string_view target_label, const CancelFlag& cancel,
                                      const stdfs::path& install_root);

// What verification found, in operation order: the tracked paths (escaped) of
// destinations that are not there (links followed), and of those whose
// lookup failed, each as "<path> (<why>)": those may be there, so they are
// never called missing, but they are not confirmed either.
struct UnverifiedDestinations {
    std::vector<std::string> missing;
    std::vector<std::string> unreadable;
    bool empty() const { return missing.empty() && unreadable.empty(); }
};
UnverifiedDestinations collect_missing_destinations(const std::vector<InstallOperation>& operations);

// Undoes a run: created files and the folders the run made, then restores
// newest first (each backup renamed back where it can be, else copied), then
// one sync of each file system holding what the rollback removed or restored
// (none when it found nothing to undo); the backup folder and the journal go
// only when all of that worked. The problems met, in order; empty when the
// rollback completed.
std::vector<std::string> rollback_install_transaction(AppContext& app, const InstallRun& run);

// The folders whose file systems hold what the run placed: where it placed
// files, and above each folder it made.
std::vector<stdfs::path> changed_folders(const InstallRun& run);

std::string compose_rollback_message(std::string base, const std::vector<std::string>& problems);
// The problem when what a rollback restored and removed below `root` could
// not be made durable: its backups and journal stay.
std::string restores_not_durable(const stdfs::path& root, const AppError& error);

// With the flag set: rolls back and answers "CANCELED" (terminal event sent).
std::optional<model::InstallPluginResponse> rollback_if_canceled(AppContext& app, const model::PluginCatalogEntry& entry,
                                                                 const InstallRun& run, const CancelFlag& cancel,
                                                                 const std::string& base_message);

}  // namespace velkin::installs
