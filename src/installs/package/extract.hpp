#pragma once
// Unpacking a downloaded package into the install workspace. Only ZIP and
// tar.xz are accepted; every entry path is checked before anything is
// written, nothing is ever created as a link, and the cancel predicate is
// consulted around every entry. A tar.xz is decoded to the end of its last
// .xz stream and its tar must close with its end-of-archive marker: one cut
// short, between entries or where a stream ends, is refused, never taken
// for the whole package.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "model/enums.hpp"
#include "model/error.hpp"
#include "platform/disk_space.hpp"

namespace velkin::installs {

// Limits that stop a decompression bomb before the disk fills.
struct ExtractLimits {
    std::uint64_t max_entries = 100000;
    std::uint64_t max_total_bytes = 4ull << 30;
};

// What one extraction may write: `ceiling`, or less when the disk is fuller,
// always leaving a reserve of 5 % of the disk (at most 1 GiB) for whatever
// else writes there. With the disk unknown, the ceiling.
std::uint64_t extraction_byte_budget(std::optional<platform::fs::DiskSpace> disk, std::uint64_t ceiling);

inline constexpr const char* kExtractCanceled = "Installation was canceled during extraction.";
// The refusals for a package's size and number of entries.
inline constexpr const char* kExtractTooManyEntries = "The archive has too many entries to extract safely.";
inline constexpr const char* kExtractTooLarge = "The archive is too large to extract safely.";
inline constexpr const char* kExtractLongerThanDeclared = "an entry holds more bytes than its header declares";

// Empties `destination` (deleting it with all it holds) and fills it from the
// archive. `cancel` returns true once the install has been canceled. A
// package refused for its size or its number of entries leaves the
// destination empty; other failures leave what was written.
Result<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                             std::optional<model::PackageFileType> file_type,
                             const std::function<bool()>& cancel,
                             const ExtractLimits& limits = {});

}  // namespace velkin::installs
