#include "installs/package/zip_directory.hpp"

#include <algorithm>
#include <cstddef>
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
constexpr std::uint64_t kLocatorSize = 20;
// A directory is read this much at a time: room for the largest central
// header (46 bytes, then a name and an extra field of up to 64 KiB each).
constexpr std::size_t kPieceSize = 256 * 1024;

using platform::le16;
using platform::le32;
using platform::le64;

struct DirectoryPlace {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    bool zip64 = false;
    auto key() const { return std::tie(count, size, offset); }
    bool operator<(const DirectoryPlace& o) const { return key() < o.key(); }
};

// The directory's place as the end record at `tail[i]` gives it; the Zip64
// record when a locator stands right before it, as libzip reads it.
std::optional<DirectoryPlace> place_of(const fs::InputFile& file, const std::vector<unsigned char>& tail,
                                       std::uint64_t tail_at, std::uint64_t i) {
    const unsigned char* end = &tail[i];
    DirectoryPlace place{le16(end + 10), le32(end + 12), le32(end + 16)};
    unsigned char read[kLocatorSize];
    const unsigned char* loc = nullptr;
    if (i >= kLocatorSize)
        loc = end - kLocatorSize;
    else if (tail_at + i >= kLocatorSize && file.read_at(read, kLocatorSize, tail_at + i - kLocatorSize))
        loc = read;
    if (loc && le32(loc) == kEnd64LocatorMagic) {
        unsigned char rec[56];
        if (!file.read_at(rec, 56, le64(loc + 8)) || le32(rec) != kEnd64Magic) return std::nullopt;
        place = {le64(rec + 32), le64(rec + 40), le64(rec + 48), true};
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

// A span of the file read front to back through one buffer, a piece at a
// time, asking the checkpoint before each piece after the first (which
// follows the caller's own ask for the end record).
class PieceReader {
public:
    PieceReader(const fs::InputFile& file, std::uint64_t begin, std::uint64_t end, const ZipCheckpoint& checkpoint)
        : file_(file), pos_(begin), end_(end), checkpoint_(checkpoint) {}

    // The next `n` bytes (at most a piece) in one run, without moving past
    // them; nullptr when the span ends first or the file cannot be read.
    Result<const unsigned char*> peek(std::size_t n) {
        const unsigned char* none = nullptr;
        if (pos_ > end_ || n > end_ - pos_) return none;
        if (pos_ + n > buf_at_ + len_) {
            if (checkpoint_ && buf_.size() > 0) {
                if (auto r = checkpoint_(); !r) return r.error();
            }
            len_ = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, end_ - pos_));
            buf_.resize(kPieceSize);
            buf_at_ = pos_;
            if (!file_.read_at(buf_.data(), len_, pos_)) {
                len_ = 0;
                return none;
            }
        }
        return buf_.data() + (pos_ - buf_at_);
    }
    void skip(std::uint64_t n) { pos_ += n; }

private:
    const fs::InputFile& file_;
    std::uint64_t pos_;
    std::uint64_t end_;
    const ZipCheckpoint& checkpoint_;
    std::vector<unsigned char> buf_;
    std::uint64_t buf_at_ = 0;
    std::size_t len_ = 0;
};

// The directory at `place` with its `count` entries, each passing `match`;
// nullopt when it is not one.
Result<std::optional<ZipDirectory>> read_directory(const fs::InputFile& file, std::uint64_t file_size,
                                                   const DirectoryPlace& place, const ZipEntryMatch& match,
                                                   const ZipCheckpoint& checkpoint) {
    const std::uint64_t count = place.count;
    const std::optional<ZipDirectory> none;
    if (place.size > file_size || place.offset > file_size - place.size) return none;
    if (count > place.size / kCentralSize) return none;
    if (count > 0) {
        unsigned char first[4];
        if (!file.read_at(first, sizeof first, place.offset) || le32(first) != kCentralMagic) return none;
    }
    PieceReader reader(file, place.offset, place.offset + place.size, checkpoint);
    ZipDirectory dir;
    dir.offset = place.offset;
    dir.entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto fixed = reader.peek(kCentralSize);
        if (!fixed) return fixed.error();
        const unsigned char* h = fixed.value();
        if (!h || le32(h) != kCentralMagic) return none;
        const std::size_t name_len = le16(h + 28);
        const std::size_t extra_len = le16(h + 30);
        const std::size_t comment_len = le16(h + 32);
        auto whole = reader.peek(kCentralSize + name_len + extra_len);
        if (!whole) return whole.error();
        h = whole.value();
        if (!h) return none;
        const unsigned char* name = h + kCentralSize;
        ZipDirectoryEntry entry;
        entry.name_has_nul = std::find(name, name + name_len, 0) != name + name_len;
        entry.crc = le32(h + 16);
        entry.compressed_size = le32(h + 20);
        entry.header_offset = le32(h + 42);
        if (!apply_zip64_extra(name + name_len, extra_len, le32(h + 24), entry)) return none;
        if (match && !match(i, entry)) return none;
        dir.entries.push_back(entry);
        reader.skip(kCentralSize + name_len + extra_len + comment_len);
    }
    return std::optional(std::move(dir));
}

}  // namespace

Result<void> scan_zip_directories(const fs::InputFile& file, std::uint64_t expected, const ZipEntryMatch& match,
                                  const ZipCheckpoint& checkpoint, const ZipDirectoryVisit& visit) {
    auto info = file.info();
    if (!info || info.value().size < kEndSize) return {};
    const std::uint64_t size = info.value().size;
    const std::uint64_t tail_len = std::min<std::uint64_t>(size, kEndSize + 65535);
    const std::uint64_t tail_at = size - tail_len;
    std::vector<unsigned char> tail(tail_len);
    if (!file.read_at(tail.data(), tail_len, tail_at)) return {};

    std::set<DirectoryPlace> seen;
    for (std::uint64_t i = 0; i + kEndSize <= tail_len; ++i) {
        if (le32(&tail[i]) != kEndMagic) continue;
        if (checkpoint) {
            if (auto r = checkpoint(); !r) return r;
        }
        auto place = place_of(file, tail, tail_at, i);
        if (!place) continue;
        // Older tools write a count past 65,535 modulo 65,536 where no Zip64 record stands.
        if (!place->zip64 && place->count == (expected & 0xFFFF)) place->count = expected;
        if (place->count != expected || !seen.insert(*place).second) continue;
        auto dir = read_directory(file, size, *place, match, checkpoint);
        if (!dir) return dir.error();
        if (!dir.value()) continue;
        if (auto r = visit(*dir.value()); !r) return r;
    }
    return {};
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
