#include "installs/package/zip_directory.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/little_endian.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

constexpr std::uint32_t kEndMagic = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorMagic = 0x07064b50;
constexpr std::uint32_t kEnd64Magic = 0x06064b50;
constexpr std::uint32_t kCentralMagic = 0x02014b50;
constexpr std::uint32_t kLocalMagic = 0x04034b50;
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kLocalSize = 30;

using platform::le16;
using platform::le32;
using platform::le64;

struct DirectoryPlace {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    auto key() const { return std::tie(count, size, offset); }
    bool operator<(const DirectoryPlace& o) const { return key() < o.key(); }
};

// The directory's place as the end record at `end_at` gives it; the Zip64
// record when a locator stands right before it, as libzip reads it.
std::optional<DirectoryPlace> place_of(const fs::InputFile& file, const unsigned char* end, std::uint64_t end_at) {
    DirectoryPlace place{le16(end + 10), le32(end + 12), le32(end + 16)};
    unsigned char loc[20];
    if (end_at >= 20 && file.read_at(loc, 20, end_at - 20) && le32(loc) == kEnd64LocatorMagic) {
        unsigned char rec[56];
        if (!file.read_at(rec, 56, le64(loc + 8)) || le32(rec) != kEnd64Magic) return std::nullopt;
        place = {le64(rec + 32), le64(rec + 40), le64(rec + 48)};
    }
    return place;
}

// The Zip64 extra field's values for the fields the fixed part marks as too large.
bool apply_zip64_extra(const unsigned char* extra, std::size_t len, std::uint32_t uncompressed,
                       ZipDirectoryEntry& entry) {
    const bool need_comp = entry.compressed_size == 0xFFFFFFFF;
    const bool need_offset = entry.header_offset == 0xFFFFFFFF;
    if (!need_comp && !need_offset) return true;
    for (std::size_t pos = 0; pos + 4 <= len;) {
        const std::uint16_t id = le16(extra + pos);
        const std::size_t size = le16(extra + pos + 2);
        if (pos + 4 + size > len) return false;
        if (id == 0x0001) {
            std::size_t at = pos + 4;
            auto take = [&](std::uint64_t& field) {
                if (at + 8 > pos + 4 + size) return false;
                field = le64(extra + at);
                at += 8;
                return true;
            };
            std::uint64_t skipped = 0;
            if (uncompressed == 0xFFFFFFFF && !take(skipped)) return false;
            if (need_comp && !take(entry.compressed_size)) return false;
            if (need_offset && !take(entry.header_offset)) return false;
            return true;
        }
        pos += 4 + size;
    }
    return false;
}

std::optional<ZipDirectory> read_directory(const fs::InputFile& file, std::uint64_t file_size,
                                           const DirectoryPlace& place) {
    if (place.size > file_size || place.offset > file_size - place.size) return std::nullopt;
    if (place.count > place.size / kCentralSize) return std::nullopt;
    std::vector<unsigned char> cd(place.size);
    if (!file.read_at(cd.data(), cd.size(), place.offset)) return std::nullopt;
    ZipDirectory dir;
    dir.offset = place.offset;
    dir.entries.reserve(place.count);
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < place.count; ++i) {
        if (pos + kCentralSize > cd.size() || le32(&cd[pos]) != kCentralMagic) return std::nullopt;
        const unsigned char* h = &cd[pos];
        const std::size_t name_len = le16(h + 28);
        const std::size_t extra_len = le16(h + 30);
        const std::size_t comment_len = le16(h + 32);
        if (pos + kCentralSize + name_len + extra_len > cd.size()) return std::nullopt;
        const unsigned char* name = h + kCentralSize;
        ZipDirectoryEntry entry;
        entry.name_has_nul = std::find(name, name + name_len, 0) != name + name_len;
        entry.crc = le32(h + 16);
        entry.compressed_size = le32(h + 20);
        entry.header_offset = le32(h + 42);
        if (!apply_zip64_extra(name + name_len, extra_len, le32(h + 24), entry)) return std::nullopt;
        dir.entries.push_back(entry);
        pos += kCentralSize + name_len + extra_len + comment_len;
    }
    return dir;
}

}  // namespace

std::vector<ZipDirectory> read_zip_directories(const fs::InputFile& file, std::uint64_t expected) {
    auto info = file.info();
    if (!info || info.value().size < kEndSize) return {};
    const std::uint64_t size = info.value().size;
    const std::uint64_t tail_len = std::min<std::uint64_t>(size, kEndSize + 65535);
    const std::uint64_t tail_at = size - tail_len;
    std::vector<unsigned char> tail(tail_len);
    if (!file.read_at(tail.data(), tail_len, tail_at)) return {};

    std::set<DirectoryPlace> seen;
    std::vector<ZipDirectory> found;
    for (std::uint64_t i = 0; i + kEndSize <= tail_len; ++i) {
        if (le32(&tail[i]) != kEndMagic) continue;
        auto place = place_of(file, &tail[i], tail_at + i);
        if (!place || place->count != expected || !seen.insert(*place).second) continue;
        if (auto dir = read_directory(file, size, *place)) found.push_back(std::move(*dir));
    }
    return found;
}

std::optional<std::string> zip_layout_fault(const fs::InputFile& file, const ZipDirectory& dir) {
    struct Span {
        std::uint64_t begin, end;
    };
    std::vector<Span> spans;
    spans.reserve(dir.entries.size());
    for (const auto& entry : dir.entries) {
        unsigned char h[kLocalSize];
        if (!file.read_at(h, kLocalSize, entry.header_offset) || le32(h) != kLocalMagic)
            return "an entry's local header is missing";
        const std::uint64_t data_at = entry.header_offset + kLocalSize + le16(h + 26) + le16(h + 28);
        if (entry.compressed_size > dir.offset || data_at > dir.offset - entry.compressed_size)
            return "an entry's data runs into the central directory";
        spans.push_back({entry.header_offset, data_at + entry.compressed_size});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end) return "entries overlap (possible zip bomb)";
    }
    return std::nullopt;
}

}  // namespace velkin::installs
