#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

namespace velkin::platform::fs {

using namespace detail;

namespace {

// An open-file-description lock on `len` bytes from `start` (len 0: the
// whole file); 0 or the errno.
int set_lock(int fd, short type, off_t start, off_t len, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

bool still_named(int fd, const stdfs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Only a holder of the whole file removes it, so no one else holds a slot
// of it then, and a comer that opened it meanwhile finds the name gone.
void remove_when_alone(int fd, const stdfs::path& path) {
    if (set_lock(fd, F_WRLCK, 0, 0, false) == 0 && still_named(fd, path)) ::unlink(path.c_str());
}

}  // namespace

Result<SlotLock> SlotLock::take(const stdfs::path& path, unsigned slot, Mode mode) {
    auto taken = take_slot(path, slot, mode, /*wait=*/true);
    if (!taken) return taken.error();
    return std::move(**taken);
}

Result<std::optional<SlotLock>> SlotLock::take_now(const stdfs::path& path, unsigned slot, Mode mode) {
    return take_slot(path, slot, mode, /*wait=*/false);
}

Result<std::optional<SlotLock>> SlotLock::take_slot(const stdfs::path& path, unsigned slot, Mode mode, bool wait) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    const short type = mode == Mode::Shared ? F_RDLCK : F_WRLCK;
    // Each retry follows a removal by the file's last user; a bound keeps an
    // odd file system from spinning here.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!fd.valid()) return AppError::io_errno(errno);
        const int err = set_lock(fd.get(), type, slot, 1, wait);
        if (err == 0) {
            if (still_named(fd.get(), path)) return std::optional<SlotLock>(SlotLock(fd.release(), path));
            continue;
        }
        if (wait || (err != EAGAIN && err != EACCES)) return AppError::io_errno(err);
        // Only a user removing the file holds all of it (slots are single
        // bytes): that ends at once, and the next open finds the name free.
        struct flock held {};
        held.l_type = type;
        held.l_whence = SEEK_SET;
        held.l_start = slot;
        held.l_len = 1;
        if (::fcntl(fd.get(), F_OFD_GETLK, &held) != 0) return AppError::io_errno(errno);
        if (held.l_type == F_UNLCK) continue;  // let go meanwhile
        if (held.l_start != 0 || held.l_len != 0) return std::optional<SlotLock>();
        // A byte no slot uses: only a remover's lock covers it.
        constexpr off_t kBeyondSlots = off_t(1) << 40;
        if (int waited = set_lock(fd.get(), F_RDLCK, kBeyondSlots, 1, true)) return AppError::io_errno(waited);
    }
    return AppError::io_errno(EAGAIN);
}

Result<bool> SlotLock::try_take(unsigned slot, Mode mode) {
    const int err = set_lock(fd_.get(), mode == Mode::Shared ? F_RDLCK : F_WRLCK, slot, 1, false);
    if (err == 0) return true;
    if (err == EAGAIN || err == EACCES) return false;
    return AppError::io_errno(err);
}

void SlotLock::release(unsigned slot) { (void)set_lock(fd_.get(), F_UNLCK, slot, 1, false); }

void SlotLock::remove_if_unused(const stdfs::path& path) {
    if (bad(path)) return;
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    remove_when_alone(fd.get(), path);
}

SlotLock::~SlotLock() {
    if (!fd_.valid()) return;
    // Our own slots dropped first: whoever tries last after that finds the
    // file free and removes it.
    (void)set_lock(fd_.get(), F_UNLCK, 0, 0, false);
    remove_when_alone(fd_.get(), path_);
}

Result<FileLock> FileLock::publish(const stdfs::path& path, std::string_view data) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    auto temp = create_temp_beside(path, 0600);
    if (!temp) return temp.error();
    auto& [fd, tmp] = temp.value();
    auto fail = [&, &tmp = tmp](int err) -> Result<FileLock> {
        ::unlink(tmp.c_str());
        return AppError::io_errno(err);
    };
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail(errno);
    if (!write_all(fd.get(), data)) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    if (auto synced = sync_directory(folder_of(path)); !synced) {
        ::unlink(path.c_str());
        return synced.error();
    }
    return FileLock(fd.release());
}

Result<std::optional<FileLock>> FileLock::try_existing(const stdfs::path& path) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::optional<FileLock>();
        return AppError::io_errno(errno);
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<FileLock>();
        return AppError::io_errno(errno);
    }
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0) return AppError::io_errno(errno);
    if (::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return std::optional<FileLock>();
    return std::optional<FileLock>(FileLock(fd.release()));
}

Result<FileLock> FileLock::open(const stdfs::path& path) {
    if (has_nul(path.native())) return AppError::io_errno(ENOENT);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return AppError::io_errno(errno);
    return FileLock(fd);
}

Result<FileLock> FileLock::acquire(const stdfs::path& path) {
    auto lock = open(path);
    if (!lock) return lock.error();
    while (::flock(lock->fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return AppError::io_errno(errno);
    }
    return lock;
}

Result<bool> FileLock::try_lock() {
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        return AppError::io_errno(errno);
    }
    return true;
}

}  // namespace velkin::platform::fs
