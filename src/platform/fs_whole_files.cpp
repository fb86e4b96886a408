// Whole files: read or written at once, written under a temporary name
// beside their place and renamed over it, copied, moved and renamed, and
// made durable.
#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>  // renameat2

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkin::platform::fs {

using namespace detail;

// Every temporary created in this process draws from this counter, and fetch_add gives each caller
// its own number, so concurrent writers beside one target get distinct names.
std::atomic<unsigned> detail::g_temp_counter{0};

namespace {

// Called with the finished temporary's path just before write_file_atomically renames it. It is
// atomic so a store and a concurrent load do not race, and nullptr means no call.
std::atomic<BeforeRenameHook> g_before_rename{nullptr};

// What temporaries of `name` start with: "." and the name, cut so that a pid
// and a number of 20 digits each still fit, then ".".
std::string temporary_stem(std::string_view name) {
    // This is 255 minus the seven fixed characters and two 20-digit numbers, so 208 bytes of the
    // name are kept and even the longest temporary name stays within 255 bytes.
    constexpr std::size_t kKept = 255 - std::string_view(".." "-" ".tmp").size() - 2 * 20;
    if (name.size() > kKept) {
        // name[cut] is the first byte dropped, and while it is a UTF-8 continuation byte
        // (10xxxxxx) the cut moves back, so a multi-byte character at the edge is dropped whole.
        std::size_t cut = kKept;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    std::string stem = ".";
    stem += name;
    stem += '.';
    return stem;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

stdfs::path detail::folder_of(const stdfs::path& target) {
    stdfs::path dir = target.parent_path();
    return dir.empty() ? stdfs::path(".") : dir;
}

// Name "notes.json", pid 1234 and n 7 give ".notes.json.1234-7.tmp".
std::string temporary_name(std::string_view name, long pid, std::uint64_t n) {
    return temporary_stem(name) + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

// Reads back the pid from a name that temporary_name built for `name`: ".notes.json.1234-7.tmp"
// gives 1234, and any other shape gives nullopt.
std::optional<long> temporary_pid(std::string_view candidate, std::string_view name) {
    const std::string prefix = temporary_stem(name);
    if (!candidate.starts_with(prefix) || !candidate.ends_with(".tmp")) return std::nullopt;
    const std::string_view middle = candidate.substr(prefix.size(), candidate.size() - prefix.size() - 4);
    const auto dash = middle.find('-');
    // The middle must be digits, one dash, then digits: "1234-7" passes, while "1234" and "12a-7"
    // do not. A pid longer than nine digits is refused, so std::stol always fits it.
    if (dash == std::string_view::npos || !all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1)) ||
        dash > 9)
        return std::nullopt;
    return std::stol(std::string(middle.substr(0, dash)));
}

// A new, exclusively created file beside `target`.
Result<std::pair<Fd, stdfs::path>> detail::create_temp_beside(const stdfs::path& target, mode_t mode) {
    // The temporary sits in the target's own folder ("." for a bare name), which keeps the later
    // rename on one file system.
    const stdfs::path dir = folder_of(target);
    const std::string name = target.filename().native();
    // With O_EXCL a taken name fails with EEXIST and the next counter value is tried. Any other
    // error ends the loop at once, and 100 taken names end with EEXIST. O_NOFOLLOW refuses a link
    // standing at the name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path tmp = dir / temporary_name(name, ::getpid(), g_temp_counter.fetch_add(1));
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return std::pair<Fd, stdfs::path>(Fd(fd), std::move(tmp));
        if (errno != EEXIST) return AppError::io_errno(errno);
    }
    return AppError::io_errno(EEXIST);
}

// ---- whole files -----------------------------------------------------------------

Result<std::string> read_file(const stdfs::path& path, std::uint64_t max_size, bool follow_link) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and such a file is then
    // refused as not regular. Without follow_link, a link as the last component fails to open.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW)));
    if (!fd.valid()) return AppError::io_errno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return AppError::io_errno(errno);
    if (S_ISDIR(st.st_mode)) return AppError::io_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) return AppError::io_errno(EINVAL);
    if (static_cast<std::uint64_t>(st.st_size) > max_size) return AppError::io_errno(EFBIG);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return AppError::io_errno(errno);
        }
        out.append(buf, static_cast<std::size_t>(n));
        // The file may grow after fstat, so the limit is checked again as bytes arrive. Reading
        // stops only at a zero-length read, and EINTR retries.
        if (out.size() > max_size) return AppError::io_errno(EFBIG);
    }
    return out;
}

Result<void> write_file(const stdfs::path& path, std::string_view data) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    // The file is written in place after truncating, so a failure partway leaves the target
    // truncated or partly written; write_file_atomically does not.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return AppError::io_errno(errno);
    if (!write_all(fd.get(), data)) return AppError::io_errno(errno);
    // release() hands the descriptor over so Fd does not close it a second time. The close is
    // checked because it can report a write error that was deferred until then.
    if (::close(fd.release()) != 0) return AppError::io_errno(errno);
    return {};
}

void set_before_rename_hook(BeforeRenameHook hook) { g_before_rename.store(hook); }

// The steps run in order: write, fsync, close, hook, rename, folder sync. The data is on disk
// before the name points at it, and until the rename the target keeps its old contents. Each
// failure before the rename unlinks the temporary.
Result<void> write_file_atomically(const stdfs::path& target, std::string_view data) {
    if (bad(target)) return AppError::io_errno(ENOENT);
    auto temp = create_temp_beside(target, 0666);
    if (!temp) return temp.error();
    auto& [fd, tmp] = temp.value();

    auto fail = [&, &tmp = tmp](int err) -> Result<void> {
        ::unlink(tmp.c_str());
        return AppError::io_errno(err);
    };
    if (!write_all(fd.get(), data)) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);

    if (auto hook = g_before_rename.load()) hook(tmp);

    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
    // A failure here loses nothing already written, so it is not reported.
    (void)sync_directory(folder_of(target));
    return {};
}

// ---- copying and moving ------------------------------------------------------------

Result<void> copy_file(const stdfs::path& from, const stdfs::path& to, unsigned add_mode) {
    // A path without a file name, such as "dir/", is refused as ENOENT, because the copy is placed
    // by name inside the opened folders.
    if (bad(from) || bad(to) || !from.has_filename() || !to.has_filename()) return AppError::io_errno(ENOENT);
    Fd from_dir(::open(folder_of(from).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from_dir.valid()) return AppError::io_errno(errno);
    Fd to_dir(::open(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!to_dir.valid()) return AppError::io_errno(errno);
    return place_copy(from_dir.get(), from.filename().c_str(), to_dir.get(), to.filename().native(), add_mode, 0777,
                      ::getpid());
}

Result<void> move_file(const stdfs::path& from, const stdfs::path& to) {
    if (bad(from) || bad(to)) return AppError::io_errno(ENOENT);
    // EXDEV means the two paths are on different file systems, so the file is copied and then the
    // source is removed. If the removal fails, the copy stays and that error is returned.
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return AppError::io_errno(errno);
    auto copied = fs::copy_file(from, to);
    if (!copied) return copied;
    return remove_file(from);
}

Result<void> rename_file(const stdfs::path& from, const stdfs::path& to) {
    if (bad(from) || bad(to)) return AppError::io_errno(ENOENT);
    if (::rename(from.c_str(), to.c_str()) != 0) return AppError::io_errno(errno);
    return {};
}

// With RENAME_NOREPLACE the call fails with EEXIST when `to` exists, checked in the same step as
// the move.
Result<void> rename_to_new_name(const stdfs::path& from, const stdfs::path& to) {
    if (bad(from) || bad(to)) return AppError::io_errno(ENOENT);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return AppError::io_errno(errno);
    return {};
}

Result<void> sync_directory(const stdfs::path& dir) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    if (::fsync(fd.get()) != 0) return AppError::io_errno(errno);
    return {};
}

namespace {

// A handle on the file system holding `path` where `path` itself may not be
// opened (a folder its owner may enter but not read, mode 100): the nearest
// folder above it on the same device that opens. Invalid when none does.
Fd open_same_file_system(const stdfs::path& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return Fd();
    for (stdfs::path dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        struct stat st {};
        // Above a mount point lies another file system.
        if (::stat(dir.c_str(), &st) != 0 || st.st_dev != target.st_dev) break;
        Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_dev == target.st_dev) return fd;
        // The root's parent_path is the root itself, so without this stop the loop would never
        // end.
        if (dir == dir.root_path()) break;
    }
    return Fd();
}

}  // namespace

Result<void> sync_file_system(const stdfs::path& path) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // Only a refused permission falls back to an ancestor; a missing path or any other error is
    // reported. A folder of mode 100 fails with EACCES, and syncfs then runs on the nearest
    // readable folder above it on the same device.
    if (!fd.valid() && errno != EACCES && errno != EPERM) return AppError::io_errno(errno);
    if (!fd.valid()) fd = open_same_file_system(path);
    if (!fd.valid()) {
        // No handle on that file system opens: sync(2) flushes every one,
        // this one too, and waits for it (it tells no write error, which
        // syncfs would).
        ::sync();
        return {};
    }
    if (::syncfs(fd.get()) != 0) return AppError::io_errno(errno);
    return {};
}

}  // namespace velkin::platform::fs
