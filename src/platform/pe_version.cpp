#include "platform/pe_version.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/fs.hpp"
#include "platform/little_endian.hpp"

// Hand-written: no Debian library reads PE version resources, and the format
// parts we need are small. Layout references are the PE/COFF headers, the
// resource directory tree and the VS_VERSIONINFO block.

namespace velkin::platform {
namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionInfoId = 1;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedInfoSize = 52;
// A VS_VERSIONINFO block states its length in 16 bits, so nothing past 64 KiB matters.
constexpr std::uint32_t kMaxVersionBlock = 0x10000;

// Random access to the file bytes; every read is all-or-nothing.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;

    std::optional<std::vector<std::uint8_t>> read_vec(std::uint64_t offset, std::size_t n) {
        std::vector<std::uint8_t> buf(n);
        if (!read(offset, buf.data(), n)) return std::nullopt;
        return buf;
    }
};

class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> data) : data_(data) {}
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
        if (offset > data_.size() || n > data_.size() - offset) return false;
        std::copy_n(data_.data() + offset, n, out);
        return true;
    }

private:
    std::span<const std::uint8_t> data_;
};

class FileSource final : public ByteSource {
public:
    FileSource(const fs::InputFile& in, std::uint64_t size) : in_(in), size_(size) {}
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
        if (offset > size_ || n > size_ - offset) return false;
        return n == 0 || in_.read_at(out, n, offset);
    }

private:
    const fs::InputFile& in_;
    std::uint64_t size_;
};

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_pointer;
};

struct DirEntry {
    std::uint32_t name;    // id, or a name offset when the high bit is set
    std::uint32_t target;  // subdirectory offset when the high bit is set, else data entry offset
};

class PeReader {
public:
    explicit PeReader(ByteSource& src) : src_(src) {}

    std::optional<PeFixedVersion> run() {
        if (!read_headers()) return std::nullopt;

        // Resource tree: type -> name -> language -> data entry.
        auto types = read_dir(0);
        if (!types) return std::nullopt;
        const DirEntry* type = find_id(*types, kRtVersion);
        if (!type || !(type->target & kHighBit)) return std::nullopt;

        auto names = read_dir(type->target & ~kHighBit);
        if (!names || names->empty()) return std::nullopt;
        // The system loader asks for id 1; a file with another name only still counts.
        const DirEntry* name = find_id(*names, kVersionInfoId);
        if (!name) name = &names->front();
        if (!(name->target & kHighBit)) return std::nullopt;

        auto langs = read_dir(name->target & ~kHighBit);
        if (!langs || langs->empty()) return std::nullopt;
        const DirEntry& lang = langs->front();
        if (lang.target & kHighBit) return std::nullopt;

        std::array<std::uint8_t, 16> data_entry{};
        if (!read_rva(std::uint64_t{resource_rva_} + lang.target, data_entry.data(), data_entry.size()))
            return std::nullopt;
        const std::uint32_t data_rva = le32(&data_entry[0]);
        const std::uint32_t data_size = le32(&data_entry[4]);
        const std::uint32_t wanted = std::min(data_size, kMaxVersionBlock);
        std::vector<std::uint8_t> block(wanted);
        if (!read_rva(data_rva, block.data(), block.size())) return std::nullopt;
        return parse_version_block(block);
    }

private:
    bool read_headers() {
        std::array<std::uint8_t, 64> dos{};
        if (!src_.read(0, dos.data(), dos.size())) return false;
        if (dos[0] != 'M' || dos[1] != 'Z') return false;
        const std::uint64_t nt = le32(&dos[0x3C]);

        std::array<std::uint8_t, 24> nt_head{};  // signature + COFF file header
        if (!src_.read(nt, nt_head.data(), nt_head.size())) return false;
        if (le32(&nt_head[0]) != kPeSignature) return false;
        const std::uint16_t section_count = le16(&nt_head[4 + 2]);
        const std::uint16_t optional_size = le16(&nt_head[4 + 16]);

        const std::uint64_t optional_offset = nt + nt_head.size();
        auto optional = src_.read_vec(optional_offset, optional_size);
        if (!optional || optional->size() < 2) return false;
        std::size_t count_offset = 0;
        std::size_t dirs_offset = 0;
        switch (le16(optional->data())) {
            case kMagicPe32: count_offset = 92; dirs_offset = 96; break;
            case kMagicPe32Plus: count_offset = 108; dirs_offset = 112; break;
            default: return false;
        }
        const std::size_t entry_offset = dirs_offset + kResourceDirectoryIndex * 8;
        if (optional->size() < entry_offset + 8) return false;
        if (le32(optional->data() + count_offset) <= kResourceDirectoryIndex) return false;
        resource_rva_ = le32(optional->data() + entry_offset);
        const std::uint32_t resource_size = le32(optional->data() + entry_offset + 4);
        if (resource_rva_ == 0 || resource_size == 0) return false;

        auto table = src_.read_vec(optional_offset + optional_size, std::size_t{section_count} * 40);
        if (!table) return false;
        sections_.reserve(section_count);
        for (std::size_t i = 0; i < section_count; ++i) {
            const std::uint8_t* s = table->data() + i * 40;
            sections_.push_back({le32(s + 12), le32(s + 16), le32(s + 20)});
        }
        return true;
    }

    // Reads n bytes at an RVA; the whole range must lie in one section's file data.
    bool read_rva(std::uint64_t rva, std::uint8_t* out, std::size_t n) {
        for (const Section& s : sections_) {
            if (rva < s.virtual_address) continue;
            const std::uint64_t delta = rva - s.virtual_address;
            if (delta > s.raw_size || n > s.raw_size - delta) continue;
            return src_.read(std::uint64_t{s.raw_pointer} + delta, out, n);
        }
        return false;
    }

    // A resource directory at an offset from the resource root. The entry count
    // comes from two 16-bit fields, so the read is bounded at 128 Ki entries.
    std::optional<std::vector<DirEntry>> read_dir(std::uint32_t offset) {
        const std::uint64_t at = std::uint64_t{resource_rva_} + offset;
        std::array<std::uint8_t, 16> head{};
        if (!read_rva(at, head.data(), head.size())) return std::nullopt;
        const std::size_t count = std::size_t{le16(&head[12])} + le16(&head[14]);
        std::vector<std::uint8_t> raw(count * 8);
        if (!read_rva(at + head.size(), raw.data(), raw.size())) return std::nullopt;
        std::vector<DirEntry> entries(count);
        for (std::size_t i = 0; i < count; ++i)
            entries[i] = {le32(&raw[i * 8]), le32(&raw[i * 8 + 4])};
        return entries;
    }

    static const DirEntry* find_id(const std::vector<DirEntry>& entries, std::uint32_t id) {
        for (const DirEntry& e : entries)
            if (!(e.name & kHighBit) && e.name == id) return &e;
        return nullptr;
    }

    // The root VS_VERSIONINFO block: wLength, wValueLength, wType, a NUL-ended
    // UTF-16 key, padding to 32 bits, then the fixed file info as its value.
    static std::optional<PeFixedVersion> parse_version_block(const std::vector<std::uint8_t>& b) {
        if (b.size() < 6) return std::nullopt;
        const std::size_t length = le16(&b[0]);
        const std::size_t value_length = le16(&b[2]);
        if (length > b.size() || length < 6) return std::nullopt;

        std::size_t pos = 6;
        bool key_ended = false;
        for (; pos + 2 <= length; pos += 2) {
            if (le16(&b[pos]) == 0) {
                key_ended = true;
                pos += 2;
                break;
            }
        }
        if (!key_ended) return std::nullopt;
        pos = (pos + 3) & ~std::size_t{3};

        if (value_length < kFixedInfoSize || pos > length || value_length > length - pos)
            return std::nullopt;
        const std::uint8_t* fixed = &b[pos];
        if (le32(fixed) != kFixedInfoSignature) return std::nullopt;
        PeFixedVersion v;
        v.file_version_ms = le32(fixed + 8);
        v.file_version_ls = le32(fixed + 12);
        v.product_version_ms = le32(fixed + 16);
        v.product_version_ls = le32(fixed + 20);
        return v;
    }

    ByteSource& src_;
    std::uint32_t resource_rva_ = 0;
    std::vector<Section> sections_;
};

}  // namespace

std::optional<PeFixedVersion> parse_pe_fixed_version(std::span<const std::uint8_t> image) {
    SpanSource src(image);
    return PeReader(src).run();
}

std::optional<PeFixedVersion> read_pe_fixed_version(const std::filesystem::path& file) {
    // obs64.exe may well be a link (a packaged OBS, a folder put together by
    // hand): it is followed, as for the OBS folder the user chose.
    // Asked first: opening a named pipe would wait for a writer.
    if (fs::resolved_type(file) != fs::EntryType::File) return std::nullopt;
    auto in = fs::InputFile::open(file, /*follow_link=*/true);
    if (!in) return std::nullopt;
    auto info = in.value().info();
    if (!info || info.value().type != fs::EntryType::File) return std::nullopt;
    FileSource src(in.value(), info.value().size);
    return PeReader(src).run();
}

std::string format_pe_version(std::uint32_t ms, std::uint32_t ls) {
    std::string text = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
                       std::to_string(ls >> 16);
    if ((ls & 0xFFFF) != 0) text += "." + std::to_string(ls & 0xFFFF);
    return text;
}

std::optional<std::string> pe_version_text(const PeFixedVersion& v) {
    if (v.product_version_ms != 0 || v.product_version_ls != 0)
        return format_pe_version(v.product_version_ms, v.product_version_ls);
    if (v.file_version_ms != 0 || v.file_version_ls != 0)
        return format_pe_version(v.file_version_ms, v.file_version_ls);
    return std::nullopt;
}

std::optional<std::string> read_pe_version_text(const std::filesystem::path& file) {
    auto v = read_pe_fixed_version(file);
    if (!v) return std::nullopt;
    return pe_version_text(*v);
}

}  // namespace velkin::platform
