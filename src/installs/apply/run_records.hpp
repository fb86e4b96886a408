#pragma once
// What one install run changed and the backup record it leaves behind, and
// the names of the backup and managed-tools folders in the application data
// folder (the journals' folder is named in journal.hpp).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

inline constexpr std::string_view kInstallBackupsFolder = "install-backups";
inline constexpr std::string_view kManagedToolsFolder = "managed-tools";

// One file an install run overwrote, and where its copy went.
struct InstallBackupEntry {
    std::filesystem::path destination;
    std::filesystem::path backupPath;
    std::string trackedPath;
};

// What one install run changed, in the order it changed it.
struct InstallTransaction {
    std::vector<std::string> installedFiles;
    std::vector<std::filesystem::path> createdPaths;
    std::vector<std::string> createdFiles;
    std::vector<InstallBackupEntry> backups;
    // Made when the run starts, before its first change, when it will overwrite a file.
    std::optional<std::filesystem::path> backupRoot;
};

// nullopt when the run made no backup folder; else the backup folder, the
// tracked paths of the overwritten files and the created files.
std::optional<model::InstallBackupRecord> build_install_backup_record(const InstallTransaction& transaction);

// The history action of an install over `previous`: none installs; one with
// missing files or the same version repairs; any other updates.
model::InstallHistoryAction choose_history_action(const std::optional<model::InstalledPluginRecord>& previous,
                                                  const std::string& version);

// The history entry of a change to `record`, stamped now: its id, version,
// managed flag, folder, backup folder and verification come from the record.
model::InstallHistoryEntry make_history_entry(const model::InstalledPluginRecord& record, std::string plugin_name,
                                              model::InstallHistoryAction action, std::string message,
                                              std::uint64_t file_count);

}  // namespace velkin::installs
