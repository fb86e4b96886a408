/*
 * Builds a minimal Windows PE image in memory. It has a 0x400-byte header area, a one-instruction
 * .text section and, when asked, a .rsrc section holding an icon, a manifest and a version block
 * filled from the PeFixture. version_resource nests nodes made by version_node, and
 * resource_section lays out the three-level resource directory with the data after it.
 * build_pe_image then writes the DOS, COFF and optional headers and the section table around them,
 * as PE32 or PE32+ depending on pe32.
 */
#include "support/pe_builder.hpp"

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace velkin::test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kHeadersSize = 0x400;
constexpr std::uint32_t kTextRva = 0x1000;
constexpr std::uint32_t kResourceRva = 0x2000;
constexpr std::uint32_t kRtVersion = 16;
// 0x400 + 0x200 = 0x600, the file offset where the resource bytes begin. build_pe_image pads the
// file to exactly this size before appending them, so both depend on the same constants.
constexpr std::uint32_t kResourceFileOffset = kHeadersSize + kFileAlignment;  // after .text

// Grows the buffer as needed, so a field can be written past the current end; values are
// little-endian.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

void put64(Bytes& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

void append16(Bytes& b, std::uint16_t v) { put16(b, b.size(), v); }
void append32(Bytes& b, std::uint32_t v) { put32(b, b.size(), v); }
// Rounds the size up with zero bytes: for a 4-byte alignment, 6 becomes 8 and 8 stays 8.
void align(Bytes& b, std::size_t to) { b.resize((b.size() + to - 1) / to * to); }

void append_utf16z(Bytes& b, std::string_view ascii) {
    // Each byte widens to one 16-bit code unit, so only ASCII text comes out as the same
    // characters.
    for (char c : ascii) append16(b, static_cast<std::uint8_t>(c));
    append16(b, 0);
}

std::uint32_t ms_word(const PeVersion& v) { return (std::uint32_t{v.major} << 16) | v.minor; }
std::uint32_t ls_word(const PeVersion& v) { return (std::uint32_t{v.patch} << 16) | v.build; }

std::string version_string(const PeVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + "." +
           std::to_string(v.build);
}

// One node of the version block tree: wLength, wValueLength, wType, key, value, children.
Bytes version_node(std::string_view key, const Bytes& value, std::uint16_t value_length_field, std::uint16_t type,
                   const std::vector<Bytes>& children) {
    Bytes b;
    // wLength starts at zero and is patched at the end with the node's full size, children
    // included, with no padding after the last child.
    append16(b, 0);
    append16(b, value_length_field);
    append16(b, type);
    append_utf16z(b, key);
    // The key and each child start on a 4-byte boundary, counted from the node's own start.
    align(b, 4);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        align(b, 4);
        b.insert(b.end(), child.begin(), child.end());
    }
    put16(b, 0, static_cast<std::uint16_t>(b.size()));
    return b;
}

Bytes string_node(std::string_view key, std::string_view text) {
    Bytes value;
    append_utf16z(value, text);
    return version_node(key, value, static_cast<std::uint16_t>(text.size() + 1), 1, {});
}

Bytes version_resource(const PeFixture& f) {
    Bytes fixed;
    // Thirteen 32-bit fields make 52 bytes. The resize below cuts or zero-pads them to
    // fixed_info_value_length, which is also written as the node's value length.
    append32(fixed, f.fixed_info_signature);
    append32(fixed, 0x00010000);  // structure version
    append32(fixed, ms_word(f.file_version));
    append32(fixed, ls_word(f.file_version));
    append32(fixed, ms_word(f.product_version));
    append32(fixed, ls_word(f.product_version));
    append32(fixed, 0x3F);        // flags mask
    append32(fixed, 0);           // flags
    append32(fixed, 0x00040004);  // NT, Windows32
    append32(fixed, 1);           // application
    append32(fixed, 0);           // subtype
    append32(fixed, 0);           // date
    append32(fixed, 0);
    fixed.resize(f.fixed_info_value_length);

    Bytes strings = version_node(
        "StringFileInfo", {}, 0, 1,
        {version_node("040904b0", {}, 0, 1,
                      {string_node("FileVersion", version_string(f.file_version)),
                       string_node("ProductName", "Test Program"),
                       string_node("ProductVersion", version_string(f.product_version))})});
    Bytes translation;
    // One language and code-page pair, matching the "040904b0" string table key.
    append16(translation, 0x0409);
    append16(translation, 0x04B0);
    // Translation is a binary node (type 0) whose value length counts bytes: 4.
    Bytes vars = version_node("VarFileInfo", {}, 0, 1, {version_node("Translation", translation, 4, 0, {})});
    return version_node("VS_VERSION_INFO", fixed, f.fixed_info_value_length, 0, {strings, vars});
}

struct ResourceItem {
    std::uint32_t type;
    Bytes data;
};

// A type -> id 1 -> language 0x409 tree; `items` come in ascending type order.
// The data follows every directory, with the version data placed last.
Bytes resource_section(const std::vector<ResourceItem>& items) {
    // The layout for n items is the root directory, n name directories, n language directories, n
    // 16-byte data entries, then the data. For n = 3, name directories start at 40, language
    // directories at 112, data entries at 184 and data at 232.
    const std::size_t n = items.size();
    const std::size_t dir_size = 16 + 8;  // a directory with one entry
    const std::size_t root_size = 16 + 8 * n;
    const std::size_t name_dirs = root_size;
    const std::size_t lang_dirs = name_dirs + n * dir_size;
    const std::size_t data_entries = lang_dirs + n * dir_size;

    Bytes b(data_entries + n * 16);
    auto directory = [&](std::size_t at, std::size_t entries) {
        // Each directory header is 16 bytes, with the named and id entry counts at offsets 12 and
        // 14; the other header fields stay zero.
        put16(b, at + 12, 0);  // named entries
        put16(b, at + 14, static_cast<std::uint16_t>(entries));
    };
    directory(0, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t name_dir = name_dirs + i * dir_size;
        const std::size_t lang_dir = lang_dirs + i * dir_size;
        put32(b, 16 + 8 * i, items[i].type);
        // The high bit marks an offset that points at a subdirectory rather than at a data entry.
        put32(b, 16 + 8 * i + 4, 0x80000000u | static_cast<std::uint32_t>(name_dir));
        directory(name_dir, 1);
        put32(b, name_dir + 16, 1);
        put32(b, name_dir + 20, 0x80000000u | static_cast<std::uint32_t>(lang_dir));
        directory(lang_dir, 1);
        put32(b, lang_dir + 16, 0x0409);
        // The language entry's high bit is clear, so it points at the data entry for item i.
        put32(b, lang_dir + 20, static_cast<std::uint32_t>(data_entries + i * 16));
    }
    auto place = [&](std::size_t i) {
        const std::size_t entry = data_entries + i * 16;
        // Each data block starts on an 8-byte boundary, and its RVA is the section RVA plus its
        // offset in the section: 0x2000 + 232 for the first block when n = 3.
        align(b, 8);
        put32(b, entry, kResourceRva + static_cast<std::uint32_t>(b.size()));
        put32(b, entry + 4, static_cast<std::uint32_t>(items[i].data.size()));
        b.insert(b.end(), items[i].data.begin(), items[i].data.end());
    };
    // Two passes put the version data after all other data, wherever it sits in items.
    for (std::size_t i = 0; i < n; ++i)
        if (items[i].type != kRtVersion) place(i);
    for (std::size_t i = 0; i < n; ++i)
        if (items[i].type == kRtVersion) place(i);
    return b;
}

}  // namespace

std::vector<std::uint8_t> build_pe_image(const PeFixture& f) {
    Bytes rsrc;
    if (f.with_resources) {
        std::vector<ResourceItem> items;
        // Pushed in ascending type order (3, 16, 24), as resource_section requires.
        items.push_back({3, Bytes(40, 0x11)});  // an icon
        if (f.with_version_resource) items.push_back({kRtVersion, version_resource(f)});
        const std::string manifest = "<assembly manifestVersion=\"1.0\"/>";
        items.push_back({24, Bytes(manifest.begin(), manifest.end())});
        rsrc = resource_section(items);
    }

    // Without pe32 the image is PE32+, whose optional header is 240 bytes instead of 224.
    const bool plus = !f.pe32;
    const std::size_t optional_size = plus ? 240 : 224;
    const std::uint16_t sections = f.with_resources ? 2 : 1;

    Bytes b(kHeadersSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    const std::size_t nt = 0x80;
    // Offset 0x3C holds the start of the NT headers; the PE signature goes there and the COFF
    // header follows it.
    put32(b, 0x3C, nt);
    put32(b, nt, 0x00004550);
    const std::size_t coff = nt + 4;
    put16(b, coff + 0, plus ? 0x8664 : 0x014C);
    put16(b, coff + 2, sections);
    put16(b, coff + 16, static_cast<std::uint16_t>(optional_size));
    put16(b, coff + 18, plus ? 0x0022 : 0x0102);

    const std::size_t opt = coff + 20;
    // The resource size rounded up to the section alignment. 700 bytes becomes 0x1000, giving an
    // image size of 0x3000; with no resources it is 0 and the image size is 0x2000.
    const std::uint32_t rsrc_virtual = ((static_cast<std::uint32_t>(rsrc.size()) + kSectionAlignment - 1) /
                                        kSectionAlignment) * kSectionAlignment;
    const std::uint32_t image_size = kResourceRva + rsrc_virtual;
    put16(b, opt + 0, plus ? 0x20B : 0x10B);
    b[opt + 2] = 14;  // linker version
    put32(b, opt + 4, kFileAlignment);             // size of code
    put32(b, opt + 8, static_cast<std::uint32_t>(rsrc.size()));
    put32(b, opt + 16, kTextRva);                  // entry point
    put32(b, opt + 20, kTextRva);                  // base of code
    // PE32+ has a 64-bit image base and no base-of-data field, while PE32 writes both as 32-bit
    // values.
    if (plus) {
        put64(b, opt + 24, 0x140000000ull);
    } else {
        put32(b, opt + 24, kResourceRva);          // base of data
        put32(b, opt + 28, 0x00400000);
    }
    put32(b, opt + 32, kSectionAlignment);
    put32(b, opt + 36, kFileAlignment);
    put16(b, opt + 40, 6);                         // OS version
    put16(b, opt + 48, 6);                         // subsystem version
    put32(b, opt + 56, image_size);
    put32(b, opt + 60, kHeadersSize);
    put16(b, opt + 68, 2);                         // GUI
    put16(b, opt + 70, plus ? 0x8160 : 0x8140);
    // The directory count and array sit 16 bytes further in for PE32+, because its four stack and
    // heap sizes are 64-bit.
    const std::size_t count_at = plus ? 108 : 92;
    const std::size_t dirs_at = plus ? 112 : 96;
    if (plus) {
        put64(b, opt + 72, 0x100000);
        put64(b, opt + 80, 0x1000);
        put64(b, opt + 88, 0x100000);
        put64(b, opt + 96, 0x1000);
    } else {
        put32(b, opt + 72, 0x100000);
        put32(b, opt + 76, 0x1000);
        put32(b, opt + 80, 0x100000);
        put32(b, opt + 84, 0x1000);
    }
    put32(b, opt + count_at, 16);
    if (f.with_resources) {
        // Index 2 of the data directories is the resource entry in the PE format; each directory
        // is an 8-byte RVA and size pair.
        put32(b, opt + dirs_at + 2 * 8, kResourceRva);
        put32(b, opt + dirs_at + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
    }

    auto section = [&](std::size_t at, std::string_view name, std::uint32_t vsize, std::uint32_t rva,
                       std::uint32_t raw_size, std::uint32_t raw_ptr, std::uint32_t flags) {
        for (std::size_t i = 0; i < name.size() && i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(name[i]);
        put32(b, at + 8, vsize);
        put32(b, at + 12, rva);
        put32(b, at + 16, raw_size);
        put32(b, at + 20, raw_ptr);
        put32(b, at + 36, flags);
    };
    // The section table follows the optional header directly, at 0x188 for PE32+ or 0x178 for
    // PE32, inside the 0x400 header area.
    const std::size_t table = opt + optional_size;
    section(table, ".text", 0x10, kTextRva, kFileAlignment, kHeadersSize, 0x60000020);
    if (f.with_resources)
        section(table + 40, ".rsrc", static_cast<std::uint32_t>(rsrc.size()), kResourceRva,
                static_cast<std::uint32_t>(rsrc.size()), kResourceFileOffset, 0x40000040);

    // .text: a lone "ret" padded out to the file alignment.
    b.resize(kHeadersSize + kFileAlignment, 0);
    b[kHeadersSize] = 0xC3;
    // The resource section is left unpadded so its data ends the file.
    b.insert(b.end(), rsrc.begin(), rsrc.end());
    return b;
}

bool write_pe_file(const std::filesystem::path& file, const PeFixture& fixture) {
    std::error_code ec;
    // Returns false if the folder cannot be created; other failures show in the stream state.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return false;
    const Bytes image = build_pe_image(fixture);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    // The stream state after close reflects failures to open, write or flush.
    return static_cast<bool>(out);
}

bool write_versioned_pe(const std::filesystem::path& file, PeVersion product_version, PeVersion file_version) {
    PeFixture fixture;
    fixture.product_version = product_version;
    fixture.file_version = file_version;
    // Every other fixture field keeps its default value.
    return write_pe_file(file, fixture);
}

}  // namespace velkin::test_support
