#pragma once
// Helpers shared by the file-system layer's own sources; nothing outside
// src/platform includes this.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "platform/fs.hpp"

namespace velkin::platform::fs::detail {

inline bool bad(const stdfs::path& p) { return has_nul(p.native()); }

EntryType type_of_mode(mode_t mode);
FileInfo info_of(const struct stat& st);

// Writes all of `data`, retrying after EINTR; false with errno set.
bool write_all(int fd, std::string_view data);
// Copies the rest of one open file to another; false with errno set. With
// the source's size known, the copy ends on reaching it, without a last
// call to find the end.
bool copy_bytes(int from, int to, std::optional<std::uint64_t> size = std::nullopt);

// Numbers the temporary files a process makes beside their targets.
extern std::atomic<unsigned> g_temp_counter;

// Copies the regular file `from_name` in `from_dir` (never through a link) to
// `to_name` in `to_dir`: a new file, named "." + to_name + temp_prefix + a
// number + ".tmp", renamed into place. It gets the source's permission bits
// plus `add_mode`, with a chmod only when `umask` took one of them (0777:
// always). The placed copy, still open unless `close_before_rename` (then a
// failed close leaves the target as it was).
Result<Fd> place_copy(int from_dir, const char* from_name, int to_dir, const std::string& to_name, unsigned add_mode,
                      unsigned umask, const std::string& temp_prefix, bool close_before_rename);

}  // namespace velkin::platform::fs::detail
