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
    if (plugin_id.empty() || !fs::is_strictly_inside(dir, base) || dir.parent_path() != fs::normal_path(base))
        return std::nullopt;
    return dir;
}

std::filesystem::path BackupFolderNames::name(int suffix) const {
    return base_ / (suffix == 0 ? stamp_ : stamp_ + "-" + std::to_string(suffix));
}

std::filesystem::path BackupFolderNames::next_free() {
    for (; suffix_ < kMaxSuffix; ++suffix_)
        if (auto dir = name(suffix_); !fs::exists(dir)) return dir;
    return name(suffix_);
}

bool is_own_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root) {
    auto base = plugin_backups_dir(app, plugin_id);
    if (!base || !backup_root.is_absolute()) return false;
    if (!fs::is_strictly_inside(backup_root, *base)) return false;
    auto data = platform::app_data_dir(app.info.identifier);
    return data && !fs::has_link_between(data.value(), backup_root) &&
           fs::entry_type(data.value()) != fs::EntryType::Link;
}

bool remove_backup_folder(const AppContext& app, const std::string& plugin_id,
                          const std::filesystem::path& backup_root) {
    if (!is_own_backup_folder(app, plugin_id, backup_root)) return false;
    if (!file_ops().remove_tree(backup_root)) return false;
    remove_plugin_backups_dir_if_empty(app, plugin_id);
    return true;
}

void remove_plugin_backups_dir_if_empty(const AppContext& app, const std::string& plugin_id) {
    // rmdir alone: it never takes anything with it.
    if (auto dir = plugin_backups_dir(app, plugin_id)) (void)file_ops().remove_empty_directory(*dir);
}

}  // namespace velkin::installs
