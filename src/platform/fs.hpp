#pragma once
// The one file-system layer. Every module that walks, reads, writes, copies or
// deletes goes through here, so the two rules hold in one place: a path from
// outside never leaves the folder it belongs to, and links are never followed
// out of a folder we walk, copy or delete in. No raw POSIX file calls or
// std::filesystem walks elsewhere; a caller keeps only its own policy on top
// (ZIP, tar, status, uninstall, asset lookup). Files from outside are opened
// without following a link, except where a link is a fair stand-in for the
// file and the caller says so (the archive being extracted, obs64.exe).
//
// One header over sources split by concern:
//   fs.cpp              lookups and walks: what is at a path, by the one
//                       presence rule; the names below a folder
//   fs_paths.cpp        path texts, the Windows-path splitter (the one
//                       drive-letter test), containment, ContainedRoot, FolderMaker
//   fs_files.cpp        open files and single entries: streaming reads and
//                       writes, links, modes, folders one at a time
//   fs_whole_files.cpp  whole files read or written at once, temporaries
//                       beside them, copies, moves, renames and syncs
//   fs_placing.cpp      many files at once: FilePlacer and PresenceCheck
//   fs_removing.cpp     removals that never follow a link: a path, a tree,
//                       many entries through their folders' handles (FolderRemover)
//   fs_locks.cpp        FileLock (flock(2)) and SlotLock (open-file-description locks)
//   fs_detail.hpp       the helpers only those sources share

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/error.hpp"

namespace velkin::platform::fs {

namespace stdfs = std::filesystem;

// True when a path text holds a NUL: such a text never reaches a system call;
// every question about it answers as for a path that does not exist.
bool has_nul(std::string_view text);

// What is at a path, without following a link in its last component.
// Missing only when nothing is there (ENOENT, or ENOTDIR: something on the
// way is no folder); a path whose lookup fails otherwise (EACCES on a folder
// on the way, EIO, ELOOP) is Unknown: it may well be there.
enum class EntryType { Missing, File, Directory, Link, Other, Unknown };
EntryType entry_type(const stdfs::path& path);
// The same with the reason for an Unknown, which it never answers.
Result<EntryType> look_up(const stdfs::path& path);
bool exists(const stdfs::path& path);        // anything at all, a link counts, so does Unknown
bool is_file(const stdfs::path& path);       // a regular file, not through a link
bool is_directory(const stdfs::path& path);  // a real folder, not through a link

// What a path leads to with links followed, by the same rule: a dangling
// link is Missing, one whose lookup fails otherwise (a folder on the way that
// may not be entered, a loop) is Unknown. For paths the user chose, such as an
// OBS folder, where a linked folder is a real answer. A caller that needs a
// file it can use takes Unknown as "not usable", never as "missing".
EntryType resolved_type(const stdfs::path& path);
// The same with the reason for an Unknown, which it never answers.
Result<EntryType> look_up_resolved(const stdfs::path& path);
// The lookup or call failed because a path or a name in it is longer than
// the system allows (ENAMETOOLONG).
bool is_name_too_long(const AppError& error);
// The path is longer than any the system takes whole (PATH_MAX): every call
// given it fails so. Told from the text alone, without a lookup.
bool longer_than_system_allows(const stdfs::path& path);

// ---- temporaries beside a file ------------------------------------------------
// A file is written under a temporary name beside its place and renamed over
// it: ".<name>.<pid>-<n>.tmp", with the name cut short (at a character's
// start) so that the whole stays within the 255 bytes a name may take; a file
// whose own name is near that limit can be written so too.
std::string temporary_name(std::string_view name, long pid, std::uint64_t n);
// The pid in a temporary name made for `name`; nullopt for any other name.
std::optional<long> temporary_pid(std::string_view candidate, std::string_view name);

// ---- path texts ----------------------------------------------------------------
// Outside path texts (package entries, recorded files) follow Windows rules:
// "/" and "\" both separate, "X:" at the start is a drive. Each caller keeps
// its own policy on top of these.

bool is_path_separator(char c);
// The text starts with a drive prefix ("C:", "c:").
bool starts_with_drive(std::string_view text);
// Every part between separators, empty ones included ("a//b/" gives a, "", b, "").
std::vector<std::string_view> split_path_parts(std::string_view text);

struct WindowsPath {
    bool drive = false;   // "X:" prefix
    bool rooted = false;  // a separator right after the prefix (or at the start)
    // The parts after the drive prefix, as split_path_parts gives them (a
    // rooted text starts with an empty part).
    std::vector<std::string_view> parts;
};
WindowsPath split_windows_path(std::string_view text);

// ---- containment ------------------------------------------------------------------

// A path with "." and ".." resolved lexically and no trailing separator.
stdfs::path normal_path(const stdfs::path& path);
// The text before the last "/" ("/" for a name at the top): equal for two
// paths whose parent_path() is equal, without making either. For telling
// cheaply whether the next of many paths is in the same folder as the last.
std::string_view parent_text(const stdfs::path& path);
// `path` lies below `root` (both normalised lexically), not equal to it.
bool is_strictly_inside(const stdfs::path& path, const stdfs::path& root);
// A folder strictly between `root` and `path` is a link.
bool has_link_between(const stdfs::path& root, const stdfs::path& path);

// The same questions for many paths below one folder (an install's or an
// uninstall's files): the root is normalised once, containment is a prefix
// test, and each folder is asked once whether it is a link.
class FolderChecks {
public:
    explicit FolderChecks(const stdfs::path& root);
    const stdfs::path& root() const { return root_; }  // normalised
    // is_strictly_inside(path, root).
    bool contains(const stdfs::path& path) const;
    // has_link_between(root, path); folders found real are remembered.
    bool link_between(const stdfs::path& path);

private:
    bool contains_text(const std::string& normal) const;
    stdfs::path root_;
    std::string prefix_;  // the root's text with a trailing "/"
    std::unordered_set<std::string> real_folders_;
    std::string last_real_;  // the folder whose path link_between() last found free of links
};

// A folder that relative paths from outside are resolved against.
class ContainedRoot {
public:
    explicit ContainedRoot(stdfs::path root);
    const stdfs::path& path() const { return root_; }

    // Joins a relative path ("/" or "\\" separated) below the root. Refused
    // (nullopt): empty or only "." parts, absolute, drive ("C:") or root
    // prefixes, any ".." component, a NUL. "." components and repeated
    // separators are dropped.
    std::optional<stdfs::path> join(std::string_view relative) const;

    // join() plus: no component between the root and the target is a link,
    // nor the target itself unless `last_may_be_link` (a link that is itself
    // removed or replaced). For paths that will be written or removed.
    std::optional<stdfs::path> join_no_links(std::string_view relative, bool last_may_be_link = false) const;

    // Creates the folder `relative` and its missing parents below the root,
    // never passing through a link below the root; the full path.
    Result<stdfs::path> create_directories(std::string_view relative) const;

private:
    stdfs::path root_;
};

// Creates the folders of "/"-separated relative paths below a destination,
// one component at a time, refusing any component that exists as a link or
// a file, so nothing is ever written through a link. Folders already made or
// checked by this maker are not asked again.
class FolderMaker {
public:
    explicit FolderMaker(stdfs::path destination) : destination_(std::move(destination)) {}
    Result<void> make(std::string_view relative);
    // The folders of the path's parent ("a/b" for "a/b/c.dll").
    Result<void> make_parent(std::string_view relative);

private:
    stdfs::path destination_;
    std::unordered_set<std::string> made_;
};

// The normalised relative form of an outside path ("a/b/c.dll"), or nullopt
// when join() would refuse it.
std::optional<std::string> normalize_relative(std::string_view relative);

struct WalkEntry {
    std::string relative;  // "/"-separated bytes as on disk, below the walked root
    EntryType type;        // File, Directory, Link or Other (never Missing or Unknown)
    std::uint64_t size = 0;  // files only, and only when WalkOptions::sizes
    int depth = 1;         // 1 for the root's own children
};

struct WalkOptions {
    int max_depth = 64;           // folders at this depth are listed but not entered
    bool include_directories = true;
    bool sizes = true;            // false saves a stat per entry where sizes are not needed
};

// Walks below `root` in name order (byte order, depth first), never entering
// links (the root itself may be one). Unreadable folders and entries are
// skipped. `visit` returns false to stop early. Fails only when the root
// itself cannot be opened.
Result<void> walk(const stdfs::path& root, const WalkOptions& options,
                  const std::function<bool(const WalkEntry&)>& visit);

// The names directly in a folder, in byte order ("." and ".." left out).
Result<std::vector<std::string>> list_directory(const stdfs::path& dir);

// Removes a file or link (the link itself, never its target). A missing path
// is not an error; a folder is.
Result<void> remove_file(const stdfs::path& path);
// Removes a folder and everything below it without following links (a link
// inside is removed as a link; `path` itself, when a link, too). A missing
// path is not an error.
Result<void> remove_tree(const stdfs::path& path);
// Removes `dir` if it is an empty real folder; true when removed.
bool remove_empty_directory(const stdfs::path& dir);
// Empties the real folder `dir` (a link there is refused, ENOTDIR) but for
// its entry `kept`, as remove_tree() empties one. `before_each` runs before
// each entry goes, in name order.
Result<void> remove_contents_except(const stdfs::path& dir, std::string_view kept,
                                    const std::function<void()>& before_each = {});

// Removes many entries below one folder as `rm -r` does: through handles of
// their folders, each opened from the one above it without following a link
// (O_DIRECTORY | O_NOFOLLOW), each entry removed relative to its folder
// (unlinkat). A folder on the way that is a link, also one swapped in after
// the caller looked, is refused (ELOOP), never passed through. The handles
// of the last path's folders stay open: the next entry of the same folder
// costs one unlinkat, one of a folder beside it one openat more. A held
// folder moved away meanwhile is still the one removed from.
// Paths are whole paths below the root, as `root / part / ...` spells them
// (no "." or ".." parts); others are EINVAL. The root itself is opened
// following links: the caller chose it.
class FolderRemover {
public:
    explicit FolderRemover(stdfs::path root);
    ~FolderRemover();
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;

    const stdfs::path& root() const { return root_; }
    // As remove_file(): the link itself; nothing there (also a file where a
    // folder on the way should be) is not an error, a folder is (EISDIR).
    Result<void> remove_file(const stdfs::path& path);
    // As remove_tree(): never following links below; nothing there is not an
    // error.
    Result<void> remove_tree(const stdfs::path& path);
    // As remove_empty_directory(): true when removed, else false with errno
    // set (ENOTEMPTY, ENOENT, ENOTDIR for something else there, ELOOP for a
    // link on the way).
    bool remove_empty_directory(const stdfs::path& dir);
    // Whether a real folder holds nothing; reading stops at the first entry,
    // and one that cannot be read counts as there. A link there is ENOTDIR.
    Result<bool> directory_is_empty(const stdfs::path& dir);

private:
    struct Entry {
        int folder;        // the handle of the folder holding it
        const char* name;  // its name there (the end of the path's text)
    };
    Result<Entry> entry(const stdfs::path& path);
    void close_below(std::size_t depth);
    stdfs::path root_;
    std::string prefix_;              // the root's text with a trailing "/"
    std::vector<int> folders_;        // [0] the root, then one per held name
    std::vector<std::string> names_;  // the held folders below the root
    std::string held_;                // names_ joined with "/"
};

// A real folder (not a link) owned by the user this process runs as: what
// the program made itself, told from a look-alike another user made.
bool is_own_directory(const stdfs::path& dir);
// The same for a regular file.
bool is_own_file(const stdfs::path& path);
// Creates a folder and its missing parents (like mkdir -p). Links in the part
// that already exists are followed: the caller chose this path. For folders
// named from outside use ContainedRoot::create_directories.
Result<void> create_directories(const stdfs::path& dir);
// The folder a failed create_directories(`dir`) could not make: the first
// on the way down to `dir` that is no folder (missing, something else, or
// not to be looked up), else `dir` itself.
stdfs::path folder_not_made(const stdfs::path& dir);

// Whole-file read and write. The read refuses a link in the last component
// unless `follow_link` (for files the user may have linked, like the state
// file); a file larger than `max_size` is an error. The write creates or
// truncates, and refuses to write through a link.
Result<std::string> read_file(const stdfs::path& path, std::uint64_t max_size = UINT64_MAX,
                              bool follow_link = false);
Result<void> write_file(const stdfs::path& path, std::string_view data);
// Replaces a file so a crash leaves the old one or the whole new one: the
// data goes to a synced temporary file in the same folder, renamed over the
// target (a link there is replaced, not written through). The folder must
// exist; the temporary file is removed on failure.
Result<void> write_file_atomically(const stdfs::path& path, std::string_view data);

// Test seam: called with the synced temporary file just before the rename.
// A test can end the process there to stand in for a crash. Null: no call.
using BeforeRenameHook = void (*)(const stdfs::path& temporary);
void set_before_rename_hook(BeforeRenameHook hook);

// Copies a regular file. The source must not be a link; an existing
// destination link is replaced, never written through (so is a hard-linked
// destination: the copy is a new file renamed into place). Overwrites an
// existing destination file. The copy keeps the source's permission bits
// (set-user and set-group ids dropped) plus `add_mode`, set from the one
// fstat of the source.
Result<void> copy_file(const stdfs::path& from, const stdfs::path& to, unsigned add_mode = 0);

// Copies many files into a few folders, as an install does, with
// copy_file()'s contract for each. Each folder is opened once and the files
// in it are made relative to it. A finished copy, closed for writing (so
// its blocks lie beside the last copy's, as cp's do), waits under its
// temporary name for a background thread that writes it out, a batch at a
// time, and only then renames it into place (a rename never shows a file
// whose data is not yet on disk), so neither the write-out nor the renames
// hold up the next copy. A failure to place a copy is returned by the
// next copy_file() or by finish(), and failed_target() names the copy it
// is about; after it, the copies still waiting are dropped. finish() waits
// until every copy handed over is placed or dropped, as does the placer's
// end: nothing is renamed after either. Call it before anything looks at
// or rolls back the placed files.
//
// The queue: at most 128 copies wait (each holds a descriptor until its
// rename, so the queue, the batch being started and the one being renamed
// hold at most three times that), and copy_file() waits for room when it is
// full. The thread sleeps until the queue holds the smaller of the batch (8)
// and that limit, both above 0 (asserted at compile time, so a full queue
// always wakes it), or until finish(), and then takes the whole queue as
// its next batch, the batch before it already being written out. Closing a
// copy before its write-out matters on ext4: a file still open for writing
// gets a reserve past its end, so files written out so lie apart and cost
// more to remove; and ext4's blocks stay unwritten until the write ends,
// hence the wait before each rename.
class FilePlacer {
public:
    FilePlacer();
    ~FilePlacer();
    FilePlacer(const FilePlacer&) = delete;
    FilePlacer& operator=(const FilePlacer&) = delete;

    Result<void> copy_file(const stdfs::path& from, const stdfs::path& to, unsigned add_mode = 0);
    Result<void> finish();
    // The target of the copy the last failure returned is about (an earlier
    // copy than the one just handed over, where placing that one failed);
    // empty before any failure.
    const stdfs::path& failed_target() const { return failed_; }

private:
    struct Folder;
    struct Handed;
    struct Writeback;
    Result<int> folder(Folder& cache, const stdfs::path& dir);
    Result<Handed> hand_over(const stdfs::path& from, const stdfs::path& to, unsigned add_mode);
    std::unique_ptr<Folder> from_, to_;
    std::unique_ptr<Writeback> writeback_;
    stdfs::path failed_;
    long pid_;  // in the temporary names
    unsigned umask_;
};

// Whether many paths exist, each folder listed once: for the files of an
// install, where one listing per folder costs far less than a stat per file.
// A folder that cannot be listed is asked path by path.
class PresenceCheck {
public:
    // look_up_resolved(): what the path leads to, a link followed; an error
    // when it can be neither found in a listing nor looked up.
    Result<EntryType> resolved(const stdfs::path& path);
    // look_up(): the entry's own type, a link being Link; an error when the
    // path can be neither found in a listing nor looked up (EACCES on a
    // folder that may not be entered), never Missing for it.
    Result<EntryType> type(const stdfs::path& path);
    // The caller removed `path` (a `folder` with all below it): later answers
    // agree without listing again.
    void removed(const stdfs::path& path, bool folder);

private:
    struct Listing {
        bool listed = false;
        std::unordered_map<std::string, unsigned char> types;  // name -> d_type
    };
    const Listing& listing(const stdfs::path& dir);
    std::unordered_map<std::string, Listing> folders_;
};

// Moves within one file system (rename); falls back to copy and remove.
Result<void> move_file(const stdfs::path& from, const stdfs::path& to);
// Renames in one step, replacing what is at `to`; never copies, so a move
// across file systems is EXDEV. For a complete file put in place of another.
Result<void> rename_file(const stdfs::path& from, const stdfs::path& to);
// Renames in one step only when nothing is at `to` (EEXIST otherwise, even
// for an empty folder, which a plain rename would replace).
Result<void> rename_to_new_name(const stdfs::path& from, const stdfs::path& to);
// Makes the renames and new names in a folder durable (fsync of the folder).
Result<void> sync_directory(const stdfs::path& dir);
// Flushes the whole file system that holds `path` (syncfs): one call for
// many files written, where a sync per file costs far more. A `path` that
// may not be opened (a folder its owner may enter but not read) is flushed
// through the nearest folder above it on the same file system that opens,
// else through sync(2).
Result<void> sync_file_system(const stdfs::path& path);
// Which file system holds `path` (its device number, links followed);
// nullopt when it cannot be reached.
std::optional<std::uint64_t> file_system_id(const stdfs::path& path);

namespace detail {
// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_;
};

}  // namespace detail

// What fstat/lstat tell of a file: its type, permission bits (07777), size
// and times.
struct FileTime {
    std::int64_t seconds = 0;
    long nanoseconds = 0;
};
struct FileInfo {
    EntryType type = EntryType::Other;
    unsigned permissions = 0;
    std::uint64_t size = 0;
    FileTime accessed, modified;
    std::uint64_t links = 1;  // names the file has (hard links)
    std::uint32_t owner = 0;  // the owning user's id
};
// The same for a path, its last link not followed; nullopt when nothing is there.
std::optional<FileInfo> entry_info(const stdfs::path& path);
// The same with the reason when nothing can be told (ENOENT, ENOTDIR, EACCES).
// `follow_link` follows a link in the last component, for a path the caller
// resolved or chose itself.
Result<FileInfo> entry_info_or_error(const stdfs::path& path, bool follow_link = false);

// Sets the permission bits of a file or folder; a link there is refused (ELOOP).
Result<void> set_mode(const stdfs::path& path, unsigned mode);

// Creates one folder (0755 less the umask) whose parent exists. A link or a
// file at that place is refused (ELOOP, ENOTDIR), so nothing below it can be
// written through a link; an existing folder is EEXIST unless `existing_ok`.
Result<void> make_directory(const stdfs::path& dir, bool existing_ok = false);

// Makes `to` a second name of the file `from` (a link is linked as itself).
Result<void> hard_link(const stdfs::path& from, const stdfs::path& to);
// Makes at `to` a link with the same target text as the link `from`: the
// link is copied, never what it points to. A file or link at `to` is
// replaced, a folder refused (EISDIR).
Result<void> copy_link(const stdfs::path& from, const stdfs::path& to);

// Creates a new folder named `prefix` plus six unique characters, mode 0700
// (never one that exists); its path.
Result<stdfs::path> make_unique_directory(const stdfs::path& prefix);

// Bytes free to an unprivileged writer on the file system holding `path`.
std::optional<std::uint64_t> free_space(const stdfs::path& path);

// A file open for reading, closed when destroyed. Unless `follow_link`, a
// link at the path is refused.
class InputFile {
public:
    static Result<InputFile> open(const stdfs::path& path, bool follow_link = false);

    Result<FileInfo> info() const;
    // Up to `size` bytes from the current position; 0 at the end.
    Result<std::size_t> read(void* buffer, std::size_t size);
    // Exactly `size` bytes at `offset`; false on an error or the end first.
    bool read_at(void* buffer, std::size_t size, std::uint64_t offset) const;
    // A second, independent descriptor on the same open file.
    Result<InputFile> duplicate() const;

    // For libraries that read the descriptor themselves; release() hands it
    // over for good (zip_fdopen closes it).
    int descriptor() const { return fd_.get(); }
    int release() { return fd_.release(); }

private:
    explicit InputFile(int fd) : fd_(fd) {}
    detail::Fd fd_;
};

// A file written piece by piece. It is never opened through a link at its
// path (O_NOFOLLOW). Destroying it closes it without a check; close()
// reports a delayed write error.
class OutputFile {
public:
    enum class Create {
        Truncate,   // made when missing, emptied when there
        Exclusive,  // only made new: an existing file or link is EEXIST
        Append,     // made when missing, written at its end
    };
    static Result<OutputFile> create(const stdfs::path& path, Create how, unsigned mode);
    // A new file named `prefix` plus six unique characters (0600), for data
    // renamed into place once complete.
    static Result<OutputFile> create_unique(const stdfs::path& prefix);

    const stdfs::path& path() const { return path_; }
    // What fstat tells of the open file.
    Result<FileInfo> info() const;
    Result<void> write(std::string_view data);
    // Copies what is left of `in` (the kernel copies where it can).
    Result<void> copy_from(InputFile& in);
    Result<void> set_mode(unsigned mode);
    // Flushes the data to the disk (fsync), before a rename makes it count.
    Result<void> sync();
    // Sets the modification time, and the access time unless nullopt.
    Result<void> set_times(std::optional<FileTime> accessed, FileTime modified);
    Result<void> close();
    // Closes and removes the file: for data given up half written.
    void discard();

private:
    OutputFile(int fd, stdfs::path path) : fd_(fd), path_(std::move(path)) {}
    detail::Fd fd_;
    stdfs::path path_;
};

// A folder held open for calls that take a folder descriptor, such as
// reaching a socket through /proc/self/fd when its path is too long. Nothing
// is read through it (O_PATH). Unless `follow_link`, a link at the path is
// refused (ENOTDIR).
class DirectoryHandle {
public:
    static Result<DirectoryHandle> open(const stdfs::path& dir, bool follow_link = false);
    int descriptor() const { return fd_.get(); }

private:
    explicit DirectoryHandle(int fd) : fd_(fd) {}
    detail::Fd fd_;
};

// An exclusive advisory lock (flock) on a lock file, made when missing and
// never opened through a link; closing it when destroyed drops the lock.
// Within one process take it once.
class FileLock {
public:
    // Opens the lock file and takes the lock; other processes taking it wait.
    static Result<FileLock> acquire(const stdfs::path& path);
    // Opens the lock file without taking the lock.
    static Result<FileLock> open(const stdfs::path& path);
    // Takes the lock without waiting: false when another holder has it.
    Result<bool> try_lock();

    // Writes `data` to a new file beside `path`, locked before anything is
    // written, syncs it and renames it to `path`: the file is never seen
    // incomplete or unlocked. The lock stays held; `path` is replaced.
    static Result<FileLock> publish(const stdfs::path& path, std::string_view data);
    // Locks an existing file without waiting and without making one:
    // nullopt when another holder has it, or when `path` names another file
    // by the time the lock is taken (it was replaced or removed meanwhile).
    static Result<std::optional<FileLock>> try_existing(const stdfs::path& path);

private:
    explicit FileLock(int fd) : fd_(fd) {}
    detail::Fd fd_;
};

// Locks on a lock file that exists only while someone uses it. Each slot
// (one byte of the file) is locked apart from the others, shared or
// exclusive, by open file (so two threads of one process exclude each other
// too). A lock counts only while the path still names the file it was taken
// on: the last user removes the file on release, and a file left by a killed
// holder is taken over or removed by the next comer. Never opened through a
// link.
class SlotLock {
public:
    enum class Mode { Shared, Exclusive };
    // Opens the lock file (made when missing) and takes `slot`, waiting for
    // other holders.
    static Result<SlotLock> take(const stdfs::path& path, unsigned slot, Mode mode);
    // The same without waiting for other holders: nullopt while one holds
    // `slot`. Only a last user removing the file is waited for.
    static Result<std::optional<SlotLock>> take_now(const stdfs::path& path, unsigned slot, Mode mode);
    // Takes one more slot of the held file without waiting: false when another
    // holder has it. (A first slot is always waited for: the file's last user
    // may be removing it.)
    Result<bool> try_take(unsigned slot, Mode mode);
    // Drops one slot; the file stays held by the others.
    void release(unsigned slot);
    // Removes the file at `path` when no one holds any of its slots.
    static void remove_if_unused(const stdfs::path& path);

    SlotLock(SlotLock&&) noexcept = default;
    SlotLock& operator=(SlotLock&&) = delete;
    // Drops every slot, then removes the file unless another user holds it.
    ~SlotLock();

private:
    SlotLock(int fd, stdfs::path path) : fd_(fd), path_(std::move(path)) {}
    // take (`wait`) and take_now: nullopt only without waiting.
    static Result<std::optional<SlotLock>> take_slot(const stdfs::path& path, unsigned slot, Mode mode, bool wait);
    detail::Fd fd_;
    stdfs::path path_;
};

}  // namespace velkin::platform::fs
