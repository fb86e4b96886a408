#include "installs/package/zip_directory.hpp"

#include <algorithm>
#include <cstddef>
#include <map>

#include "installs/records/tracked_paths.hpp"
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

// libzip looks for end records this far from the end of the file.
constexpr std::uint64_t kTailSize = kEndSize + 65536;

// The directory's place as the end record at `tail[i]` gives it; the Zip64
// record's when a locator stands right before it, as libzip reads it.
std::optional<ZipDirectoryPlace> place_of(const fs::InputFile& file, const std::vector<unsigned char>& tail,
                                          std::uint64_t tail_at, std::uint64_t i) {
    const unsigned char* end = &tail[i];
    ZipDirectoryPlace place{le16(end + 10), le32(end + 12), le32(end + 16)};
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

    std::uint64_t position() const { return pos_; }

    // The next `n` bytes (at most a piece) in one run, without moving past
    // them; nullptr when the span ends first or the file cannot be read.
    Result<const unsigned char*> peek(std::size_t n) {
        const unsigned char* none = nullptr;
        if (n > end_ - pos_) return none;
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

// What libzip finds wrong in a text its entry marks as UTF-8, by its own
// rule, which is looser than the UTF-8 one (it lets overlong forms pass):
// past printable ASCII, tab, CR and LF, each byte must lead a sequence of
// 2 to 4 bytes whose continuation bytes are all there. libzip reads a NUL
// in a name as a blank (`nul_is_blank`), one in a comment as it is.
// nullptr when it passes.
const char* utf8_flag_fault(std::string_view text, bool nul_is_blank) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c > 31 && c < 128) || c == '\t' || c == '\r' || c == '\n' || (c == 0 && nul_is_blank)) continue;
        if (c < 32) return "holds a control character";
        const std::size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (more == 0 || more >= text.size() - i) return "is not valid UTF-8";
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return "is not valid UTF-8";
        i += more;
    }
    return nullptr;
}

// Why libzip would refuse this central header's name or comment under the
// UTF-8 flag (bit 11), naming the entry; nullopt when it would not.
std::optional<std::string> flagged_text_fault(const unsigned char* h, std::string_view name, std::string_view comment) {
    if ((le16(h + 8) & 0x0800) == 0) return std::nullopt;
    const char* why = utf8_flag_fault(name, true);
    const char* what = "name";
    if (!why) {
        why = utf8_flag_fault(comment, false);
        what = "comment";
    }
    if (!why) return std::nullopt;
    return "the entry \"" + escaped_path(name) + "\" is marked as UTF-8, but its " + what + " " + why;
}

enum class Walked { NoDirectory, Listed, TooMany };

// Reads the directory at `place` as libzip does (see read_zip_directory),
// handing each entry's fields to `out` when given; a bad Zip64 extra field
// only matters then. Stops at the header after the `max_entries`-th.
Result<Walked> walk_directory(const fs::InputFile& file, std::uint64_t file_size, const ZipDirectoryPlace& place,
                              std::uint64_t max_entries, const ZipCheckpoint& checkpoint, ZipDirectory* out) {
    if (place.size > file_size || place.offset > file_size - place.size) return Walked::NoDirectory;
    const std::uint64_t end = place.offset + place.size;
    PieceReader reader(file, place.offset, end, checkpoint);
    std::uint64_t n = 0;
    while (reader.position() < end) {
        // A Zip64 count is exact; a wrapped one says nothing of how many follow.
        if (place.zip64 && n == place.count) return Walked::NoDirectory;
        if (n == max_entries) return Walked::TooMany;
        auto fixed = reader.peek(kCentralSize);
        if (!fixed) return fixed.error();
        const unsigned char* h = fixed.value();
        if (!h || le32(h) != kCentralMagic) return Walked::NoDirectory;
        const std::size_t name_len = le16(h + 28);
        const std::size_t extra_len = le16(h + 30);
        const std::size_t comment_len = le16(h + 32);
        const std::uint64_t len = kCentralSize + name_len + extra_len + comment_len;
        if (len > end - reader.position()) return Walked::NoDirectory;
        if (out) {
            auto whole = reader.peek(len);
            if (!whole) return whole.error();
            h = whole.value();
            if (!h) return Walked::NoDirectory;
            const unsigned char* name = h + kCentralSize;
            if (!out->utf8_fault)
                out->utf8_fault = flagged_text_fault(
                    h, {reinterpret_cast<const char*>(name), name_len},
                    {reinterpret_cast<const char*>(name + name_len + extra_len), comment_len});
            ZipDirectoryEntry entry;
            entry.name_has_nul = std::find(name, name + name_len, 0) != name + name_len;
            entry.crc = le32(h + 16);
            entry.compressed_size = le32(h + 20);
            entry.header_offset = le32(h + 42);
            if (!apply_zip64_extra(name + name_len, extra_len, le32(h + 24), entry)) return Walked::NoDirectory;
            out->entries.push_back(entry);
        }
        reader.skip(len);
        ++n;
    }
    // Without Zip64 a count past 65,535 is written modulo 65,536.
    const bool listed = place.zip64 ? n == place.count : n >= place.count && (n - place.count) % 65536 == 0;
    return listed ? Walked::Listed : Walked::NoDirectory;
}

}  // namespace

Result<std::optional<ZipDirectoryPlace>> locate_zip_directory(const fs::InputFile& file, std::uint64_t max_entries,
                                                              const ZipCheckpoint& checkpoint) {
    const std::optional<ZipDirectoryPlace> none;
    auto info = file.info();
    if (!info || info.value().size < kEndSize) return none;
    const std::uint64_t size = info.value().size;
    const std::uint64_t tail_len = std::min(size, kTailSize);
    const std::uint64_t tail_at = size - tail_len;
    std::vector<unsigned char> tail(tail_len);
    if (!file.read_at(tail.data(), tail_len, tail_at)) return none;

    // Whether a central header starts at an offset, read once per offset.
    std::map<std::uint64_t, bool> central_at;
    auto names_a_header = [&](const ZipDirectoryPlace& place) {
        if (place.count == 0 && place.size == 0) return true;  // an empty directory
        auto [it, fresh] = central_at.try_emplace(place.offset, false);
        if (fresh) {
            unsigned char magic[4];
            it->second = file.read_at(magic, sizeof magic, place.offset) && le32(magic) == kCentralMagic;
        }
        return it->second;
    };
    std::vector<ZipDirectoryPlace> named;  // by the records whose directory begins with a central header
    for (std::uint64_t i = 0; i + kEndSize <= tail_len; ++i) {
        if (le32(&tail[i]) != kEndMagic) continue;
        if (checkpoint) {
            if (auto r = checkpoint(); !r) return r.error();
        }
        auto place = place_of(file, tail, tail_at, i);
        if (!place) continue;
        // Turned away unread, as libzip does: a directory never reaches into its own end record.
        const std::uint64_t record_at = tail_at + i;
        if (place->size > record_at || place->offset > record_at - place->size) continue;
        if (!names_a_header(*place)) continue;
        // A third one is refused unread: reading each would cost libzip as much.
        if (named.size() == 2) return AppError::archive(kZipAmbiguous);
        named.push_back(*place);
    }
    if (named.empty()) return none;
    if (named.size() == 1) return std::optional(named.front());

    // Two records: the package is sound only when one of them describes no readable directory.
    bool readable[2] = {false, false};
    for (std::size_t k = 0; k < 2; ++k) {
        if (k == 1 && named[1] == named[0]) {
            readable[1] = readable[0];
            break;
        }
        // One past the limit is as costly for libzip to read as a sound one.
        auto walked = walk_directory(file, size, named[k], max_entries, checkpoint, nullptr);
        if (!walked) return walked.error();
        readable[k] = walked.value() != Walked::NoDirectory;
    }
    if (readable[0] && readable[1]) return AppError::archive(kZipAmbiguous);
    if (readable[0]) return std::optional(named[0]);
    if (readable[1]) return std::optional(named[1]);
    return none;
}

Result<std::optional<ZipDirectory>> read_zip_directory(const fs::InputFile& file, const ZipDirectoryPlace& place,
                                                       std::uint64_t max_entries, const ZipCheckpoint& checkpoint) {
    const std::optional<ZipDirectory> none;
    auto info = file.info();
    if (!info) return none;
    ZipDirectory dir;
    dir.offset = place.offset;
    if (place.count > max_entries) {
        dir.too_many = true;
        return std::optional(std::move(dir));
    }
    dir.entries.reserve(static_cast<std::size_t>(place.count));
    auto walked = walk_directory(file, info.value().size, place, max_entries, checkpoint, &dir);
    if (!walked) return walked.error();
    if (walked.value() == Walked::NoDirectory) return none;
    if (walked.value() == Walked::TooMany) {
        dir.too_many = true;
        dir.entries = {};
    }
    return std::optional(std::move(dir));
}

Result<std::optional<std::string>> zip_layout_fault(const fs::InputFile& file, const ZipDirectory& dir,
                                                    const ZipCheckpoint& checkpoint) {
    struct Span {
        std::uint64_t begin, end;
    };
    std::vector<Span> spans;
    spans.reserve(dir.entries.size());
    for (const auto& entry : dir.entries) {
        // One local header read per entry: a long directory asks now and then.
        if (checkpoint && spans.size() % 4096 == 4095) {
            if (auto r = checkpoint(); !r) return r.error();
        }
        unsigned char h[kLocalSize];
        if (!file.read_at(h, kLocalSize, entry.header_offset) || le32(h) != kLocalMagic)
            return std::optional<std::string>("an entry's local header is missing");
        const std::uint64_t data_at = entry.header_offset + kLocalSize + le16(h + 26) + le16(h + 28);
        if (entry.compressed_size > dir.offset || data_at > dir.offset - entry.compressed_size)
            return std::optional<std::string>("an entry's data runs into the central directory");
        spans.push_back({entry.header_offset, data_at + entry.compressed_size});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end) return std::optional<std::string>("entries overlap (possible zip bomb)");
    }
    return std::optional<std::string>();
}

}  // namespace velkin::installs
