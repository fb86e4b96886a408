#pragma once
// Where install backups live, how a run's backup folder is named, and the
// one check before any backup folder is removed: it must lie inside
// install-backups/<plugin id> of our own application data folder, so a
// backupRoot read from a tampered state file never removes anything else.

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

// True when `backup_root` lies strictly inside plugin_backups_dir() and no
// link sits on the way there.
bool is_own_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root);

// Removes the folder with all it holds when is_own_backup_folder(); false
// when refused or when removing failed. The plugin's backups folder goes too
// when that leaves it empty.
bool remove_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root);
// Removes plugin_backups_dir() when it is empty.
void remove_plugin_backups_dir_if_empty(const AppContext& app, const std::string& plugin_id);

}  // namespace velkin::installs
