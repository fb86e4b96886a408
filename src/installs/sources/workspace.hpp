#pragma once
// The install workspace: a fresh private folder in the temporary folder for
// one run ("velkin-<id>-" and six random characters, mode 0700), removed with
// everything in it when the run ends, whatever the outcome. The run holds a
// lock on a file in it while it lives, so the workspace of a run that was
// killed is told from a live one's (in any process) by that lock alone.

#include <filesystem>
#include <optional>
#include <string_view>

#include "model/error.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

class InstallWorkspace {
public:
    // Creates the folder (never reuses one); an I/O error when it cannot.
    static Result<InstallWorkspace> create(std::string_view plugin_id);

    InstallWorkspace(InstallWorkspace&& other) noexcept;
    InstallWorkspace& operator=(InstallWorkspace&&) = delete;
    InstallWorkspace(const InstallWorkspace&) = delete;
    ~InstallWorkspace();

    const std::filesystem::path& path() const { return path_; }
    // The workspace of the run on this thread (each run makes one and runs on
    // one worker thread), so its journal can name it; nullopt outside a run.
    static std::optional<std::filesystem::path> current();

private:
    InstallWorkspace(std::filesystem::path p, std::optional<platform::fs::FileLock> lock)
        : path_(std::move(p)), lock_(std::move(lock)) {}
    std::filesystem::path path_;
    std::optional<platform::fs::FileLock> lock_;
};

// The name is a workspace's: "velkin-", an id, "-" and six characters.
bool is_workspace_name(std::string_view name);
// The name of a workspace being made: ".velkin-new-", an id, "-" and six characters.
bool is_staging_workspace_name(std::string_view name);
// A workspace folder of ours: a workspace name directly in the temporary folder.
bool is_workspace_path(const std::filesystem::path& path);

// Removes the workspace of a run that ends, whose lock the run holds (as
// the InstallWorkspace does when it goes): what it holds, then its lock
// file, then the folder, so a kill at any point leaves what the next
// recovery removes. Nothing when `path` is not a real folder of this user's.
void remove_run_workspace(const std::filesystem::path& path);

// What a recovery did with a folder of a workspace's name.
enum class LeftOver {
    Removed,
    InUse,    // a live run holds it (or it changed meanwhile): left for now
    NotOurs,  // not known to be the program's: left alone
};
// A workspace ("velkin-...") of a run that ended: removed as
// remove_run_workspace() does once its lock file (a regular file of this
// user's) can be locked. Without that lock file it is removed only when
// `named_by_journal`: a dead run's journal names it.
LeftOver remove_ended_workspace(const std::filesystem::path& path, bool named_by_journal);
// A staging folder (".velkin-new-...") of a run killed while making its
// workspace: its lock file (a regular file of this user's, not held) goes,
// then the folder. Removed only when that leaves it empty; one that holds
// anything else, whose lock file is anything else, or that is not this
// user's is another program's: left alone.
LeftOver remove_dead_staging_folder(const std::filesystem::path& path);

}  // namespace velkin::installs
