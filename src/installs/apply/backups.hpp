#pragma once
// Where install backups live, and the one check before any backup folder is
// removed: it must lie inside install-backups/<plugin id> of our own
// application data folder, so a backupRoot read from a tampered state file
// never removes anything else.

#include <filesystem>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "model/error.hpp"

namespace velkin::installs {

// <app data>/install-backups/<plugin id>; nullopt when the app data folder
// cannot be resolved or the id would leave install-backups.
std::optional<std::filesystem::path> plugin_backups_dir(const AppContext& app, const std::string& plugin_id);

// True when `backup_root` lies strictly inside plugin_backups_dir() and no
// link sits on the way there.
bool is_own_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root);

// Removes the folder with all it holds when is_own_backup_folder(); false
// when refused or when removing failed.
bool remove_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root);

}  // namespace velkin::installs
