/*
 * Holds the file operations the install engine uses, reached through a replaceable global.
 * file_ops() returns the current InstallFileOps, and ScopedFileOps swaps in other ops for one
 * scope and restores the previous ones afterwards. The ops copy files and symlinks, back entries
 * up by hard link with a byte copy as fallback, and remove files and trees through the platform
 * layer. The path helpers work lexically: they normalize paths, check that a path lies strictly
 * below a root with no "..", and find a symlink among the folders between the two.
 */
#include "installs/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace {

InstallFileOps g_default_ops;
// g_ops always points at some ops object: the default one here, or whatever the innermost
// ScopedFileOps installed.
InstallFileOps* g_ops = &g_default_ops;

// Owns one descriptor and closes it on destruction unless close() already ran. Copying is deleted,
// so only one object ever closes a given descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Close and report the close's own failure (delayed write errors).
    int close() {
        int r = ::close(fd_);
        // fd_ becomes -1 before the result is returned, so the destructor never closes the
        // descriptor a second time.
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Moves every byte of `in` to `out`: copy_file_range first (the kernel copies
// or shares the extents), a plain loop where the file system cannot.
int copy_bytes(int in, int out, off_t size) {
    off_t done = 0;
    bool kernel = true;
    while (kernel && done < size) {
        // Null offsets make the call use and advance each descriptor's own file position; the
        // lseek below still sets both to `done` explicitly.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // These errors mean the kernel copy cannot serve this pair of files, not that data was
            // lost, so the plain loop takes over from `done`.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernel = false;
                break;
            }
            return errno;
        }
        // Zero means the source ended before `size` (it shrank); the read loop below then stops at
        // the real end.
        if (n == 0) break;
        done += n;
    }
    // Whatever is left (or the whole file where the kernel could not copy).
    if (::lseek(in, done, SEEK_SET) < 0 || ::lseek(out, done, SEEK_SET) < 0) return errno;
    // The loop reads to end of file rather than to `size`, so bytes added since the fstat are
    // copied as well.
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        // A short write is resumed from the first unwritten byte until the whole chunk is out.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            off += w;
        }
    }
}

// Clears whatever is at `to` unless it is a folder (a folder is never
// replaced by a file).
int clear_destination(const stdfs::path& to) {
    struct stat st {};
    // A missing destination needs no clearing.
    if (::lstat(to.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // lstat is used, so a symlink at `to` is removed itself, never its target. ENOENT here means
    // the entry vanished between the stat and the unlink, which counts as cleared.
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

// Copies a regular file to a fresh file at `to` with exactly `mode` (the
// source's own bits when -1) and, on request, its times. Backups and
// restores use it: they must give back the file as it was, set-id bits
// included, which the platform copy drops on purpose.
int copy_regular(const stdfs::path& from, const stdfs::path& to, mode_t mode, bool keep_times) {
    // O_NOFOLLOW makes a symlink at `from` fail the open instead of copying its target.
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    // Only regular files are copied: a folder gives EISDIR, and anything else (device, fifo,
    // socket) gives EINVAL.
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (int e = clear_destination(to)) return e;
    // O_EXCL after clearing: if something appears at `to` in between, the open fails rather than
    // writing through it. Mode 0600 keeps the file private until fchmod sets its final mode.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return errno;
    if (int e = copy_bytes(in.get(), out.get(), st.st_size)) return e;
    // 07777 keeps the set-id and sticky bits along with the permissions; the mode is set only
    // after all bytes are written.
    if (::fchmod(out.get(), mode == static_cast<mode_t>(-1) ? (st.st_mode & 07777) : mode) != 0) return errno;
    if (keep_times) {
        // futimens takes the access time first, then the modification time.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
    }
    // The explicit close turns a delayed write error into the result, where the destructor would
    // have dropped it.
    return out.close();
}

// 0 is success; any other errno becomes an I/O error.
Result<void> from_errno(int e) {
    if (e == 0) return {};
    return AppError::io_errno(e);
}

}  // namespace

Result<void> InstallFileOps::create_directories(const stdfs::path& dir) {
    return platform::fs::create_directories(dir);
}

Result<void> InstallFileOps::create_directory(const stdfs::path& dir) {
    // Unlike create_directories, this fails when the folder already exists or its parent is
    // missing.
    if (::mkdir(dir.c_str(), 0755) != 0) return AppError::io_errno(errno);
    return {};
}

Result<void> InstallFileOps::copy_file(const stdfs::path& from, const stdfs::path& to) {
    if (auto copied = platform::fs::copy_file(from, to); !copied) return copied;
    // Placed files stay writable for their owner.
    struct stat st {};
    // lstat leaves a link at `to` alone. A regular file without owner write gains that bit; the
    // 0777 mask drops set-id and sticky bits at the same time.
    if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        if (::chmod(to.c_str(), (st.st_mode & 0777) | S_IWUSR) != 0) return AppError::io_errno(errno);
    return {};
}

// A symlink is recreated with the same target text, not followed; any other entry goes through
// copy_regular with the source's own mode and times.
Result<void> InstallFileOps::copy_entry(const stdfs::path& from, const stdfs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return AppError::io_errno(errno);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto target = stdfs::read_symlink(from, ec);
        if (ec) return AppError::io_errno(ec.value());
        if (int e = clear_destination(to)) return AppError::io_errno(e);
        if (::symlink(target.c_str(), to.c_str()) != 0) return AppError::io_errno(errno);
        return {};
    }
    return from_errno(copy_regular(from, to, static_cast<mode_t>(-1), true));
}

Result<void> InstallFileOps::backup_entry(const stdfs::path& from, const stdfs::path& to) {
    // A hard link shares the original's inode, so the backup costs no space and keeps mode and
    // times exactly.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) return {};
    if (errno == EEXIST) {
        if (int e = clear_destination(to)) return AppError::io_errno(e);
        // One retry after clearing the existing entry. Any other link failure, such as a different
        // file system, a folder or a refused link, falls back to a full copy.
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) return {};
    }
    return copy_entry(from, to);
}

Result<void> InstallFileOps::remove_file(const stdfs::path& path) { return platform::fs::remove_file(path); }

Result<void> InstallFileOps::remove_tree(const stdfs::path& path) { return platform::fs::remove_tree(path); }

bool InstallFileOps::remove_empty_directory(const stdfs::path& dir) { return platform::fs::remove_empty_directory(dir); }

Result<void> InstallFileOps::update_state(AppContext& app,
                                          const std::function<Result<void>(model::PersistedState&)>& change) {
    return commands::update_persisted_state(app, [&](model::PersistedState& s) { return change(s); });
}

InstallFileOps& file_ops() { return *g_ops; }

// Saves the current ops and installs `ops`; the destructor puts the saved pointer back, so `ops`
// must outlive the scope and scopes must end in reverse order.
ScopedFileOps::ScopedFileOps(InstallFileOps& ops) : previous_(g_ops) { g_ops = &ops; }
ScopedFileOps::~ScopedFileOps() { g_ops = previous_; }

PathKind path_kind(const stdfs::path& path) {
    using platform::fs::EntryType;
    switch (platform::fs::entry_type(path)) {
        case EntryType::Missing: return PathKind::Missing;
        case EntryType::File: return PathKind::File;
        case EntryType::Directory: return PathKind::Directory;
        case EntryType::Link: return PathKind::Link;
        // Any platform entry type without its own case is reported as Other.
        default: return PathKind::Other;
    }
}

// Purely lexical, with no file system access: "a/b/../c/" becomes "a/c/", and dropping the empty
// last element gives "a/c", so both spellings compare equal. A bare root such as "/" is left as it
// is.
stdfs::path normal_path(const stdfs::path& path) {
    stdfs::path p = path.lexically_normal();
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

// Every element of root must match the path's leading elements, the rest may hold no "..", and the
// path must have more elements. Example: root /srv/p and path /srv/p/x give true; /srv/p itself
// gives false; /srv/px gives false, because elements compare whole.
bool is_strictly_inside(const stdfs::path& path, const stdfs::path& root) {
    const stdfs::path p = normal_path(path), r = normal_path(root);
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi)
        if (pi == p.end() || *pi != *ri) return false;
    for (; pi != p.end(); ++pi)
        if (*pi == "..") return false;
    return std::distance(r.begin(), r.end()) < std::distance(p.begin(), p.end());
}

// Only the folders between root and path are checked, not root and not the last element, so a link
// at `path` itself returns false. Example: root /r and path /r/a/b/f check /r/a and then /r/a/b.
bool has_link_between(const stdfs::path& root, const stdfs::path& path) {
    const stdfs::path r = normal_path(root), p = normal_path(path);
    if (!is_strictly_inside(p, r)) return false;
    stdfs::path current = r;
    auto it = p.begin();
    // Skips past the root's elements, which are known to match because the path is strictly
    // inside.
    std::advance(it, std::distance(r.begin(), r.end()));
    std::vector<stdfs::path> parts(it, p.end());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        current /= parts[i];
        if (path_kind(current) == PathKind::Link) return true;
    }
    return false;
}

}  // namespace velkin::installs
