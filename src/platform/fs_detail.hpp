#pragma once
// Helpers shared by the file-system layer's own sources; nothing outside
// src/platform includes this.

#include <sys/stat.h>

#include <cstdint>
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

}  // namespace velkin::platform::fs::detail
