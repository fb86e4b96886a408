// Open files and single entries: the streaming reads and writes, links,
// modes and folders that the install engine needs one at a time.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/disk_space.hpp"
#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

namespace velkin::platform::fs {

namespace detail {

// Leaves the handle at -1 after closing, so a second reset does not close the same number again.
// Errors from close are dropped here; OutputFile::close releases the descriptor and closes it
// itself to report them.
void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

EntryType type_of_dirent(unsigned char t) {
    switch (t) {
        case DT_REG: return EntryType::File;
        case DT_DIR: return EntryType::Directory;
        case DT_LNK: return EntryType::Link;
        default: return EntryType::Other;
    }
}

// FIFOs, sockets and devices all become Other. After an lstat a link shows as Link; after a stat
// it never does.
EntryType type_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISDIR(mode)) return EntryType::Directory;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

FileInfo info_of(const struct stat& st) {
    FileInfo info;
    info.type = type_of_mode(st.st_mode);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file-type bits. For
    // example, st_mode 0100755 gives 0755.
    info.permissions = st.st_mode & 07777;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.accessed = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
    info.modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.owner = static_cast<std::uint32_t>(st.st_uid);
    return info;
}

// A partial write shortens the view and the loop goes on. For example, with 100 bytes, a write of
// 60 leaves 40 for the next call. Empty data returns true without any call.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Both ways use and advance the current offsets of both descriptors, because the offset arguments
// are null. So after falling back to read and write, the copy goes on from where the kernel copy
// stopped.
bool copy_bytes(int from, int to, std::optional<std::uint64_t> size) {
    bool kernel_copy = true;
    std::uint64_t copied = 0;
    for (;;) {
        if (kernel_copy) {
            // With a size of 3 GiB, three calls of up to 1 GiB each reach it, and the copy returns
            // here without a fourth call.
            if (size && copied >= *size) return true;
            ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (n == 0) return true;
            if (n > 0) {
                copied += static_cast<std::uint64_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            // These four errors mean the kernel copy can't be used for this pair; any other error
            // is a real failure, and errno is left for the caller.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            kernel_copy = false;
        }
        // The fallback ignores `size` and reads until read returns 0.
        char buf[1 << 16];
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!write_all(to, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
    }
}

}  // namespace detail

using namespace detail;

// ---- single entries ----------------------------------------------------------------

Result<FileInfo> entry_info_or_error(const stdfs::path& path, bool follow_link) {
    // A path holding a NUL can't be passed to the C calls, so it is reported as missing.
    if (bad(path)) return AppError::io_errno(ENOENT);
    struct stat st {};
    // With lstat a link reports itself, as type Link with its own size.
    const int rc = follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return AppError::io_errno(errno);
    return info_of(st);
}

// Never follows a link, and turns every failure, a missing entry included, into nullopt.
std::optional<FileInfo> entry_info(const stdfs::path& path) {
    auto info = entry_info_or_error(path, /*follow_link=*/false);
    if (!info) return std::nullopt;
    return info.value();
}

Result<void> set_mode(const stdfs::path& path, unsigned mode) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    // chmod follows a link, so one is refused first.
    if (entry_type(path) == EntryType::Link) return AppError::io_errno(ELOOP);
    if (::chmod(path.c_str(), mode) != 0) return AppError::io_errno(errno);
    return {};
}

Result<void> make_directory(const stdfs::path& dir, bool existing_ok) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    if (::mkdir(dir.c_str(), 0755) == 0) return {};
    // Only an existing entry, when `existing_ok` allows it, goes on to the type check; anything
    // else keeps mkdir's errno.
    if (errno != EEXIST || !existing_ok) return AppError::io_errno(errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return AppError::io_errno(errno);
    // The existing entry must be a real folder: a link, even one to a folder, gives ELOOP, and any
    // other type gives ENOTDIR.
    if (S_ISLNK(st.st_mode)) return AppError::io_errno(ELOOP);
    if (!S_ISDIR(st.st_mode)) return AppError::io_errno(ENOTDIR);
    return {};
}

Result<void> create_directories(const stdfs::path& dir) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) return AppError::io_errno(ec.value());
    return {};
}

// Walks up until it finds an existing folder and returns the path one level below it, the highest
// folder still missing. For /a/b/c with only /a present, it tries /a/b/c and /a/b, stops at /a and
// returns /a/b. If `dir` already exists, `dir` is returned.
stdfs::path folder_not_made(const stdfs::path& dir) {
    stdfs::path below = dir;
    for (stdfs::path d = dir; entry_type(d) != EntryType::Directory; d = d.parent_path()) {
        below = d;
        // Stops at a root so the walk ends even when nothing on the path exists.
        if (!d.has_relative_path()) break;
    }
    return below;
}

Result<void> hard_link(const stdfs::path& from, const stdfs::path& to) {
    if (bad(from) || bad(to)) return AppError::io_errno(ENOENT);
    // With flags 0, linkat does not follow `from`, so a link is linked as itself.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return AppError::io_errno(errno);
    return {};
}

Result<void> copy_link(const stdfs::path& from, const stdfs::path& to) {
    if (bad(from) || bad(to)) return AppError::io_errno(ENOENT);
    std::error_code ec;
    // Copies the link's stored text, not what it points at, so a relative target is read relative
    // to the new place.
    const stdfs::path target = stdfs::read_symlink(from, ec);
    if (ec) return AppError::io_errno(ec.value());
    // unlink refuses a folder with EISDIR.
    if (auto removed = remove_file(to); !removed) return removed;
    if (::symlink(target.c_str(), to.c_str()) != 0) return AppError::io_errno(errno);
    return {};
}

Result<stdfs::path> make_unique_directory(const stdfs::path& prefix) {
    if (bad(prefix)) return AppError::io_errno(ENOENT);
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700.
    std::string name = prefix.native() + "XXXXXX";
    if (!::mkdtemp(name.data())) return AppError::io_errno(errno);
    return stdfs::path(std::move(name));
}

std::optional<DiskSpace> disk_space(const stdfs::path& path) {
    if (bad(path)) return std::nullopt;
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    // f_bavail counts blocks free to unprivileged users. For example, 1000 such blocks with an
    // f_frsize of 4096 give 4096000 available bytes.
    return DiskSpace{static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize,
                     static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize};
}

std::optional<std::uint64_t> free_space(const stdfs::path& path) {
    auto space = disk_space(path);
    if (!space) return std::nullopt;
    return space->available;
}

// ---- reading -------------------------------------------------------------------------

Result<InputFile> InputFile::open(const stdfs::path& path, bool follow_link) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    // Without following, a link as the last component makes open fail with ELOOP.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return AppError::io_errno(errno);
    return InputFile(fd);
}

namespace {

// fstat describes the open file itself, even if its name has since been renamed or removed.
Result<FileInfo> info_of_descriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return AppError::io_errno(errno);
    return info_of(st);
}

}  // namespace

Result<FileInfo> InputFile::info() const { return info_of_descriptor(fd_.get()); }

Result<FileInfo> OutputFile::info() const { return info_of_descriptor(fd_.get()); }

// A single read: it may return fewer bytes than asked for, and 0 at end of file. Only EINTR is
// retried.
Result<std::size_t> InputFile::read(void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return AppError::io_errno(errno);
    }
}

// pread leaves the file offset alone, so this can be const and mixed with read(). It fills all of
// `size` or fails. For example, asking 100 bytes where 50 remain gives a read of 50, then a return
// of 0, so false.
bool InputFile::read_at(void* buffer, std::size_t size, std::uint64_t offset) const {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd_.get(), p, size, static_cast<off_t>(offset));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The duplicate shares its file offset with this handle, so read() on one moves the other; read_at
// is unaffected.
Result<InputFile> InputFile::duplicate() const {
    int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return AppError::io_errno(errno);
    return InputFile(fd);
}

// ---- writing -------------------------------------------------------------------------

Result<OutputFile> OutputFile::create(const stdfs::path& path, Create how, unsigned mode) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    // Truncate and Append choose their flags, and any other value gives O_EXCL, which fails with
    // EEXIST if the name exists. `mode` only applies when the file is created, and the umask masks
    // it.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC |
                      (how == Create::Truncate ? O_TRUNC : how == Create::Append ? O_APPEND : O_EXCL);
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) return AppError::io_errno(errno);
    // The path is kept so that discard() can remove the file.
    return OutputFile(fd, path);
}

Result<OutputFile> OutputFile::create_unique(const stdfs::path& prefix) {
    if (bad(prefix)) return AppError::io_errno(ENOENT);
    // mkostemp: O_EXCL, so a link planted under the name is never written through.
    std::string name = prefix.native() + "XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return AppError::io_errno(errno);
    return OutputFile(fd, std::move(name));
}

Result<void> OutputFile::write(std::string_view data) {
    if (!write_all(fd_.get(), data)) return AppError::io_errno(errno);
    return {};
}

Result<void> OutputFile::copy_from(InputFile& in) {
    // No size is given, so the copy runs from both current offsets until the source reports its
    // end.
    if (!copy_bytes(in.descriptor(), fd_.get())) return AppError::io_errno(errno);
    return {};
}

Result<void> OutputFile::set_mode(unsigned mode) {
    // fchmod works on the open file, so a link or rename at the name can't redirect it, and the
    // umask does not apply.
    if (::fchmod(fd_.get(), mode) != 0) return AppError::io_errno(errno);
    return {};
}

Result<void> OutputFile::sync() {
    if (::fsync(fd_.get()) != 0) return AppError::io_errno(errno);
    return {};
}

Result<void> OutputFile::set_times(std::optional<FileTime> accessed, FileTime modified) {
    struct timespec times[2];
    times[0].tv_sec = accessed ? accessed->seconds : 0;
    // With UTIME_OMIT in tv_nsec the access time stays as it was, and tv_sec is ignored.
    times[0].tv_nsec = accessed ? accessed->nanoseconds : UTIME_OMIT;
    times[1].tv_sec = modified.seconds;
    times[1].tv_nsec = modified.nanoseconds;
    if (::futimens(fd_.get(), times) != 0) return AppError::io_errno(errno);
    return {};
}

Result<void> OutputFile::close() {
    if (!fd_.valid()) return {};
    // release() empties the handle before close, so a failed close is reported once and never
    // retried. A second call returns success.
    if (::close(fd_.release()) != 0) return AppError::io_errno(errno);
    return {};
}

// Closes without reporting errors and removes the file by its stored name. Clearing the path keeps
// a second discard from touching the disk.
void OutputFile::discard() {
    fd_.reset();
    if (!path_.empty()) (void)remove_file(path_);
    path_.clear();
}

// ---- folder handles and lock files ----------------------------------------------

Result<DirectoryHandle> DirectoryHandle::open(const stdfs::path& dir, bool follow_link) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    // O_PATH gives a handle usable only as an anchor for *at calls and fstat, not for reading.
    // O_DIRECTORY makes anything that isn't a folder fail with ENOTDIR.
    int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return AppError::io_errno(errno);
    return DirectoryHandle(fd);
}

}  // namespace velkin::platform::fs
