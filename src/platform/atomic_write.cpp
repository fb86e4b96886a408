/*
 * Writes through a temporary file beside the target: the data is written in full, synced and
 * closed, the test hook runs, then the temporary is renamed over the target and the folder is
 * synced. The counter and hook are atomics shared by every caller in the process.
 */
#include "platform/atomic_write.hpp"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace velkin::platform {

namespace fs = std::filesystem;

namespace {

std::atomic<BeforeRenameHook> g_before_rename{nullptr};
std::atomic<unsigned> g_counter{0};

// Loops because write may take only part of the data; an interrupted call (EINTR) is retried, and
// any other failure leaves errno for the caller.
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

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not reported.
void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void set_before_rename_hook(BeforeRenameHook hook) { g_before_rename.store(hook); }

Result<void> write_file_atomically(const fs::path& target, std::string_view data) {
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Example: /a/settings.json in process 1234 with counter 7 uses /a/.settings.json.1234-7.tmp.
    const std::string base = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-";

    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir / (base + std::to_string(g_counter.fetch_add(1)) + ".tmp");
        // O_EXCL refuses a taken name; EEXIST moves on to the next counter value, up to 100 tries,
        // and any other error ends the call.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return AppError::io_errno(errno);
    }
    if (fd < 0) return AppError::io_errno(EEXIST);

    auto fail = [&](int err) -> Result<void> {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return AppError::io_errno(err);
    };
    if (!write_all(fd, data)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    // Cleared first so that fail does not close the descriptor a second time.
    fd = -1;
    if (closed != 0) return fail(errno);

    if (auto hook = g_before_rename.load()) hook(tmp);

    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
    sync_folder(dir);
    return {};
}

}  // namespace velkin::platform
