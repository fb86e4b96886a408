/*
 * Works out, makes, checks and removes the folders that hold install backups under the application
 * data folder, and names each run's backup folder. plugin_backups_dir() is the one place the path
 * is built and the plugin id is bounded. make_plugin_backups_dir() makes install-backups and then
 * the plugin's folder, and is_own_backup_folder() walks up from a backup folder to
 * install-backups; both refuse any level that not_own_folder() gives a reason against.
 * remove_backup_folder() removes nothing that is_own_backup_folder() refuses.
 */
#include "installs/apply/backups.hpp"

#include "installs/apply/run_records.hpp"
#include "installs/apply/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

std::optional<std::filesystem::path> plugin_backups_dir(const AppContext& app, const std::string& plugin_id) {
    auto data = platform::app_data_dir(app.info.identifier);
    if (!data) return std::nullopt;
    const auto base = data.value() / installs::kInstallBackupsFolder;
    auto dir = fs::normal_path(base / plugin_id);
    // The id must name one folder right below install-backups: an empty id gives the base itself,
    // and "a/b" gives a parent of base/a, so both are refused.
    if (plugin_id.empty() || !fs::is_strictly_inside(dir, base) || dir.parent_path() != fs::normal_path(base))
        return std::nullopt;
    return dir;
}

std::filesystem::path BackupFolderNames::name(int suffix) const {
    // Suffix 0 is the bare stamp; suffix 3 gives "<stamp>-3".
    return base_ / (suffix == 0 ? stamp_ : stamp_ + "-" + std::to_string(suffix));
}

std::filesystem::path BackupFolderNames::next_free() {
    // suffix_ is kept between calls, so the next call starts from the name last returned unless
    // skip() has moved past it.
    for (; suffix_ < kMaxSuffix; ++suffix_)
        if (auto dir = name(suffix_); !fs::exists(dir)) return dir;
    // The loop ran out, so suffix_ is 1000 here.
    return name(suffix_);
}

namespace {

// Why `dir` cannot hold the program's backups; nullopt for a real folder of
// this user, or for nothing there yet.
std::optional<std::string> not_own_folder(const std::filesystem::path& dir) {
    auto type = fs::look_up(dir);
    // A failed look-up is a reason to refuse, never a pass.
    if (!type) return "could not be checked (" + type.error().detail() + ")";
    switch (type.value()) {
        case fs::EntryType::Missing: return std::nullopt;
        case fs::EntryType::Directory:
            if (fs::is_own_directory(dir)) return std::nullopt;
            return "is another user's folder";
        case fs::EntryType::Link: return "is a link";
        default: return "is not a folder";
    }
}

}  // namespace

Result<std::filesystem::path> make_plugin_backups_dir(const AppContext& app, const std::string& plugin_id) {
    auto dir = plugin_backups_dir(app, plugin_id);
    auto data = platform::app_data_dir(app.info.identifier);
    if (!dir || !data) return AppError::path_resolution();
    // Links up to the data folder are followed: the user put them there.
    if (auto made = file_ops().create_directories(data.value()); !made)
        return platform::folder_not_made_error(data.value(), made.error());
    // install-backups comes first, then the plugin's folder, so the upper level is checked before
    // anything is made inside it.
    for (const auto& folder : {dir->parent_path(), *dir}) {
        // A link, file or foreign folder here is refused before anything is made below it.
        auto made = fs::make_directory(folder, /*existing_ok=*/true);
        // This check runs whether or not making succeeded, and a reason found here is reported
        // ahead of the make error.
        const auto problem = not_own_folder(folder);
        if (problem)
            return AppError::message(platform::shown_path(folder) + " " + *problem +
                                     "; Velkin keeps backups only in a real folder of its own there");
        if (!made) return platform::folder_not_made_error(folder, made.error());
    }
    return *dir;
}

bool is_own_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root) {
    auto base = plugin_backups_dir(app, plugin_id);
    if (!base || !backup_root.is_absolute()) return false;
    const auto root = fs::normal_path(backup_root);
    if (!fs::is_strictly_inside(root, *base)) return false;
    // install-backups, the plugin's folder and each folder down to the backup folder itself.
    for (auto dir = root;; dir = dir.parent_path()) {
        if (not_own_folder(dir)) return false;
        if (dir == base->parent_path()) return true;
    }
}

bool remove_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root) {
    if (!is_own_backup_folder(app, plugin_id, backup_root)) return false;
    if (!file_ops().remove_tree(backup_root)) return false;
    // Its outcome does not change the result, because the backup folder is already gone.
    remove_plugin_backups_dir_if_empty(app, plugin_id);
    return true;
}

void remove_plugin_backups_dir_if_empty(const AppContext& app, const std::string& plugin_id) {
    // rmdir alone: it never takes anything with it.
    if (auto dir = plugin_backups_dir(app, plugin_id); dir && fs::is_own_directory(*dir))
        (void)file_ops().remove_empty_directory(*dir);
}

}  // namespace velkin::installs
