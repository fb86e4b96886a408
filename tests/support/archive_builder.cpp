/*
 * Builds test archives three ways. raw_zip assembles ZIP bytes by hand, so the CRC, method and
 * flag fields can hold values a normal writer would not produce. write_zip goes through libzip
 * with Deflate, and write_tar goes through libarchive with an optional xz filter. crc32, put16 and
 * put32 serve only raw_zip, which writes every field little-endian. write_bytes stores any byte
 * string after creating its parent folders.
 */
#include "support/archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace velkin::testing {

namespace {

// The reflected CRC-32 that ZIP headers carry; the 256-entry table is built once, on the first
// call, by the static initializer.
std::uint32_t crc32(const std::string& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The register starts as all ones and is inverted at the end, so empty data gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Low byte first: put16(out, 0x1234) appends 0x34 and then 0x12.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

// Writes each local header and its data into body while building the matching central records,
// then appends the end record. For one item named "a" holding "hi", body is 30+1+2 = 33 bytes,
// central is 46+1 = 47 bytes and the end record 22, so 102 bytes in all.
std::string raw_zip(const std::vector<ZipItem>& items) {
    std::string body, central;
    for (const auto& it : items) {
        // Taken before this item's header is written, so the central record can point back at it.
        const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
        // bad_crc flips the lowest bit, so the stored CRC never matches the data.
        const std::uint32_t crc = crc32(it.data) ^ (it.bad_crc ? 0x1u : 0u);
        // Bit 0 follows `encrypted`; bit 11 is set on every entry.
        const std::uint16_t flags = static_cast<std::uint16_t>((it.encrypted ? 1 : 0) | 0x800);
        const auto size = static_cast<std::uint32_t>(it.data.size());
        const auto name_len = static_cast<std::uint16_t>(it.name.size());
        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, flags);
        put16(body, it.method);
        put16(body, 0);
        // The time field is zero and the date field is a constant, so the output does not depend
        // on the clock.
        put16(body, 0x21);
        put32(body, crc);
        // Both sizes are the data length, because the data is written as given whatever `method`
        // says.
        put32(body, size);
        put32(body, size);
        // A name longer than 65535 bytes wraps in this 16-bit field.
        put16(body, name_len);
        put16(body, 0);
        body += it.name;
        body += it.data;

        put32(central, 0x02014b50);
        put16(central, 0x031E);  // made by Unix
        put16(central, 20);
        put16(central, flags);
        put16(central, it.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, name_len);
        // Extra-field length, comment length, starting disk and internal attributes, all zero.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // A Unix mode in the upper 16 bits of the external attributes.
        put32(central, 0100644u << 16);
        put32(central, offset);
        central += it.name;
    }
    std::string out = body + central;
    // Disk numbers are zero and entry counts are cut to 16 bits. The central offset equals
    // body.size() because the central records follow body directly.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(items.size()));
    put16(out, static_cast<std::uint16_t>(items.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

void write_zip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : entries) {
        if (!name.empty() && name.back() == '/') {
            // Folder entries get no data; the contents half of the pair is ignored.
            zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip reads the buffer at close time; keep a copy it owns.
        void* copy = std::malloc(data.size() ? data.size() : 1);
        // The allocation above asks for one byte when data is empty, so the empty case still gets
        // a buffer and memcpy copies nothing.
        std::memcpy(copy, data.data(), data.size());
        // The final 1 hands ownership of copy to libzip, which frees it.
        zip_source_t* src = zip_source_buffer(za, copy, data.size(), 1);
        // ZIP_FL_OVERWRITE lets a later pair with the same name replace the earlier one.
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) throw std::runtime_error("zip_file_add failed: " + name);
        // Deflate at level 1; the compressed bytes are produced when zip_close writes the archive.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

void write_tar(const std::filesystem::path& file, const std::vector<TarItem>& items, bool xz) {
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (xz) archive_write_add_filter_xz(a);
    if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) throw std::runtime_error("tar open failed");
    for (const auto& it : items) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, it.path.c_str());
        archive_entry_set_perm(e, it.mode);
        // A fixed mtime keeps the archive bytes independent of the clock.
        archive_entry_set_mtime(e, 1700000000, 0);
        switch (it.kind) {
            case TarItem::Kind::File:
                archive_entry_set_filetype(e, AE_IFREG);
                // Only regular files get a size; every other kind is written with size zero.
                archive_entry_set_size(e, static_cast<la_int64_t>(it.data.size()));
                break;
            case TarItem::Kind::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
            case TarItem::Kind::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, it.link.c_str());
                break;
            case TarItem::Kind::Hardlink:
                // A hard link is written as a regular-file entry with its hardlink target set, and
                // it carries no data.
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, it.link.c_str());
                break;
            case TarItem::Kind::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
        }
        archive_write_header(a, e);
        // Data is written only for non-empty regular files, matching the size set in the header.
        if (it.kind == TarItem::Kind::File && !it.data.empty()) archive_write_data(a, it.data.data(), it.data.size());
        archive_entry_free(e);
    }
    // Closing flushes the tar trailer and any xz stream; free then releases the writer.
    archive_write_close(a);
    archive_write_free(a);
}

void write_bytes(const std::filesystem::path& file, const std::string& data) {
    // Creates the parent folders first, then writes the bytes unchanged, replacing any existing
    // file.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace velkin::testing
