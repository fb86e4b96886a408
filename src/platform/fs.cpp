#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>  // PATH_MAX
#include <cstdio>  // renameat2
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkin::platform::fs {

using namespace detail;

std::atomic<unsigned> detail::g_temp_counter{0};

namespace {

std::atomic<BeforeRenameHook> g_before_rename{nullptr};

// The parts of an outside relative path, or nullopt when it must be refused:
// the layer's own rule refuses a root, a drive and any "..".
std::optional<std::vector<std::string_view>> split_relative(std::string_view text) {
    if (text.empty() || has_nul(text)) return std::nullopt;
    const WindowsPath split = split_windows_path(text);
    if (split.rooted || split.drive) return std::nullopt;
    std::vector<std::string_view> parts;
    for (auto part : split.parts) {
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

stdfs::path folder_of(const stdfs::path& target) {
    stdfs::path dir = target.parent_path();
    return dir.empty() ? stdfs::path(".") : dir;
}

// What temporaries of `name` start with: "." and the name, cut so that a pid
// and a number of 20 digits each still fit, then ".".
std::string temporary_stem(std::string_view name) {
    constexpr std::size_t kKept = 255 - std::string_view(".." "-" ".tmp").size() - 2 * 20;
    if (name.size() > kKept) {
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

std::string temporary_name(std::string_view name, long pid, std::uint64_t n) {
    return temporary_stem(name) + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

std::optional<long> temporary_pid(std::string_view candidate, std::string_view name) {
    const std::string prefix = temporary_stem(name);
    if (!candidate.starts_with(prefix) || !candidate.ends_with(".tmp")) return std::nullopt;
    const std::string_view middle = candidate.substr(prefix.size(), candidate.size() - prefix.size() - 4);
    const auto dash = middle.find('-');
    if (dash == std::string_view::npos || !all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1)) ||
        dash > 9)
        return std::nullopt;
    return std::stol(std::string(middle.substr(0, dash)));
}

namespace {

// A new, exclusively created file beside `target`.
Result<std::pair<Fd, stdfs::path>> create_temp_beside(const stdfs::path& target, mode_t mode) {
    const stdfs::path dir = folder_of(target);
    const std::string name = target.filename().native();
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path tmp = dir / temporary_name(name, ::getpid(), g_temp_counter.fetch_add(1));
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return std::pair<Fd, stdfs::path>(Fd(fd), std::move(tmp));
        if (errno != EEXIST) return AppError::io_errno(errno);
    }
    return AppError::io_errno(EEXIST);
}

using Names = std::vector<std::pair<std::string, unsigned char>>;

// The names of an open folder stream, in byte order, with their types.
Result<Names> read_stream(DIR* dir) {
    Names names;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) return AppError::io_errno(errno);
            break;
        }
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        names.emplace_back(n, entry->d_type);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The same for a folder descriptor, which stays open for the caller.
Result<Names> read_names(int dir_fd) {
    int dup = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return AppError::io_errno(errno);
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        int err = errno;
        ::close(dup);
        return AppError::io_errno(err);
    }
    ::rewinddir(dir);
    auto names = read_stream(dir);
    ::closedir(dir);
    return names;
}

// Walks one open folder (taking ownership of `fd`); false when the visitor
// stopped the walk. `entry.relative` carries the path down and back up, so
// no entry copies its path.
bool walk_folder(int fd, WalkEntry& entry, int depth, const WalkOptions& options,
                 const std::function<bool(const WalkEntry&)>& visit) {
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
    const std::size_t base = relative.size();
    bool go_on = true;
    for (const auto& [name, d_type] : names.value()) {
        entry.depth = depth;
        entry.size = 0;
        entry.type = type_of_dirent(d_type);
        if (d_type == DT_UNKNOWN || (options.sizes && d_type == DT_REG)) {
            struct stat st {};
            if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            entry.type = type_of_mode(st.st_mode);
            if (entry.type == EntryType::File && options.sizes) entry.size = static_cast<std::uint64_t>(st.st_size);
        }
        if (base != 0) relative += '/';
        relative += name;
        const bool folder = entry.type == EntryType::Directory;
        if (!folder || options.include_directories) go_on = visit(entry);
        if (go_on && folder && depth < options.max_depth) {
            int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) go_on = walk_folder(child, entry, depth + 1, options, visit);
        }
        relative.resize(base);
        if (!go_on) break;
    }
    ::closedir(dir);
    return go_on;
}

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

// ---- folder maker ------------------------------------------------------------------

Result<void> FolderMaker::make(std::string_view relative) {
    if (relative.empty() || made_.count(std::string(relative))) return {};
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        std::size_t next = relative.find('/', pos);
        if (next == std::string_view::npos) next = relative.size();
        const std::string prefix(relative.substr(0, next));
        if (!made_.count(prefix)) {
            if (auto r = make_directory(destination_ / prefix, /*existing_ok=*/true); !r) return r;
            made_.insert(prefix);
        }
        pos = next + 1;
    }
    return {};
}

Result<void> FolderMaker::make_parent(std::string_view relative) {
    auto slash = relative.rfind('/');
    if (slash == std::string_view::npos) return {};
    return make(relative.substr(0, slash));
}

Result<EntryType> look_up(const stdfs::path& path) {
    if (bad(path)) return EntryType::Missing;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return EntryType::Missing;
        return AppError::io_errno(errno);
    }
    return type_of_mode(st.st_mode);
}

EntryType entry_type(const stdfs::path& path) {
    auto type = look_up(path);
    return type ? type.value() : EntryType::Unknown;
}

bool exists(const stdfs::path& path) { return entry_type(path) != EntryType::Missing; }
bool is_file(const stdfs::path& path) { return entry_type(path) == EntryType::File; }
bool is_directory(const stdfs::path& path) { return entry_type(path) == EntryType::Directory; }

Result<EntryType> look_up_resolved(const stdfs::path& path) {
    if (bad(path)) return EntryType::Missing;
    struct stat st {};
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

bool longer_than_system_allows(const stdfs::path& path) { return path.native().size() >= PATH_MAX; }

// ---- contained roots ---------------------------------------------------------

ContainedRoot::ContainedRoot(stdfs::path root) : root_(std::move(root)) {}

std::optional<std::string> normalize_relative(std::string_view relative) {
    auto parts = split_relative(relative);
    if (!parts) return std::nullopt;
    std::string out;
    for (auto part : *parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::optional<stdfs::path> ContainedRoot::join(std::string_view relative) const {
    auto parts = split_relative(relative);
    if (!parts || bad(root_)) return std::nullopt;
    stdfs::path out = root_;
    for (auto part : *parts) out /= stdfs::path(std::string(part));
    return out;
}

std::optional<stdfs::path> ContainedRoot::join_no_links(std::string_view relative, bool last_may_be_link) const {
    auto parts = split_relative(relative);
    if (!parts || bad(root_)) return std::nullopt;
    stdfs::path out = root_;
    bool checking = true;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        out /= stdfs::path(std::string((*parts)[i]));
        if (!checking || (last_may_be_link && i + 1 == parts->size())) continue;
        struct stat st {};
        if (::lstat(out.c_str(), &st) != 0) {
            checking = false;  // nothing exists below a missing component
            continue;
        }
        if (S_ISLNK(st.st_mode)) return std::nullopt;
    }
    return out;
}

Result<stdfs::path> ContainedRoot::create_directories(std::string_view relative) const {
    auto parts = split_relative(relative);
    if (!parts || bad(root_)) return AppError::io_errno(ENOENT);
    Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return AppError::io_errno(errno);
    stdfs::path out = root_;
    for (auto part : *parts) {
        std::string name(part);
        if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return AppError::io_errno(errno);
        // O_NOFOLLOW: a link standing where a folder should be is refused.
        Fd child(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) return AppError::io_errno(errno == ELOOP ? ENOTDIR : errno);
        dir = std::move(child);
        out /= stdfs::path(name);
    }
    return out;
}

// ---- walking -------------------------------------------------------------------

Result<void> walk(const stdfs::path& root, const WalkOptions& options,
                  const std::function<bool(const WalkEntry&)>& visit) {
    if (bad(root)) return AppError::io_errno(ENOENT);
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return AppError::io_errno(errno);
    WalkEntry entry;
    entry.type = EntryType::Directory;
    walk_folder(dir, entry, 1, options, visit);
    return {};
}

Result<std::vector<std::string>> list_directory(const stdfs::path& dir) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return AppError::io_errno(errno);
    auto names = read_names(fd.get());
    if (!names) return names.error();
    std::vector<std::string> out;
    out.reserve(names.value().size());
    for (auto& [name, type] : names.value()) out.push_back(std::move(name));
    return out;
}

// ---- removing and creating -----------------------------------------------------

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

namespace {
bool owned_by_me(const stdfs::path& path, EntryType type) {
    auto info = entry_info(path);
    return info && info->type == type && info->owner == static_cast<std::uint32_t>(::geteuid());
}
}  // namespace

bool is_own_directory(const stdfs::path& dir) { return owned_by_me(dir, EntryType::Directory); }
bool is_own_file(const stdfs::path& path) { return owned_by_me(path, EntryType::File); }

bool remove_empty_directory(const stdfs::path& dir) {
    // rmdir never follows a link in the last component (ENOTDIR), and says
    // why it failed (ENOTEMPTY, ENOENT) in errno.
    if (bad(dir)) {
        errno = ENOENT;
        return false;
    }
    return ::rmdir(dir.c_str()) == 0;
}

Result<void> create_directories(const stdfs::path& dir) {
    if (bad(dir)) return AppError::io_errno(ENOENT);
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) return AppError::io_errno(ec.value());
    return {};
}

// ---- whole files -----------------------------------------------------------------

Result<std::string> read_file(const stdfs::path& path, std::uint64_t max_size, bool follow_link) {
    if (bad(path)) return AppError::io_errno(ENOENT);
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
        if (out.size() > max_size) return AppError::io_errno(EFBIG);
    }
    return out;
}

Result<void> write_file(const stdfs::path& path, std::string_view data) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return AppError::io_errno(errno);
    if (!write_all(fd.get(), data)) return AppError::io_errno(errno);
    if (::close(fd.release()) != 0) return AppError::io_errno(errno);
    return {};
}

void set_before_rename_hook(BeforeRenameHook hook) { g_before_rename.store(hook); }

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

Result<void> sync_file_system(const stdfs::path& path) {
    if (bad(path)) return AppError::io_errno(ENOENT);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return AppError::io_errno(errno);
    if (::syncfs(fd.get()) != 0) return AppError::io_errno(errno);
    return {};
}

std::optional<std::uint64_t> file_system_id(const stdfs::path& path) {
    struct stat st {};
    if (bad(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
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
