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
// Removes the workspace (or staging folder) at `path` unless a live run holds
// its lock. One without its lock file is removed only when `unmarked_too`: a
// journal of a dead run names it, or it is a staging folder, a name only this
// program makes.
bool remove_ended_workspace(const std::filesystem::path& path, bool unmarked_too);

}  // namespace velkin::installs
