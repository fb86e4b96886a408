#pragma once
// Test archives made on the spot: ZIPs through libzip's writer or byte by
// byte (for names and headers no honest writer produces), tar and tar.xz
// through libarchive's writer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velkin::testing {

struct ZipItem {
    std::string name;  // raw bytes: NULs and backslashes are kept
    std::string data;
    std::uint16_t method = 0;  // written as given; the data is stored as is
    bool encrypted = false;    // the "encrypted" flag bit only
    bool bad_crc = false;
};

// A ZIP written byte by byte; every entry's data is stored uncompressed.
std::string raw_zip(const std::vector<ZipItem>& items);

// A Deflate ZIP through libzip; a name ending in "/" is a folder entry.
void write_zip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries);

struct TarItem {
    enum class Kind { File, Dir, Symlink, Hardlink, Fifo };
    std::string path;
    std::string data;
    Kind kind = Kind::File;
    std::string link;  // target of a symlink or hard link
    unsigned mode = 0644;
};

// A tar archive, xz-compressed unless `xz` is false.
void write_tar(const std::filesystem::path& file, const std::vector<TarItem>& items, bool xz = true);

void write_bytes(const std::filesystem::path& file, const std::string& data);

}  // namespace velkin::testing
