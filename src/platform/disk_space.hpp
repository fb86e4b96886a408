#pragma once
// How full the file system holding a path is.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velkin::platform::fs {

struct DiskSpace {
    std::uint64_t available = 0;  // free to an unprivileged writer, as free_space
    std::uint64_t total = 0;      // the whole file system
};
std::optional<DiskSpace> disk_space(const std::filesystem::path& path);

}  // namespace velkin::platform::fs
