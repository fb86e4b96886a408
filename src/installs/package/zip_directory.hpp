#pragma once
// The ZIP central directory read byte by byte, for what libzip does not tell:
// names holding a NUL (libzip shows them as blanks) and where each entry's
// bytes lie in the file, so that entries sharing their data are refused.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.hpp"

namespace velkin::installs {

struct ZipDirectoryEntry {
    bool name_has_nul = false;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t header_offset = 0;  // of the entry's local header
};

struct ZipDirectory {
    std::uint64_t offset = 0;  // where the central directory begins
    std::vector<ZipDirectoryEntry> entries;
};

// Every central directory that an end record in the file's last 64 KiB
// describes and that lists `expected` entries. A crafted file may carry more
// than one; the caller checks each that could be the one libzip read.
std::vector<ZipDirectory> read_zip_directories(const platform::fs::InputFile& file, std::uint64_t expected);

// Why the entries of `dir` cannot be extracted safely: two entries whose local
// headers and data overlap (one stored payload behind many names), an entry
// running into the central directory, or a local header that is not one.
// nullopt when every entry has its bytes to itself.
std::optional<std::string> zip_layout_fault(const platform::fs::InputFile& file, const ZipDirectory& dir);

}  // namespace velkin::installs
