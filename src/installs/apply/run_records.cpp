/*
 * Turns a finished install transaction into the data that gets saved for it: the backup part of
 * its plugin record, the kind of change, and a history entry. The record built from the
 * transaction feeds the entry, which also takes the chosen action and its message and file count
 * from the caller.
 */
#include "installs/apply/run_records.hpp"

#include "model/time.hpp"

namespace velkin::installs {

std::optional<model::InstallBackupRecord> build_install_backup_record(const InstallTransaction& transaction) {
    // A run without a backup folder gets no backup part at all.
    if (!transaction.backupRoot) return std::nullopt;
    model::InstallBackupRecord record;
    // Its bytes: a run whose backup folder is not UTF-8 never starts.
    record.backupRoot = transaction.backupRoot->native();
    record.overwrittenFiles.reserve(transaction.backups.size());
    // Only the tracked paths are kept, one for each backup entry and in that order.
    for (const auto& entry : transaction.backups) record.overwrittenFiles.push_back(entry.trackedPath);
    record.createdFiles = transaction.createdFiles;
    return record;
}

model::InstallHistoryAction choose_history_action(const std::optional<model::InstalledPluginRecord>& previous,
                                                  const std::string& version) {
    using A = model::InstallHistoryAction;
    if (!previous) return A::Install;
    // A plugin whose files went missing counts as a repair whatever the version. Otherwise, with
    // 1.2 installed, asking for 1.2 is a repair and 1.3 an update.
    if (previous->status == model::InstalledPluginStatus::MissingFiles) return A::Repair;
    if (previous->installedVersion == version) return A::Repair;
    return A::Update;
}

model::InstallHistoryEntry make_history_entry(const model::InstalledPluginRecord& record, std::string plugin_name,
                                              model::InstallHistoryAction action, std::string message,
                                              std::uint64_t file_count) {
    model::InstallHistoryEntry h;
    h.pluginId = record.pluginId;
    h.pluginName = std::move(plugin_name);
    h.version = record.installedVersion;
    h.action = action;
    h.managed = record.managed;
    h.installLocation = record.installLocation;
    h.message = std::move(message);
    // The time is taken when the entry is made, not from the record.
    h.timestamp = model::now_rfc3339();
    h.fileCount = file_count;
    if (record.backup) h.backupRoot = record.backup->backupRoot;
    h.verificationStatus = record.verificationStatus;
    return h;
}

}  // namespace velkin::installs
