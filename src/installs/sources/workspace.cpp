#include "installs/sources/workspace.hpp"

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "installs/apply/journal.hpp"
#include "installs/sources/file_names.hpp"
#include "platform/folders.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {
thread_local std::filesystem::path t_current;
constexpr std::string_view kPrefix = "velkin-";
// A workspace being made: named apart until its lock file is locked.
constexpr std::string_view kStagingPrefix = ".velkin-new-";
// Held by the run while its workspace lives.
constexpr std::string_view kLockFile = ".velkin-workspace.lock";

// Removes a workspace folder of this user's that its run no longer needs:
// what it holds first, then, under its staging name, the lock file, then
// the folder. Cut anywhere, it leaves a workspace that still holds its lock
// file or a staging folder holding that file alone or nothing, which the
// next recovery removes. Each step is the test kill point
// "workspace-removal-<n>", counted from 1.
bool remove_workspace_folder(const std::filesystem::path& dir) {
    int step = 0;
    const auto next = [&step] { test_kill_point("workspace-removal-" + std::to_string(++step)); };
    if (!fs::remove_contents_except(dir, kLockFile, next)) return false;
    next();
    std::filesystem::path left = dir;
    const std::string name = dir.filename().native();
    if (name.starts_with(kPrefix)) {
        const auto staging = dir.parent_path() / (std::string(kStagingPrefix) + name.substr(kPrefix.size()));
        // Never over a folder already there: then the lock file goes in place.
        if (fs::rename_to_new_name(dir, staging)) left = staging;
    }
    next();
    if (!fs::remove_file(left / std::string(kLockFile))) return false;
    next();
    return fs::remove_empty_directory(left) || errno == ENOENT;
}

}  // namespace

std::optional<std::filesystem::path> InstallWorkspace::current() {
    if (t_current.empty()) return std::nullopt;
    return t_current;
}

Result<InstallWorkspace> InstallWorkspace::create(std::string_view plugin_id) {
    // The id comes from the catalogue; keep it to one plain name component.
    const std::string tail = safe_file_name(plugin_id, "plugin") + "-";
    const auto temp = platform::temp_dir();
    for (int attempt = 0;; ++attempt) {
        // Made under a staging name only this program uses, and renamed to its
        // workspace name once its lock file is locked: a kill at any point
        // leaves a staging folder (a recovery removes it unless its lock is
        // held) or a locked workspace, and no empty folder of a workspace's
        // name, which another program's could be, is ever ours to remove.
        auto made = fs::make_unique_directory(temp / (std::string(kStagingPrefix) + tail));
        if (!made)
            return AppError::message("could not create a folder in \"" + platform::shown_path(temp) +
                                     "\": " + made.error().detail());
        const auto marker = made.value() / std::string(kLockFile);
        if (auto opened = fs::FileLock::open(marker); !opened) {
            if (opened.error().os_error() == ENOENT && attempt < 8) continue;
            return platform::file_not_written_error(marker, opened.error());
        }
        auto lock = fs::FileLock::try_existing(marker);
        if (lock && !*lock && attempt < 8) continue;
        std::optional<fs::FileLock> held;
        if (lock && *lock) held = std::move(*lock.value());
        // The same random part under the workspace name; never over a folder
        // already there.
        const std::string staged = made.value().filename().native();
        const auto path = temp / (std::string(kPrefix) + staged.substr(kStagingPrefix.size()));
        if (auto moved = fs::rename_to_new_name(made.value(), path); !moved) {
            (void)fs::remove_tree(made.value());
            const int error = moved.error().os_error();
            if ((error == EEXIST || error == ENOTEMPTY || error == ENOENT) && attempt < 8) continue;
            return platform::folder_not_made_error(path, moved.error());
        }
        t_current = path;
        return InstallWorkspace(path, std::move(held));
    }
}

InstallWorkspace::InstallWorkspace(InstallWorkspace&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
    other.path_.clear();
}

InstallWorkspace::~InstallWorkspace() {
    if (path_.empty()) return;
    if (t_current == path_) t_current.clear();
    remove_run_workspace(path_);
}

void remove_run_workspace(const std::filesystem::path& path) {
    // Gone already (the journal's end removed it), or not the folder this run made.
    if (fs::is_own_directory(path)) (void)remove_workspace_folder(path);
}

bool is_workspace_name(std::string_view name) {
    constexpr std::size_t kRandom = 6;
    if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + 2 + kRandom) return false;
    if (name[name.size() - kRandom - 1] != '-') return false;
    for (char c : name.substr(name.size() - kRandom))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_staging_workspace_name(std::string_view name) {
    return name.starts_with(kStagingPrefix) &&
           is_workspace_name(std::string(kPrefix) + std::string(name.substr(kStagingPrefix.size())));
}

bool is_workspace_path(const std::filesystem::path& path) {
    const auto p = fs::normal_path(path);
    return path.is_absolute() && p.parent_path() == fs::normal_path(platform::temp_dir()) &&
           is_workspace_name(p.filename().native());
}

LeftOver remove_ended_workspace(const std::filesystem::path& path, bool named_by_journal) {
    if (!fs::is_own_directory(path)) return LeftOver::NotOurs;
    const auto marker = path / std::string(kLockFile);
    std::optional<fs::FileLock> lock;
    if (fs::is_own_file(marker)) {
        auto taken = fs::FileLock::try_existing(marker);
        if (!taken || !*taken) return LeftOver::InUse;
        lock = std::move(*taken.value());
    } else if (!named_by_journal) {
        return LeftOver::NotOurs;  // no lock file of ours: not known to be ours
    }
    return remove_workspace_folder(path) ? LeftOver::Removed : LeftOver::InUse;
}

LeftOver remove_dead_staging_folder(const std::filesystem::path& path) {
    if (!fs::is_own_directory(path)) return LeftOver::NotOurs;
    auto names = fs::list_directory(path);
    if (!names) return LeftOver::InUse;
    // A maker that finds its folder gone makes another.
    if (names.value().empty()) return fs::remove_empty_directory(path) ? LeftOver::Removed : LeftOver::InUse;
    // The program puts its lock file there and nothing else.
    const auto marker = path / std::string(kLockFile);
    if (names.value() != std::vector<std::string>{std::string(kLockFile)} || !fs::is_own_file(marker))
        return LeftOver::NotOurs;
    auto taken = fs::FileLock::try_existing(marker);
    if (!taken || !*taken) return LeftOver::InUse;
    if (!fs::remove_file(marker)) return LeftOver::InUse;
    // Whatever came meanwhile stays, and so does the folder.
    return fs::remove_empty_directory(path) ? LeftOver::Removed : LeftOver::InUse;
}

}  // namespace velkin::installs
