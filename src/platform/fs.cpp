// Lookups and walks: what is at a path, by the layer's one rule (only a path
// that is not there is missing), and the names below a folder, walked or
// listed.
#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>  // PATH_MAX

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkin::platform::fs {

using namespace detail;

namespace {

// The names of an open folder stream, in byte order, with their types.
Result<Names> read_stream(DIR* dir) {
    Names names;
    for (;;) {
        // `readdir` returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) return AppError::io_errno(errno);
            break;
        }
        const char* n = entry->d_name;
        // Skips "." and ".." by testing bytes, without building a string.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names.emplace_back(n, entry->d_type);
    }
    // `readdir` gives no particular order, so the names are sorted here and every walk and listing
    // sees the same order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The same for a folder descriptor, which stays open for the caller.
Result<Names> detail::read_names(int dir_fd) {
    // `fdopendir` takes over the descriptor it is given and `closedir` closes it, so a duplicate
    // is opened and the caller's `dir_fd` stays open. `F_DUPFD_CLOEXEC` keeps the duplicate out of
    // a child after exec.
    int dup = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return AppError::io_errno(errno);
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        // Saved first, because `close` may overwrite errno.
        int err = errno;
        ::close(dup);
        return AppError::io_errno(err);
    }
    ::rewinddir(dir);
    auto names = read_stream(dir);
    ::closedir(dir);
    return names;
}

namespace {

// Walks one open folder (taking ownership of `fd`); false when the visitor
// stopped the walk. `entry.relative` carries the path down and back up, so
// no entry copies its path.
bool walk_folder(int fd, WalkEntry& entry, int depth, const WalkOptions& options,
                 const std::function<bool(const WalkEntry&)>& visit) {
    // A folder that cannot be opened as a stream is skipped, and the walk goes on.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return true;
    }
    auto names = read_stream(dir);
    if (!names) {  // unreadable: skipped
        ::closedir(dir);
        return true;
    }
    const int dir_fd = ::dirfd(dir);
    std::string& relative = entry.relative;
    // The length of the path above this folder's entries. Each name is appended to it and then cut
    // back to this length.
    const std::size_t base = relative.size();
    bool go_on = true;
    for (const auto& [name, d_type] : names.value()) {
        entry.depth = depth;
        entry.size = 0;
        entry.type = type_of_dirent(d_type);
        // Stats only where `d_type` tells nothing or a file's size is wanted. A name that vanished
        // since the listing fails the stat and is skipped. `AT_SYMLINK_NOFOLLOW` makes a link show
        // as Link.
        if (d_type == DT_UNKNOWN || (options.sizes && d_type == DT_REG)) {
            struct stat st {};
            if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            entry.type = type_of_mode(st.st_mode);
            if (entry.type == EntryType::File && options.sizes) entry.size = static_cast<std::uint64_t>(st.st_size);
        }
        // At the root `relative` is empty, so the root's children get no leading "/": "a", then
        // "a/b" below it.
        if (base != 0) relative += '/';
        relative += name;
        const bool folder = entry.type == EntryType::Directory;
        // A folder that is not visited (`include_directories` false) is still entered below.
        if (!folder || options.include_directories) go_on = visit(entry);
        // With `max_depth` 1 only the root's children are visited. A folder at depth 1 is listed
        // by its parent but never opened.
        if (go_on && folder && depth < options.max_depth) {
            // `O_NOFOLLOW | O_DIRECTORY`: a name that is a link, or that was swapped for one after
            // the listing, fails to open and is not entered.
            int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) go_on = walk_folder(child, entry, depth + 1, options, visit);
        }
        // Restores the parent's path for the next sibling, also after a stop.
        relative.resize(base);
        if (!go_on) break;
    }
    ::closedir(dir);
    return go_on;
}

}  // namespace

Result<EntryType> look_up(const stdfs::path& path) {
    if (bad(path)) return EntryType::Missing;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // Only these two errors mean nothing is there. Any other error is returned, and
        // `entry_type` turns it into Unknown.
        if (errno == ENOENT || errno == ENOTDIR) return EntryType::Missing;
        return AppError::io_errno(errno);
    }
    return type_of_mode(st.st_mode);
}

EntryType entry_type(const stdfs::path& path) {
    auto type = look_up(path);
    return type ? type.value() : EntryType::Unknown;
}

// Unknown counts as present, since something may well be there.
bool exists(const stdfs::path& path) { return entry_type(path) != EntryType::Missing; }
bool is_file(const stdfs::path& path) { return entry_type(path) == EntryType::File; }
bool is_directory(const stdfs::path& path) { return entry_type(path) == EntryType::Directory; }

Result<EntryType> look_up_resolved(const stdfs::path& path) {
    if (bad(path)) return EntryType::Missing;
    struct stat st {};
    // `stat` follows links, so a dangling link gives ENOENT and is Missing.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return EntryType::Missing;
        return AppError::io_errno(errno);
    }
    return type_of_mode(st.st_mode);
}

EntryType resolved_type(const stdfs::path& path) {
    auto type = look_up_resolved(path);
    return type ? type.value() : EntryType::Unknown;
}

bool is_name_too_long(const AppError& error) { return error.os_error() == ENAMETOOLONG; }

// `>=` because `PATH_MAX` counts the terminating NUL.
bool longer_than_system_allows(const stdfs::path& path) { return path.native().size() >= PATH_MAX; }

namespace {
bool owned_by_me(const stdfs::path& path, EntryType type) {
    auto info = entry_info(path);
    // `entry_info` does not follow a link in the last component, so a link never matches Directory
    // or File here.
    return info && info->type == type && info->owner == static_cast<std::uint32_t>(::geteuid());
}
}  // namespace

bool is_own_directory(const stdfs::path& dir) { return owned_by_me(dir, EntryType::Directory); }
bool is_own_file(const stdfs::path& path) { return owned_by_me(path, EntryType::File); }

std::optional<std::uint64_t> file_system_id(const stdfs::path& path) {
    struct stat st {};
    if (bad(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

// ---- walking -------------------------------------------------------------------

Result<void> walk(const stdfs::path& root, const WalkOptions& options,
                  const std::function<bool(const WalkEntry&)>& visit) {
    if (bad(root)) return AppError::io_errno(ENOENT);
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return AppError::io_errno(errno);
    WalkEntry entry;
    entry.type = EntryType::Directory;
    // `walk_folder` owns `dir` from here on. Whether the visitor stopped early is ignored: once
    // the root opens, the walk succeeds.
    walk_folder(dir, entry, 1, options, visit);
    return {};
}

Result<std::vector<std::string>> list_directory(const stdfs::path& dir) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    // `read_names` reads through a duplicate, so this descriptor stays open until `Fd` closes it
    // on return.
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    auto names = read_names(fd.get());
    if (!names) return names.error();
    std::vector<std::string> out;
    out.reserve(names.value().size());
    // Keeps the sorted order and drops the types.
    for (auto& [name, type] : names.value()) out.push_back(std::move(name));
    return out;
}

}  // namespace velkin::platform::fs
