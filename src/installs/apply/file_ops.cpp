#include "installs/apply/file_ops.hpp"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include <unistd.h>  // getpid

#include "state/store.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

InstallFileOps g_default_ops;
InstallFileOps* g_ops = &g_default_ops;

// Copies a regular file to a fresh file at `to` with the source's own mode
// bits and times. Backups and restores use it: they must give back the file
// as it was, set-id bits included, which the platform copy drops on purpose.
Result<void> copy_regular(const stdfs::path& from, const stdfs::path& to) {
    auto in = fs::InputFile::open(from);
    if (!in) return in.error();
    auto info = in.value().info();
    if (!info) return info.error();
    if (info.value().type != fs::EntryType::File)
        return AppError::io_errno(info.value().type == fs::EntryType::Directory ? EISDIR : EINVAL);
    // Whatever is at `to` goes first (unlink refuses a folder), so the new
    // file is never one reached through a link or hard-linked elsewhere.
    if (auto cleared = fs::remove_file(to); !cleared) return cleared;
    auto out = fs::OutputFile::create(to, fs::OutputFile::Create::Exclusive, 0600);
    if (!out) return out.error();
    if (auto copied = out.value().copy_from(in.value()); !copied) return copied;
    if (auto set = out.value().set_mode(info.value().permissions); !set) return set;
    (void)out.value().set_times(info.value().accessed, info.value().modified);
    return out.value().close();
}

}  // namespace

Result<void> InstallFileOps::create_directories(const stdfs::path& dir) {
    return fs::create_directories(dir);
}

Result<void> InstallFileOps::create_directory(const stdfs::path& dir) { return fs::make_directory(dir); }

Result<void> InstallFileOps::copy_file(const stdfs::path& from, const stdfs::path& to, fs::FilePlacer& placer) {
    // Placed files stay writable for their owner; nothing is asked of them
    // once placed.
    return placer.copy_file(from, to, 0200);
}

Result<void> InstallFileOps::copy_entry(const stdfs::path& from, const stdfs::path& to) {
    // Anything but a link is opened as a file, which gives the same error a
    // missing entry would.
    if (fs::entry_type(from) == fs::EntryType::Link) return fs::copy_link(from, to);
    return copy_regular(from, to);
}

Result<void> InstallFileOps::backup_entry(const stdfs::path& from, const stdfs::path& to) {
    auto linked = fs::hard_link(from, to);
    if (!linked && linked.error().os_error() == EEXIST) {
        // Something left at the backup's place goes first.
        if (auto cleared = fs::remove_file(to); !cleared) return cleared;
        linked = fs::hard_link(from, to);
    }
    if (linked) return {};
    // A copy is made beside and renamed into place: a backup that exists is
    // whole, so a start after a crash may restore from it.
    const stdfs::path partial = to.parent_path() / fs::temporary_name(to.filename().native(), ::getpid(), 0);
    if (auto copied = InstallFileOps::copy_entry(from, partial); !copied) {
        (void)fs::remove_file(partial);
        return copied;
    }
    return fs::rename_file(partial, to);
}

Result<void> InstallFileOps::restore_entry(const stdfs::path& backup, const stdfs::path& to) {
    auto type = fs::look_up(backup);
    if (!type) return type.error();
    switch (type.value()) {
        case fs::EntryType::File: case fs::EntryType::Link: break;
        case fs::EntryType::Missing: return AppError::io_errno(ENOENT);
        case fs::EntryType::Directory: return AppError::io_errno(EISDIR);
        default: return AppError::io_errno(EINVAL);
    }
    if (auto renamed = fs::rename_file(backup, to); renamed) return renamed;
    // Another file system: the copy is made durable by the caller's sync.
    return InstallFileOps::copy_entry(backup, to);
}

Result<void> InstallFileOps::sync_file_system(const stdfs::path& path) { return fs::sync_file_system(path); }

std::optional<std::uint64_t> InstallFileOps::file_system_of(const stdfs::path& dir) { return fs::file_system_id(dir); }

Result<void> InstallFileOps::remove_file(const stdfs::path& path) { return fs::remove_file(path); }

Result<void> InstallFileOps::remove_tree(const stdfs::path& path) { return fs::remove_tree(path); }

bool InstallFileOps::remove_empty_directory(const stdfs::path& dir) { return fs::remove_empty_directory(dir); }

Result<void> InstallFileOps::remove_file_at(fs::FolderRemover& at, const stdfs::path& path) {
    return at.remove_file(path);
}

Result<void> InstallFileOps::remove_tree_at(fs::FolderRemover& at, const stdfs::path& path) {
    return at.remove_tree(path);
}

bool InstallFileOps::remove_empty_directory_at(fs::FolderRemover& at, const stdfs::path& dir) {
    return at.remove_empty_directory(dir);
}

Result<bool> InstallFileOps::directory_is_empty_at(fs::FolderRemover& at, const stdfs::path& dir) {
    return at.directory_is_empty(dir);
}

Result<void> InstallFileOps::update_state(AppContext& app,
                                          const std::function<Result<void>(model::PersistedState&)>& change) {
    return state::update_persisted_state(app, [&](model::PersistedState& s) { return change(s); });
}

InstallFileOps& file_ops() { return *g_ops; }

Result<void> sync_file_systems_of(const std::vector<stdfs::path>& folders) {
    std::unordered_set<std::string> asked;
    std::vector<std::uint64_t> synced;
    for (const auto& folder : folders) {
        // A folder asked before was settled then, and so is all above it.
        for (stdfs::path dir = folder; !dir.empty() && asked.insert(dir.native()).second; dir = dir.parent_path()) {
            if (auto id = file_ops().file_system_of(dir)) {
                if (std::find(synced.begin(), synced.end(), *id) != synced.end()) break;
                synced.push_back(*id);
                if (auto flushed = file_ops().sync_file_system(dir); !flushed) return flushed;
                break;
            }
            if (dir == dir.root_path()) break;
        }
    }
    return {};
}

ScopedFileOps::ScopedFileOps(InstallFileOps& ops) : previous_(g_ops) { g_ops = &ops; }
ScopedFileOps::~ScopedFileOps() { g_ops = previous_; }

}  // namespace velkin::installs
