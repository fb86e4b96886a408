// Many files at once: copies into a few folders (an install's files) and
// presence checks of many paths, each folder opened or listed once.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <system_error>
#include <thread>

#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

namespace velkin::platform::fs {

using namespace detail;

namespace {

// The process's umask, read without changing it (umask() would, for every
// thread); nullopt where the kernel does not tell.
std::optional<unsigned> current_umask() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return std::nullopt;
    std::optional<unsigned> mask;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (unsigned m = 0; std::sscanf(line, "Umask: %o", &m) == 1) {
            mask = m;
            break;
        }
    std::fclose(f);
    return mask;
}

// The copy, closed for writing, on a descriptor its write-out can start
// from. ext4 allocates a file's blocks as its write-out starts; a file still
// open for writing then gets a reserve rounded up past its end (128 KiB for
// 100 KB), whose rest goes back on close, so files written out so lie apart
// and removing them frees as many scattered ranges. Closed first, a file
// gets just its size beside the last, as cp's copies do. A copy its owner
// may not read keeps its writer: placed apart, but placed.
Result<Fd> closed_for_writeback(int dir, TempCopy& copy) {
    Fd reader(::openat(dir, copy.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat read_st {}, written_st {};
    if (!reader.valid() || ::fstat(reader.get(), &read_st) != 0 || ::fstat(copy.fd.get(), &written_st) != 0 ||
        read_st.st_ino != written_st.st_ino || read_st.st_dev != written_st.st_dev)
        return std::move(copy.fd);
    if (::close(copy.fd.release()) != 0) {
        const int err = errno;
        ::unlinkat(dir, copy.name.c_str(), 0);
        return AppError::io_errno(err);
    }
    return reader;
}

}  // namespace

// ---- FilePlacer --------------------------------------------------------------------

struct FilePlacer::Folder {
    std::string path;
    std::shared_ptr<Fd> fd;  // shared with the copies still waiting in it
};

// A finished copy waiting under its temporary name.
struct FilePlacer::Handed {
    Fd file;  // read-only, unless its owner may not read it
    std::shared_ptr<Fd> dir;
    std::string temp;
    std::string name;
    stdfs::path target;  // named by a failure to place it
};

// Puts the finished copies in place on its own thread, a batch at a time:
// starts the write-out of every copy in the batch, waits for it, then
// renames each over its target, so a rename never shows a file whose data
// is not yet written. Starting it is not enough: ext4 (dioread_nolock)
// marks the blocks written only once their write ends, and a rename
// committed before that shows zeros. The next batch's write-out is started
// before the last one's is waited for, so the disk is never idle between
// them. Copies are placed in the order they came, so a later copy to the
// same target wins. After a failure the copies still waiting are dropped.
struct FilePlacer::Writeback {
    static constexpr std::size_t kBatch = 8;
    // Each copy holds a descriptor until its rename: the queue, the batch
    // being started and the one being renamed hold at most three times this.
    static constexpr std::size_t kQueueLimit = 128;
    // The thread wakes for a batch, or for a full queue the caller waits on:
    // whatever the two values, one of them always moves.
    static constexpr std::size_t kWakeAt = std::min(kBatch, kQueueLimit);
    static_assert(kBatch > 0 && kQueueLimit > 0, "an empty batch or queue never moves");

    std::mutex mutex;
    std::condition_variable ready;  // the thread: a batch waits, or the end
    std::condition_variable room;   // the caller: the queue has room
    std::vector<Handed> queue;
    bool stopping = false;
    bool threadless = false;
    std::thread thread;
    struct Failure {
        AppError error;
        stdfs::path target;
    };
    std::optional<Failure> failure;  // the first, under the mutex

    static void start(Handed& h) { (void)::sync_file_range(h.file.get(), 0, 0, SYNC_FILE_RANGE_WRITE); }

    // Outside the mutex; `failed` as read under it.
    static std::optional<AppError> settle(Handed& h, bool failed) {
        std::optional<AppError> error;
        if (!failed) {
            constexpr unsigned kWritten = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
            if (::sync_file_range(h.file.get(), 0, 0, kWritten) != 0 ||
                ::renameat(h.dir->get(), h.temp.c_str(), h.dir->get(), h.name.c_str()) != 0)
                error = AppError::io_errno(errno);
        }
        if (failed || error) ::unlinkat(h.dir->get(), h.temp.c_str(), 0);
        h.file.reset();
        return error;
    }

    // Settles every copy of `batch`; the first failure.
    static std::optional<Failure> settle_all(std::vector<Handed>& batch, bool failed) {
        std::optional<Failure> first;
        for (auto& h : batch) {
            auto error = settle(h, failed || first.has_value());
            if (error && !first) first = Failure{std::move(*error), std::move(h.target)};
        }
        batch.clear();
        return first;
    }

    void run() {
        std::vector<Handed> batch, started;  // started: written out, not yet waited for
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [&] { return stopping || queue.size() >= kWakeAt; });
            if (queue.empty() && started.empty()) return;  // stopping, all placed
            batch.swap(queue);
            bool failed = failure.has_value();
            lock.unlock();
            room.notify_one();
            if (!failed)
                for (auto& h : batch) start(h);
            auto first = settle_all(started, failed);
            started.swap(batch);
            lock.lock();
            if (first && !failure) failure = std::move(first);
        }
    }

    // On a failure, `failed_target` names the copy it is about.
    Result<void> add(Handed h, stdfs::path& failed_target) {
        std::unique_lock lock(mutex);
        if (failure) {
            failed_target = failure->target;
            lock.unlock();
            (void)settle(h, true);
            return failure->error;
        }
        if (!threadless && !thread.joinable()) {
            try {
                thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                threadless = true;
            }
        }
        if (threadless) {
            lock.unlock();
            start(h);
            if (auto error = settle(h, false)) {
                failed_target = h.target;
                lock.lock();
                failure = Failure{*error, std::move(h.target)};
                return *error;
            }
            return {};
        }
        room.wait(lock, [&] { return queue.size() < kQueueLimit; });
        queue.push_back(std::move(h));
        // The thread sleeps until a batch is waiting (the queue only grows
        // by one, and empties whole).
        if (queue.size() == kWakeAt) ready.notify_one();
        return {};
    }

    Result<void> finish(stdfs::path& failed_target) {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        ready.notify_one();
        if (thread.joinable()) thread.join();
        // The thread ends only with the queue empty; without one nothing waits.
        std::lock_guard lock(mutex);
        stopping = false;
        if (!failure) return {};
        failed_target = failure->target;
        return failure->error;
    }
};

FilePlacer::FilePlacer()
    : from_(std::make_unique<Folder>()),
      to_(std::make_unique<Folder>()),
      writeback_(std::make_unique<Writeback>()),
      pid_(::getpid()),
      // Unknown: every copy gets an explicit chmod.
      umask_(current_umask().value_or(0777)) {}

FilePlacer::~FilePlacer() { (void)writeback_->finish(failed_); }

Result<int> FilePlacer::folder(Folder& cache, const stdfs::path& dir) {
    const std::string& text = dir.empty() ? std::string(".") : dir.native();
    if (cache.fd && cache.path == text) return cache.fd->get();
    cache.fd.reset();
    // Links on the way are followed, as in a path given whole: whether a
    // folder may be one is the caller's to check.
    Fd fd(::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    cache.path = text;
    cache.fd = std::make_shared<Fd>(std::move(fd));
    return cache.fd->get();
}

Result<void> FilePlacer::copy_file(const stdfs::path& from, const stdfs::path& to, unsigned add_mode) {
    auto handed = hand_over(from, to, add_mode);
    if (!handed) {
        failed_ = to;
        return handed.error();
    }
    return writeback_->add(std::move(handed.value()), failed_);
}

Result<FilePlacer::Handed> FilePlacer::hand_over(const stdfs::path& from, const stdfs::path& to, unsigned add_mode) {
    if (bad(from) || bad(to) || !from.has_filename() || !to.has_filename()) return AppError::io_errno(ENOENT);
    auto from_dir = folder(*from_, from.parent_path());
    if (!from_dir) return from_dir.error();
    auto to_dir = folder(*to_, to.parent_path());
    if (!to_dir) return to_dir.error();
    std::string name = to.filename().native();
    auto copied = copy_to_temp(from_dir.value(), from.filename().c_str(), to_dir.value(), name, add_mode, umask_, pid_);
    if (!copied) return copied.error();
    auto file = closed_for_writeback(to_dir.value(), copied.value());
    if (!file) return file.error();
    return Handed{std::move(file.value()), to_->fd, std::move(copied.value().name), std::move(name), to};
}

Result<void> FilePlacer::finish() { return writeback_->finish(failed_); }

namespace detail {

Result<TempCopy> copy_to_temp(int from_dir, const char* from_name, int to_dir, const std::string& to_name,
                              unsigned add_mode, unsigned umask, long pid) {
    // O_NONBLOCK: opening a FIFO must not hang; it is refused below. It
    // changes nothing for reading a regular file.
    Fd src(::openat(from_dir, from_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!src.valid()) return AppError::io_errno(errno);
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) return AppError::io_errno(errno);
    if (S_ISDIR(st.st_mode)) return AppError::io_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) return AppError::io_errno(EINVAL);
    const unsigned mode = (st.st_mode & 0777) | (add_mode & 0777);

    // A new file renamed into place never writes through a link or into a
    // file hard-linked elsewhere.
    TempCopy out;
    for (int attempt = 0; attempt < 100 && !out.fd.valid(); ++attempt) {
        out.name = temporary_name(to_name, pid, g_temp_counter.fetch_add(1));
        out.fd = Fd(::openat(to_dir, out.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!out.fd.valid() && errno != EEXIST) return AppError::io_errno(errno);
    }
    if (!out.fd.valid()) return AppError::io_errno(EEXIST);
    auto fail = [&](int err) -> Result<TempCopy> {
        ::unlinkat(to_dir, out.name.c_str(), 0);
        return AppError::io_errno(err);
    };
    if (!copy_bytes(src.get(), out.fd.get(), static_cast<std::uint64_t>(st.st_size))) return fail(errno);
    // The umask took bits the copy must have.
    if ((mode & umask) != 0 && ::fchmod(out.fd.get(), mode) != 0) return fail(errno);
    return out;
}

Result<void> place_copy(int from_dir, const char* from_name, int to_dir, const std::string& to_name, unsigned add_mode,
                        unsigned umask, long pid) {
    auto copied = copy_to_temp(from_dir, from_name, to_dir, to_name, add_mode, umask, pid);
    if (!copied) return copied.error();
    auto& c = copied.value();
    if (::close(c.fd.release()) != 0 || ::renameat(to_dir, c.name.c_str(), to_dir, to_name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(to_dir, c.name.c_str(), 0);
        return AppError::io_errno(err);
    }
    return {};
}

}  // namespace detail

// ---- PresenceCheck -------------------------------------------------------------------

const PresenceCheck::Listing& PresenceCheck::listing(const stdfs::path& dir) {
    auto [it, fresh] = folders_.try_emplace(dir.native());
    if (!fresh) return it->second;
    Listing& l = it->second;
    DIR* d = bad(dir) ? nullptr : ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        // A missing folder holds nothing; any other failure is asked per path.
        l.listed = errno == ENOENT || errno == ENOTDIR;
        return l;
    }
    errno = 0;
    while (dirent* e = ::readdir(d)) l.types.emplace(e->d_name, e->d_type);
    l.listed = errno == 0;
    ::closedir(d);
    return l;
}

Result<EntryType> PresenceCheck::resolved(const stdfs::path& path) {
    const Listing& l = listing(path.parent_path());
    if (!l.listed || !path.has_filename()) return look_up_resolved(path);
    auto found = l.types.find(path.filename().native());
    if (found == l.types.end()) return EntryType::Missing;
    if (found->second == DT_REG || found->second == DT_DIR) return type_of_dirent(found->second);
    return look_up_resolved(path);
}

Result<EntryType> PresenceCheck::type(const stdfs::path& path) {
    const Listing& l = listing(path.parent_path());
    if (!l.listed || !path.has_filename()) return look_up(path);
    auto found = l.types.find(path.filename().native());
    if (found == l.types.end()) return EntryType::Missing;
    if (found->second == DT_UNKNOWN) return look_up(path);
    return type_of_dirent(found->second);
}

void PresenceCheck::removed(const stdfs::path& path, bool folder) {
    if (auto it = folders_.find(path.parent_path().native()); it != folders_.end() && path.has_filename())
        it->second.types.erase(path.filename().native());
    if (!folder) return;
    const std::string below = path.native() + "/";
    std::erase_if(folders_, [&](const auto& f) { return f.first == path.native() || f.first.starts_with(below); });
}

}  // namespace velkin::platform::fs
