/*
 * Helpers for install records: locating the OBS scripts folder for a layout, and turning an
 * install transaction's backups into a record.
 */
#include "commands/install_records.hpp"

#include "platform/folders.hpp"

namespace velkin::commands {

Result<std::filesystem::path> resolve_obs_scripts_dir(const std::filesystem::path& obs_root,
                                                      std::string_view layout_kind) {
    // Portable layouts keep scripts under the OBS root. Every other layout uses the roaming data
    // folder.
    if (layout_kind == "windows-portable") return obs_root / "data" / "obs-studio" / "scripts";
    auto roaming = platform::roaming_data_dir();
    if (!roaming) return AppError::message("Could not resolve the system config directory.");
    return roaming.value() / "obs-studio" / "scripts";
}

std::optional<model::InstallBackupRecord> build_install_backup_record(const InstallTransaction& transaction) {
    // No backup root means no record at all.
    if (!transaction.backupRoot) return std::nullopt;
    model::InstallBackupRecord record;
    record.backupRoot = platform::display_path(*transaction.backupRoot);
    record.overwrittenFiles.reserve(transaction.backups.size());
    // Only each backup's tracked path is kept.
    for (const auto& entry : transaction.backups) record.overwrittenFiles.push_back(entry.trackedPath);
    record.createdFiles = transaction.createdFiles;
    return record;
}

}  // namespace velkin::commands
