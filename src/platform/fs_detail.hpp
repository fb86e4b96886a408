#pragma once
// Helpers shared by the file-system layer's own sources; nothing outside
// src/platform includes this.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs.hpp"

namespace velkin::platform::fs::detail {

inline bool bad(const stdfs::path& p) { return has_nul(p.native()); }

EntryType type_of_mode(mode_t mode);
// A listing's d_type; DT_UNKNOWN gives Other, so ask with an lstat then.
EntryType type_of_dirent(unsigned char d_type);
FileInfo info_of(const struct stat& st);

// Writes all of `data`, retrying after EINTR; false with errno set.
bool write_all(int fd, std::string_view data);
// Copies the rest of one open file to another; false with errno set. With
// the source's size known, the copy ends on reaching it, without a last
// call to find the end.
bool copy_bytes(int from, int to, std::optional<std::uint64_t> size = std::nullopt);

// The names in an open folder, which stays open for the caller, in byte
// order with their types ("." and ".." left out).
using Names = std::vector<std::pair<std::string, unsigned char>>;
Result<Names> read_names(int dir_fd);

// Removes one entry of an open folder, a folder with all below it, never
// following links. A missing entry is not an error.
Result<void> remove_entry_at(int dir_fd, const char* name);

// The folder holding `target` ("." for a bare name).
stdfs::path folder_of(const stdfs::path& target);
// A new, exclusively created file beside `target`, under a temporary name.
Result<std::pair<Fd, stdfs::path>> create_temp_beside(const stdfs::path& target, mode_t mode);

// Numbers the temporary files a process makes beside their targets.
extern std::atomic<unsigned> g_temp_counter;

// Copies the regular file `from_name` in `from_dir` (never through a link)
// into a new file in `to_dir` named temporary_name(to_name, pid, a number).
// It gets the source's permission bits plus `add_mode`, with a chmod
// only when `umask` took one of them (0777: always). On failure nothing of
// the copy is left.
struct TempCopy {
    Fd fd;             // still open
    std::string name;  // the temporary name in `to_dir`
};
Result<TempCopy> copy_to_temp(int from_dir, const char* from_name, int to_dir, const std::string& to_name,
                              unsigned add_mode, unsigned umask, long pid);

// copy_to_temp(), closed (a failed close leaves the target as it was) and
// renamed to `to_name`.
Result<void> place_copy(int from_dir, const char* from_name, int to_dir, const std::string& to_name, unsigned add_mode,
                        unsigned umask, long pid);

}  // namespace velkin::platform::fs::detail
