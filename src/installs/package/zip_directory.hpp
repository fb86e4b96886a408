#pragma once
// The ZIP central directory read byte by byte, for what libzip does not tell:
// names holding a NUL (libzip shows them as blanks) and where each entry's
// bytes lie in the file, so that entries sharing their data are refused.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/error.hpp"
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

// Whether a raw entry is the one libzip listed at `index`.
using ZipEntryMatch = std::function<bool(std::uint64_t index, const ZipDirectoryEntry& entry)>;
// Asked once per end record and once per further piece of a directory read;
// an error (a cancel) ends the scan with it.
using ZipCheckpoint = std::function<Result<void>()>;
// Given each directory found; an error ends the scan with it.
using ZipDirectoryVisit = std::function<Result<void>(const ZipDirectory&)>;

// Hands `visit` every central directory that an end record in the file's
// last 64 KiB describes, that lists `expected` entries and whose every entry
// passes `match`. A crafted file may carry thousands of end records; the
// caller checks each directory that could be the one libzip read. An end
// record without Zip64 that holds `expected` modulo 65,536 (as older tools
// write a count past 65,535) is read as listing `expected`, within its size.
// A directory is read in bounded pieces and dropped at its first entry that
// is not a central header or fails `match`; one whose first header is not
// one costs the read of that header alone.
Result<void> scan_zip_directories(const platform::fs::InputFile& file, std::uint64_t expected,
                                  const ZipEntryMatch& match, const ZipCheckpoint& checkpoint,
                                  const ZipDirectoryVisit& visit);

// Why the entries of `dir` cannot be extracted safely: two entries whose local
// headers and data overlap (one stored payload behind many names), an entry
// running into the central directory, or a local header that is not one.
// nullopt when every entry has its bytes to itself.
std::optional<std::string> zip_layout_fault(const platform::fs::InputFile& file, const ZipDirectory& dir);

}  // namespace velkin::installs
