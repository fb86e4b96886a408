// Path texts and containment: how outside paths are split, whether a path
// stays inside its folder without passing a link, and the folders outside
// paths are joined to and made in.
#include "platform/fs.hpp"
#include "platform/fs_detail.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkin::platform::fs {

using namespace detail;
// Looks for an embedded NUL, which would cut the text short once it is passed to a C call.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// ---- path texts ----------------------------------------------------------------

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// Only a letter followed by a colon counts as a drive. "C:x" is a drive, while "1:x" and "C" are
// not.
bool starts_with_drive(std::string_view text) {
    if (text.size() < 2 || text[1] != ':') return false;
    const char c = text[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Splits at every '/' and '\\' and keeps the empty parts. "a//b/" gives "a", "", "b", "", and
// empty text gives one empty part. The views point into `text`, so `text` must outlive them.
std::vector<std::string_view> split_path_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_path_separator(text[i])) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// For "C:\\x", the drive is taken off first and the leading separator marks the path rooted,
// giving parts "", "x". For "C:x", drive is set but rooted is not.
WindowsPath split_windows_path(std::string_view text) {
    WindowsPath out;
    out.drive = starts_with_drive(text);
    if (out.drive) text.remove_prefix(2);
    out.rooted = !text.empty() && is_path_separator(text.front());
    out.parts = split_path_parts(text);
    return out;
}

// ---- containment ------------------------------------------------------------------

stdfs::path normal_path(const stdfs::path& path) {
    stdfs::path p = path.lexically_normal();
    // lexically_normal leaves a trailing separator ("a/b/" stays "a/b/"), so the empty filename is
    // dropped to give "a/b". A bare root such as "/" has no relative path and is kept.
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

namespace {

// Normal already: paths built below a root usually are, and are not
// normalised again.
bool plain(const std::string& raw) {
    // This test is conservative: "/.hidden" also fails it. A false answer only costs a
    // normalisation, while a true answer must mean that normalising would change nothing.
    return raw.find("/.") == std::string::npos && raw.find("//") == std::string::npos &&
           (raw.empty() || raw.back() != '/') && raw.compare(0, 2, "./") != 0;
}

}  // namespace

// "/a/b" gives "/a", "/a" gives "/", and "a" gives empty. The view points into the path's own
// storage.
std::string_view parent_text(const stdfs::path& path) {
    const std::string& raw = path.native();
    const auto slash = raw.rfind('/');
    if (slash == std::string::npos) return {};
    return std::string_view(raw).substr(0, slash == 0 ? 1 : slash);
}

FolderChecks::FolderChecks(const stdfs::path& root) : root_(normal_path(root)), prefix_(root_.native()) {
    // A root of "/srv/data/" becomes "/srv/data" with prefix "/srv/data/". The prefix keeps
    // "/srv/datax" from matching. The root "/" keeps its single slash.
    if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
}

bool FolderChecks::contains(const stdfs::path& path) const {
    if (!plain(path.native())) return contains_text(normal_path(path).native());
    return contains_text(path.native());
}

bool FolderChecks::contains_text(const std::string& p) const {
    if (!root_.is_absolute()) {
        // Relative roots are compared part by part, as ".." may lead the path.
        const stdfs::path pp(p);
        auto pi = pp.begin();
        for (auto ri = root_.begin(); ri != root_.end(); ++ri, ++pi)
            if (pi == pp.end() || *pi != *ri) return false;
        // The root itself is not strictly inside it.
        if (pi == pp.end()) return false;
        for (; pi != pp.end(); ++pi)
            if (*pi == "..") return false;
        return true;
    }
    // The path must be longer than the prefix, so "/srv/data/" and "/srv/data" are both refused.
    return p.size() > prefix_.size() && p.compare(0, prefix_.size(), prefix_) == 0;
}

bool FolderChecks::link_between(const stdfs::path& path) {
    const bool normal = plain(path.native());
    const stdfs::path normalised = normal ? stdfs::path() : normal_path(path);
    const stdfs::path& p = normal ? path : normalised;
    const std::string& text = p.native();
    // Paths outside the root are not examined and report no link.
    if (!contains_text(text)) return false;
    // A path in the folder last found free of links needs no more asking.
    const std::string_view parent = parent_text(p);
    // last_real_ and real_folders_ persist across calls on one FolderChecks. A folder found real
    // is never asked about again, even if it changes later.
    if (!last_real_.empty() && parent == last_real_) return false;
    // Each folder from the root down to the path's parent, top down; the
    // remembered ones are real folders.
    std::size_t pos = prefix_.size();
    // For "/r/a/b/f" with prefix "/r/", this asks about "/r/a" and then "/r/a/b". The root and the
    // last component are not checked.
    for (;;) {
        const std::size_t slash = text.find('/', pos);
        if (slash == std::string::npos) break;
        std::string folder = text.substr(0, slash);
        if (!real_folders_.count(folder)) {
            if (entry_type(folder) == EntryType::Link) return true;
            real_folders_.insert(std::move(folder));
        }
        pos = slash + 1;
    }
    last_real_ = parent;
    return false;
}

// Each call builds a fresh FolderChecks, so nothing is remembered between calls.
bool is_strictly_inside(const stdfs::path& path, const stdfs::path& root) { return FolderChecks(root).contains(path); }

bool has_link_between(const stdfs::path& root, const stdfs::path& path) { return FolderChecks(root).link_between(path); }

namespace {

// The parts of an outside relative path, or nullopt when it must be refused:
// the layer's own rule refuses a root, a drive and any "..".
std::optional<std::vector<std::string_view>> split_relative(std::string_view text) {
    if (text.empty() || has_nul(text)) return std::nullopt;
    const WindowsPath split = split_windows_path(text);
    if (split.rooted || split.drive) return std::nullopt;
    std::vector<std::string_view> parts;
    for (auto part : split.parts) {
        if (part == "..") return std::nullopt;
        // Empty and "." parts are dropped, so "a//./b" gives a, b, and "./" leaves nothing and is
        // refused.
        if (!part.empty() && part != ".") parts.push_back(part);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

}  // namespace

// ---- contained roots ---------------------------------------------------------

ContainedRoot::ContainedRoot(stdfs::path root) : root_(std::move(root)) {}

// Both separators come out as '/', and "." and empty parts disappear: "a\\b/./c" gives "a/b/c".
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
    // Parts are appended one by one. Because split_relative refused roots, drives and "..", the
    // result stays below root_ as text; links are not looked at here.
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
        // With last_may_be_link set, only the final part skips the lstat. Once checking is off,
        // every later part is appended unchecked.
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
    // The root itself is opened normally, following links. Only the parts below it are held to
    // O_NOFOLLOW.
    Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return AppError::io_errno(errno);
    stdfs::path out = root_;
    for (auto part : *parts) {
        std::string name(part);
        // mkdirat runs relative to the folder descriptor just opened, so each step is not resolved
        // again from the path text. An existing entry is accepted here and judged by the openat
        // below.
        if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return AppError::io_errno(errno);
        // O_NOFOLLOW: a link standing where a folder should be is refused.
        Fd child(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A link refused by O_NOFOLLOW reports ELOOP, which is returned as ENOTDIR.
        if (!child.valid()) return AppError::io_errno(errno == ELOOP ? ENOTDIR : errno);
        dir = std::move(child);
        out /= stdfs::path(name);
    }
    return out;
}

// ---- folder maker ------------------------------------------------------------------

Result<void> FolderMaker::make(std::string_view relative) {
    // A whole path made before returns at once. Otherwise "a/b/c" visits "a", "a/b" and "a/b/c",
    // calling make_directory only for prefixes not yet in made_.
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
        // When next reached the end, pos becomes size + 1 and the loop ends.
        pos = next + 1;
    }
    return {};
}

Result<void> FolderMaker::make_parent(std::string_view relative) {
    auto slash = relative.rfind('/');
    // A bare name such as "f" has no parent to make. For "a/b/f", make receives "a/b".
    if (slash == std::string_view::npos) return {};
    return make(relative.substr(0, slash));
}

}  // namespace velkin::platform::fs
