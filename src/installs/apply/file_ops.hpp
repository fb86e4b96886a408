#pragma once
// The file operations an install run and an uninstall make, behind one
// interface so tests can make any one of them fail (the n-th copy, a folder,
// a backup copy, the state save) and prove that a failure leaves OBS
// Studio's folders as they were.
//
// The real operations never follow a link: a package file that is a link is
// refused, a link at a destination is replaced (never written through), and
// a backup of a link is a link.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/app.hpp"
#include "model/error.hpp"
#include "model/records.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

class InstallFileOps {
public:
    virtual ~InstallFileOps() = default;

    // Creates a folder and its missing parents.
    virtual Result<void> create_directories(const stdfs::path& dir);
    // Creates one folder whose parent exists; fails with EEXIST when taken.
    virtual Result<void> create_directory(const stdfs::path& dir);
    // Copies a package file into place. The source must be a regular file
    // (not a link); the destination is replaced, never written through. The
    // copy gets the source's permission bits plus owner write, without
    // set-uid, set-gid or sticky bits.
    // The run's placer keeps the folders open between copies.
    virtual Result<void> copy_file(const stdfs::path& from, const stdfs::path& to, platform::fs::FilePlacer& placer);
    // Copies a file as it is, or a link as a link (restores).
    virtual Result<void> copy_entry(const stdfs::path& from, const stdfs::path& to);
    // Keeps what is at `from` at `to` before `from` is replaced: a hard link
    // where the file system allows (placing never writes into an existing
    // file, so the old content stays untouched), else copy_entry() to a
    // file beside, renamed to `to` once whole.
    virtual Result<void> backup_entry(const stdfs::path& from, const stdfs::path& to);
    // Puts a backup back at `to`: renamed where it can be (backups are made
    // durable before anything is replaced, and a hard-linked backup is the
    // original itself), else copied as copy_entry() does. Only a file or a
    // link is restored; a folder is refused (EISDIR).
    virtual Result<void> restore_entry(const stdfs::path& backup, const stdfs::path& to);
    // Flushes the file system holding `path` (syncfs), before anything that
    // could redo the changes made there goes.
    virtual Result<void> sync_file_system(const stdfs::path& path);
    // Which file system holds `dir` (platform::fs::file_system_id); nullopt
    // when nothing is there.
    virtual std::optional<std::uint64_t> file_system_of(const stdfs::path& dir);
    // Removes a file or link (the link itself).
    virtual Result<void> remove_file(const stdfs::path& path);
    // Removes a folder and all it holds, never following links; a link is
    // removed as a link. A missing path is not an error.
    virtual Result<void> remove_tree(const stdfs::path& path);
    // Removes an empty real folder; false (errno says why) when it is not
    // one or cannot go.
    virtual bool remove_empty_directory(const stdfs::path& dir);
    // The uninstall's removals: the same, below the root of `at`, through
    // handles of the folders on the way (platform::fs::FolderRemover), so a
    // folder swapped for a link after the checks is never passed through.
    virtual Result<void> remove_file_at(platform::fs::FolderRemover& at, const stdfs::path& path);
    virtual Result<void> remove_tree_at(platform::fs::FolderRemover& at, const stdfs::path& path);
    virtual bool remove_empty_directory_at(platform::fs::FolderRemover& at, const stdfs::path& dir);
    // Whether a real folder holds nothing (FolderRemover::directory_is_empty).
    virtual Result<bool> directory_is_empty_at(platform::fs::FolderRemover& at, const stdfs::path& dir);
    // Load, change, save of the state file under the state lock.
    virtual Result<void> update_state(AppContext& app,
                                      const std::function<Result<void>(model::PersistedState&)>& change);
};

// The operations in use; tests swap in their own with ScopedFileOps.
InstallFileOps& file_ops();

// Flushes every file system that holds one of `folders`, one
// sync_file_system() each, in the order first met: a file system mounted
// below an install folder holds the files placed there. For a folder that
// is gone, the nearest one above it that is there holds its removal.
Result<void> sync_file_systems_of(const std::vector<stdfs::path>& folders);

class ScopedFileOps {
public:
    explicit ScopedFileOps(InstallFileOps& ops);
    ~ScopedFileOps();
    ScopedFileOps(const ScopedFileOps&) = delete;
    ScopedFileOps& operator=(const ScopedFileOps&) = delete;

private:
    InstallFileOps* previous_;
};

}  // namespace velkin::installs
