// Removals that never follow a link: a path, a whole tree, a folder's
// contents; and many entries below one folder through handles of their
// folders, as rm -r does: each entry costs one unlinkat relative to its
// folder, not a lookup of its whole path, and no link on the way is ever
// passed.
#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

namespace velkin::platform::fs {

using namespace detail;

namespace {

// Enough to name a folder for *at calls; nothing is read through it, so a
// folder we may enter but not list still serves.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool dot_name(std::string_view name) { return name.empty() || name == "." || name == ".."; }

// Nothing at a path: a folder on the way is missing or not a folder.
bool nothing_there(const AppError& error) { return error.os_error() == ENOENT || error.os_error() == ENOTDIR; }

// Whether the open folder `fd` holds nothing; reading stops at the first entry.
Result<bool> folder_is_empty(Fd fd) {
    DIR* stream = ::fdopendir(fd.get());
    if (!stream) return AppError::io_errno(errno);
    fd.release();
    bool empty = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            empty = errno == 0;
            break;
        }
        if (!dot_name(entry->d_name)) {
            empty = false;
            break;
        }
    }
    ::closedir(stream);
    return empty;
}

}  // namespace

FolderRemover::FolderRemover(stdfs::path root) : root_(std::move(root)), prefix_(root_.native()) {
    if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
}

FolderRemover::~FolderRemover() { close_below(0); }

void FolderRemover::close_below(std::size_t depth) {
    if (folders_.size() <= depth) return;
    while (folders_.size() > depth) {
        ::close(folders_.back());
        folders_.pop_back();
    }
    names_.resize(depth == 0 ? 0 : depth - 1);
    held_.clear();
    for (const auto& n : names_) held_ += (held_.empty() ? "" : "/") + n;
}

Result<FolderRemover::Entry> FolderRemover::entry(const stdfs::path& path) {
    const std::string& text = path.native();
    if (bad(path) || text.size() <= prefix_.size() || text.compare(0, prefix_.size(), prefix_) != 0)
        return AppError::io_errno(EINVAL);
    const std::string_view relative = std::string_view(text).substr(prefix_.size());
    const auto slash = relative.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const char* name = text.c_str() + prefix_.size() + (slash == std::string_view::npos ? 0 : slash + 1);
    if (dot_name(name)) return AppError::io_errno(EINVAL);
    if (!folders_.empty() && dir == held_) return Entry{folders_.back(), name};

    if (folders_.empty()) {
        if (bad(root_)) return AppError::io_errno(ENOENT);
        const int fd = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return AppError::io_errno(errno);
        folders_.push_back(fd);
    }
    // The held folders that lie on the way are kept; the rest are opened,
    // each from the one above it.
    std::size_t depth = 0, pos = 0;
    while (pos < dir.size()) {
        auto end = dir.find('/', pos);
        if (end == std::string_view::npos) end = dir.size();
        const std::string_view part = dir.substr(pos, end - pos);
        if (dot_name(part)) return AppError::io_errno(EINVAL);
        if (depth < names_.size() && names_[depth] != part) close_below(depth + 1);
        if (depth == names_.size()) {
            const std::string child(part);
            const int fd = ::openat(folders_.back(), child.c_str(), kFolderFlags);
            if (fd < 0) {
                int err = errno;
                // O_NOFOLLOW with O_DIRECTORY says ENOTDIR for a link too;
                // a link is told apart, as it is refused rather than missing.
                struct stat st {};
                if (err == ENOTDIR && ::fstatat(folders_.back(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode))
                    err = ELOOP;
                return AppError::io_errno(err);
            }
            folders_.push_back(fd);
            names_.push_back(child);
            held_ += (held_.empty() ? "" : "/") + child;
        }
        ++depth;
        pos = end + 1;
    }
    close_below(depth + 1);
    return Entry{folders_.back(), name};
}

Result<void> FolderRemover::remove_file(const stdfs::path& path) {
    auto at = entry(path);
    if (!at) return nothing_there(at.error()) ? Result<void>{} : at.error();
    if (::unlinkat(at.value().folder, at.value().name, 0) != 0 && errno != ENOENT) return AppError::io_errno(errno);
    return {};
}

Result<void> FolderRemover::remove_tree(const stdfs::path& path) {
    auto at = entry(path);
    if (!at) return nothing_there(at.error()) ? Result<void>{} : at.error();
    return remove_entry_at(at.value().folder, at.value().name);
}

bool FolderRemover::remove_empty_directory(const stdfs::path& dir) {
    auto at = entry(dir);
    if (!at) {
        errno = at.error().os_error() ? at.error().os_error() : EIO;
        return false;
    }
    // unlinkat never follows a link in the last component (ENOTDIR).
    return ::unlinkat(at.value().folder, at.value().name, AT_REMOVEDIR) == 0;
}

Result<bool> FolderRemover::directory_is_empty(const stdfs::path& dir) {
    auto at = entry(dir);
    if (!at) return at.error();
    Fd fd(::openat(at.value().folder, at.value().name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    return folder_is_empty(std::move(fd));
}

namespace {

// Empties an open folder without following links, but for `kept` (empty:
// nothing kept), with `before_each` called before each entry goes.
Result<void> remove_contents(int dir_fd, std::string_view kept = {}, const std::function<void()>& before_each = {}) {
    auto names = read_names(dir_fd);
    if (!names) return names.error();
    for (const auto& [name, d_type] : names.value()) {
        if (!kept.empty() && name == kept) continue;
        if (before_each) before_each();
        if (auto removed = remove_entry_at(dir_fd, name.c_str()); !removed) return removed;
    }
    return {};
}

}  // namespace

Result<void> detail::remove_entry_at(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return AppError::io_errno(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return AppError::io_errno(errno);
        return {};
    }
    {
        Fd child(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) return AppError::io_errno(errno);
        if (auto emptied = remove_contents(child.get()); !emptied) return emptied;
    }
    if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return AppError::io_errno(errno);
    return {};
}

// ---- removing by path ----------------------------------------------------------

Result<void> remove_file(const stdfs::path& path) {
    if (bad(path)) return {};
    // ENOTDIR: a parent is not a folder, so nothing is there either.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return AppError::io_errno(errno);
    return {};
}

Result<void> remove_tree(const stdfs::path& path) {
    if (bad(path)) return {};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return AppError::io_errno(errno);
    }
    if (!S_ISDIR(st.st_mode)) return remove_file(path);
    {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) return AppError::io_errno(errno);
        auto emptied = remove_contents(dir.get());
        if (!emptied) return emptied;
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return AppError::io_errno(errno);
    return {};
}

Result<void> remove_contents_except(const stdfs::path& dir, std::string_view kept,
                                    const std::function<void()>& before_each) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno == ELOOP ? ENOTDIR : errno);
    return remove_contents(fd.get(), kept, before_each);
}

bool remove_empty_directory(const stdfs::path& dir) {
    // rmdir never follows a link in the last component (ENOTDIR), and says
    // why it failed (ENOTEMPTY, ENOENT) in errno.
    if (bad(dir)) {
        errno = ENOENT;
        return false;
    }
    return ::rmdir(dir.c_str()) == 0;
}

}  // namespace velkin::platform::fs
