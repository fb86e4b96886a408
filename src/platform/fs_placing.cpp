// Many files at once: copies into a few folders (an install's files) and
// presence checks of many paths, each folder opened or listed once.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <vector>
#include <mutex>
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

}  // namespace

// ---- FilePlacer --------------------------------------------------------------------

struct FilePlacer::Folder {
    std::string path;
    Fd fd;
};

// Starts the write-out of finished copies on its own thread, a few at a
// time. The copies wait in a short queue; when it is full a copy is left to
// the final sync rather than holding up the next, as are the last few.
struct FilePlacer::Writeback {
    static constexpr std::size_t kBatch = 8;
    static constexpr std::size_t kQueueLimit = 256;

    std::mutex mutex;
    std::condition_variable ready;
    std::vector<int> queue;
    bool stopping = false;
    std::thread thread;

    void run() {
        std::vector<int> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [&] { return stopping || queue.size() >= kBatch; });
            if (stopping) return;
            batch.swap(queue);
            lock.unlock();
            for (int fd : batch) {
                (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                ::close(fd);
            }
            batch.clear();
            lock.lock();
        }
    }

    // Takes over `fd`.
    void add(int fd) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            if (queue.size() < kQueueLimit) {
                queue.push_back(fd);
                // The thread sleeps until a batch is waiting.
                wake = queue.size() == kBatch;
                fd = -1;
            }
        }
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread: the queue waits for the end, and the sync does the rest.
                return;
            }
        }
        if (wake) ready.notify_one();
    }

    ~Writeback() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        ready.notify_one();
        if (thread.joinable()) thread.join();
        for (int fd : queue) ::close(fd);
    }
};

FilePlacer::FilePlacer()
    : from_(std::make_unique<Folder>()),
      to_(std::make_unique<Folder>()),
      writeback_(std::make_unique<Writeback>()),
      temp_prefix_("." + std::to_string(::getpid()) + "-"),
      // Unknown: every copy gets an explicit chmod.
      umask_(current_umask().value_or(0777)) {}

FilePlacer::~FilePlacer() = default;

Result<int> FilePlacer::folder(Folder& cache, const stdfs::path& dir) {
    const std::string& text = dir.empty() ? std::string(".") : dir.native();
    if (cache.fd.valid() && cache.path == text) return cache.fd.get();
    cache.fd.reset();
    // Links on the way are followed, as in a path given whole: whether a
    // folder may be one is the caller's to check.
    Fd fd(::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    cache.path = text;
    cache.fd = std::move(fd);
    return cache.fd.get();
}

Result<void> FilePlacer::copy_file(const stdfs::path& from, const stdfs::path& to, unsigned add_mode) {
    if (bad(from) || bad(to) || !from.has_filename() || !to.has_filename()) return AppError::io_errno(ENOENT);
    auto from_dir = folder(*from_, from.parent_path());
    if (!from_dir) return from_dir.error();
    auto to_dir = folder(*to_, to.parent_path());
    if (!to_dir) return to_dir.error();
    auto placed = place_copy(from_dir.value(), from.filename().c_str(), to_dir.value(), to.filename().native(),
                             add_mode, umask_, temp_prefix_, /*close_before_rename=*/false);
    if (!placed) return placed.error();
    // The write-out thread closes the copy. A delayed write error shows at
    // the sync that follows every install, not at a close.
    writeback_->add(placed.value().release());
    return {};
}

namespace detail {

Result<Fd> place_copy(int from_dir, const char* from_name, int to_dir, const std::string& to_name, unsigned add_mode,
                      unsigned umask, const std::string& temp_prefix, bool close_before_rename) {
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
    Fd dst;
    std::string tmp;
    for (int attempt = 0; attempt < 100 && !dst.valid(); ++attempt) {
        tmp = "." + to_name + temp_prefix + std::to_string(g_temp_counter.fetch_add(1)) + ".tmp";
        dst = Fd(::openat(to_dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!dst.valid() && errno != EEXIST) return AppError::io_errno(errno);
    }
    if (!dst.valid()) return AppError::io_errno(EEXIST);
    auto fail = [&](int err) -> Result<Fd> {
        ::unlinkat(to_dir, tmp.c_str(), 0);
        return AppError::io_errno(err);
    };
    if (!copy_bytes(src.get(), dst.get(), static_cast<std::uint64_t>(st.st_size))) return fail(errno);
    // The umask took bits the copy must have.
    if ((mode & umask) != 0 && ::fchmod(dst.get(), mode) != 0) return fail(errno);
    if (close_before_rename && ::close(dst.release()) != 0) return fail(errno);
    if (::renameat(to_dir, tmp.c_str(), to_dir, to_name.c_str()) != 0) return fail(errno);
    return dst;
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

bool PresenceCheck::exists(const stdfs::path& path) {
    const Listing& l = listing(path.parent_path());
    if (!l.listed || !path.has_filename()) return fs::exists(path);
    return l.types.count(path.filename().native()) != 0;
}

bool PresenceCheck::resolves(const stdfs::path& path) {
    const Listing& l = listing(path.parent_path());
    if (!l.listed || !path.has_filename()) return resolved_type(path) != EntryType::Missing;
    auto found = l.types.find(path.filename().native());
    if (found == l.types.end()) return false;
    if (found->second == DT_REG || found->second == DT_DIR) return true;
    return resolved_type(path) != EntryType::Missing;
}

}  // namespace velkin::platform::fs
