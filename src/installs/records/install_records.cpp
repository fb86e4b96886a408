/*
 * Turns an install transaction into the backup record kept with it: the backup folder's display
 * path, each overwritten file's tracked path and the created files; nothing when there is no
 * backup folder.
 */
#include "installs/records/install_records.hpp"

#include "platform/folders.hpp"

namespace velkin::installs {

std::optional<model::InstallBackupRecord> build_install_backup_record(const InstallTransaction& transaction) {
    if (!transaction.backupRoot) return std::nullopt;
    model::InstallBackupRecord record;
    record.backupRoot = platform::display_path(*transaction.backupRoot);
    record.overwrittenFiles.reserve(transaction.backups.size());
    for (const auto& entry : transaction.backups) record.overwrittenFiles.push_back(entry.trackedPath);
    record.createdFiles = transaction.createdFiles;
    return record;
}

}  // namespace velkin::installs
