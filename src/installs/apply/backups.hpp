#pragma once
// Where install backups live, how a run's backup folder is named, and the
// one rule for them that install, rollback, recovery and uninstall share:
// the application data folder may be reached through links (the user's own
// arrangement, such as a data folder moved to another disk), but below it
// install-backups, install-backups/<plugin id> and each backup folder are
// real folders of this user. So a backupRoot read from a tampered state
// file never removes anything else, nothing is written through a link
// planted there, and every backup a run writes is one recovery accepts.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/app.hpp"
#include "model/error.hpp"

namespace velkin::installs {

// <app data>/install-backups/<plugin id>; nullopt when the app data folder
// cannot be resolved or the id would leave install-backups.
std::optional<std::filesystem::path> plugin_backups_dir(const AppContext& app, const std::string& plugin_id);

// A run's backup folder in plugin_backups_dir(): `<stamp>`, else `<stamp>-1`,
// `-2`, ... the first name not taken; past `-999` it looks no further.
class BackupFolderNames {
public:
    BackupFolderNames(std::filesystem::path base, std::string stamp)
        : base_(std::move(base)), stamp_(std::move(stamp)) {}
    // The first free name from the current suffix up to `-999`; when all of
    // those are taken, `<stamp>-1000` unchecked (making it then fails if it
    // is taken too).
    std::filesystem::path next_free();
    // Passes over the current name (another run took it); false once none are left.
    bool skip() { return ++suffix_ < kMaxSuffix; }

private:
    static constexpr int kMaxSuffix = 1000;
    std::filesystem::path name(int suffix) const;
    std::filesystem::path base_;
    std::string stamp_;
    int suffix_ = 0;
};

// Makes plugin_backups_dir() and the folders above it, before a run writes
// its first backup. Refused, with the path named, when install-backups or
// the plugin's folder in it is a link, not a folder, or another user's:
// nothing is made or written through it.
Result<std::filesystem::path> make_plugin_backups_dir(const AppContext& app, const std::string& plugin_id);

// True when `backup_root` lies strictly inside plugin_backups_dir() and each
// folder from install-backups down to it that is there is a real folder of
// this user (not a link, nor another user's).
bool is_own_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root);

// Removes the folder with all it holds when is_own_backup_folder(); false
// when refused or when removing failed. The plugin's backups folder goes too
// when that leaves it empty.
bool remove_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root);
// Removes plugin_backups_dir() when it is an empty folder of this user's.
void remove_plugin_backups_dir_if_empty(const AppContext& app, const std::string& plugin_id);

}  // namespace velkin::installs
