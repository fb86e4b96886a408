#pragma once
// The ZIP central directory read byte by byte, for what libzip does not tell:
// names holding a NUL (libzip shows them as blanks) and where each entry's
// bytes lie in the file, so that entries sharing their data are refused. It
// is found and read before libzip opens the file: libzip reads in full every
// directory an end record names, so a package naming one directory thousands
// of times, or one directory of a million entries, would hold its open (and a
// cancel) for a long time.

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
    // The first entry marked as UTF-8 whose name or comment is not, which
    // libzip refuses only as "Zip archive inconsistent": the entry's name
    // (escaped) and what is wrong with it.
    std::optional<std::string> utf8_fault;
    // It lists more entries than the most asked for, by its count or by the
    // central headers found before the rest was read; `entries` is then empty.
    bool too_many = false;
};

// Where an end record (or the Zip64 end record its locator points at) puts
// the central directory.
struct ZipDirectoryPlace {
    std::uint64_t count = 0;  // without Zip64, modulo 65,536 as older tools write it
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    bool zip64 = false;
    bool operator==(const ZipDirectoryPlace&) const = default;
};

// Asked once per end record, once per further piece of a directory read and
// every few thousand local headers; an error (a cancel) ends the read with it.
using ZipCheckpoint = std::function<Result<void>()>;

inline constexpr const char* kZipAmbiguous =
    "invalid Zip archive: more than one end of central directory record describes a directory";

// The one central directory that the end records in the file's last 64 KiB
// describe, looked for where libzip looks. A record whose directory would
// reach past the record itself is passed over unread. More than one record
// describing a readable directory, the same one or another, is refused as
// kZipAmbiguous: tools would differ on which entries the package holds. So
// is a third record naming a central header, since each would cost libzip a
// read of its directory. A directory found to hold more than `max_entries`
// central headers counts as readable, unread past them. nullopt when no
// record describes a directory.
Result<std::optional<ZipDirectoryPlace>> locate_zip_directory(const platform::fs::InputFile& file,
                                                              std::uint64_t max_entries,
                                                              const ZipCheckpoint& checkpoint);

// The entries of the directory at `place`, read as libzip reads it: central
// headers one after another, each inside the directory, until its size is
// used up, as many as it lists (without Zip64, that many plus a multiple of
// 65,536). nullopt when the bytes there are no such directory. One that lists
// more than `max_entries` is `too_many`: by its count before anything is
// read, or once that many headers are passed when the count wrapped. Read in
// bounded pieces.
Result<std::optional<ZipDirectory>> read_zip_directory(const platform::fs::InputFile& file,
                                                       const ZipDirectoryPlace& place, std::uint64_t max_entries,
                                                       const ZipCheckpoint& checkpoint);

// Why the entries of `dir` cannot be extracted safely: two entries whose local
// headers and data overlap (one stored payload behind many names), an entry
// running into the central directory, or a local header that is not one.
// nullopt when every entry has its bytes to itself.
Result<std::optional<std::string>> zip_layout_fault(const platform::fs::InputFile& file, const ZipDirectory& dir,
                                                    const ZipCheckpoint& checkpoint);

}  // namespace velkin::installs
