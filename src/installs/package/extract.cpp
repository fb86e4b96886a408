#include "installs/package/extract.hpp"

#include <lzma.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "installs/package/archive_libs.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = platform::fs;
namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 8 * 1024;
constexpr const char* kTooManyEntries = "The archive has too many entries to extract safely.";
constexpr const char* kTooLarge = "The archive is too large to extract safely.";
constexpr const char* kZipUnsafe = "Archive entry contained an unsafe path.";
constexpr const char* kTarEscape = "Archive entry tried to escape the extraction directory.";
constexpr const char* kTarEmpty = "Archive entry path was empty.";

// A root or a drive prefix as Windows reads the name.
bool has_root_or_prefix(std::string_view name) {
    const auto split = fs::split_windows_path(name);
    return split.rooted || split.drive;
}

// The ZIP rule: ".." is fine while it never climbs above the top folder.
// Returns the lexically resolved relative path, or nullopt when unsafe.
std::optional<std::string> safe_zip_relative(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || has_root_or_prefix(name)) return std::nullopt;
    std::vector<std::string_view> stack;
    for (auto part : fs::split_path_parts(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (stack.empty()) return std::nullopt;
            stack.pop_back();
            continue;
        }
        stack.push_back(part);
    }
    std::string out;
    for (auto part : stack) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// The tar rule: any root, prefix or ".." is refused; "." parts are dropped.
std::optional<std::string> safe_tar_relative(std::string_view name) {
    if (has_root_or_prefix(name)) return std::nullopt;
    std::string out;
    for (auto part : fs::split_path_parts(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// What may still be written: the fixed ceiling, or less when the disk is fuller.
std::uint64_t byte_budget(const stdfs::path& destination, std::uint64_t ceiling) {
    return std::min(ceiling, fs::free_space(destination).value_or(ceiling));
}

// ---- ZIP -----------------------------------------------------------------

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// libzip turns a NUL inside an entry name into a blank, so the raw names of
// the central directory are read here to find them. Returns one flag per
// entry, or an empty list when the directory cannot be read this simply
// (libzip has accepted it all the same, so nothing is lost but this check).
std::vector<bool> zip_names_with_nul(const fs::InputFile& file, std::uint64_t expected) {
    auto info = file.info();
    if (!info || info.value().size < 22) return {};
    const std::uint64_t size = info.value().size;
    const std::uint64_t tail_len = std::min<std::uint64_t>(size, 22 + 65535);
    std::vector<unsigned char> tail(tail_len);
    if (!file.read_at(tail.data(), tail_len, size - tail_len)) return {};
    std::int64_t eocd = -1;
    for (std::int64_t i = static_cast<std::int64_t>(tail_len) - 22; i >= 0; --i) {
        if (le32(&tail[i]) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0) return {};
    std::uint64_t count = le16(&tail[eocd + 10]);
    std::uint64_t cd_size = le32(&tail[eocd + 12]);
    std::uint64_t cd_offset = le32(&tail[eocd + 16]);
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        // Zip64: the locator sits just before the end record.
        std::uint64_t eocd_abs = size - tail_len + static_cast<std::uint64_t>(eocd);
        if (eocd_abs < 20) return {};
        unsigned char loc[20];
        if (!file.read_at(loc, 20, eocd_abs - 20) || le32(loc) != 0x07064b50) return {};
        unsigned char rec[56];
        if (!file.read_at(rec, 56, le64(loc + 8)) || le32(rec) != 0x06064b50) return {};
        count = le64(rec + 32);
        cd_size = le64(rec + 40);
        cd_offset = le64(rec + 48);
    }
    if (count != expected || cd_size > size || cd_offset > size - cd_size) return {};
    std::vector<unsigned char> cd(cd_size);
    if (!file.read_at(cd.data(), cd_size, cd_offset)) return {};
    std::vector<bool> flags;
    flags.reserve(count);
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (pos + 46 > cd.size() || le32(&cd[pos]) != 0x02014b50) return {};
        std::size_t name_len = le16(&cd[pos + 28]);
        std::size_t extra_len = le16(&cd[pos + 30]);
        std::size_t comment_len = le16(&cd[pos + 32]);
        if (pos + 46 + name_len > cd.size()) return {};
        const unsigned char* name = &cd[pos + 46];
        flags.push_back(std::find(name, name + name_len, 0) != name + name_len);
        pos += 46 + name_len + extra_len + comment_len;
    }
    return flags;
}

std::string zip_reader_text(int code) {
    const ZipApi& lz = zip_api();
    zip_error_t err;
    lz.error_init_with_code(&err, code);
    std::string text = lz.error_strerror(&err);
    lz.error_fini(&err);
    return text;
}

AppError zip_open_error(int code) {
    if (code == ZIP_ER_READ || code == ZIP_ER_SEEK) return AppError::archive("i/o error: " + zip_reader_text(code));
    return AppError::archive("invalid Zip archive: " + zip_reader_text(code));
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_api().discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_api().fclose(f); }
};

Result<void> extract_zip(const stdfs::path& archive, const stdfs::path& destination,
                         const std::function<bool()>& cancel, const ExtractLimits& limits) {
    const ZipApi& lz = zip_api();
    if (!lz.failure.empty()) return AppError::archive("could not load the ZIP library: " + lz.failure);
    auto file = fs::InputFile::open(archive, /*follow_link=*/true);
    if (!file) return file.error();

    int code = 0;
    // libzip owns the descriptor once the open succeeds; it dup()s nothing, so
    // keep our own copy for the raw name scan.
    std::optional<fs::InputFile> scan;
    if (auto copy = file.value().duplicate()) scan.emplace(std::move(copy.value()));
    std::unique_ptr<zip_t, ZipCloser> za(lz.fdopen(file.value().descriptor(), ZIP_RDONLY, &code));
    if (!za) return zip_open_error(code);
    file.value().release();

    const zip_int64_t count = lz.get_num_entries(za.get(), 0);
    if (count < 0) return AppError::archive("invalid Zip archive: " + std::string(lz.strerror(za.get())));
    if (static_cast<std::uint64_t>(count) > limits.max_entries) return AppError::message(kTooManyEntries);

    const std::uint64_t budget = byte_budget(destination, limits.max_total_bytes);
    std::uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        lz.stat_init(&st);
        if (lz.stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            declared += st.size;
        if (declared > budget) return AppError::message(kTooLarge);
    }

    std::vector<bool> nul_names =
        scan ? zip_names_with_nul(*scan, static_cast<std::uint64_t>(count)) : std::vector<bool>{};
    scan.reset();

    std::vector<char> buf(kBufferSize);
    std::uint64_t written = 0;
    fs::FolderMaker folders(destination);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);

        zip_stat_t st;
        lz.stat_init(&st);
        if (lz.stat_index(za.get(), index, ZIP_FL_ENC_GUESS, &st) != 0)
            return AppError::archive("invalid Zip archive: " + std::string(lz.strerror(za.get())));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return AppError::archive("unsupported Zip archive: Password required to decrypt file");
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            return AppError::archive("unsupported Zip archive: Compression method not supported");
        std::unique_ptr<zip_file_t, ZipFileCloser> zf(lz.fopen_index(za.get(), index, 0));
        if (!zf) {
            zip_error_t* err = lz.get_error(za.get());
            if (lz.error_code_zip(err) == ZIP_ER_NOPASSWD || lz.error_code_zip(err) == ZIP_ER_WRONGPASSWD)
                return AppError::archive("unsupported Zip archive: Password required to decrypt file");
            if (lz.error_code_zip(err) == ZIP_ER_COMPNOTSUPP)
                return AppError::archive("unsupported Zip archive: Compression method not supported");
            return AppError::archive("invalid Zip archive: " + std::string(lz.error_strerror(err)));
        }

        const char* raw_name = lz.get_name(za.get(), index, ZIP_FL_ENC_GUESS);
        std::string_view name = raw_name ? raw_name : "";
        if (static_cast<std::size_t>(i) < nul_names.size() && nul_names[static_cast<std::size_t>(i)])
            return AppError::message(kZipUnsafe);
        auto relative = safe_zip_relative(name);
        if (!relative) return AppError::message(kZipUnsafe);
        const stdfs::path target = relative->empty() ? destination : destination / *relative;

        if (!name.empty() && fs::is_path_separator(name.back())) {
            if (auto r = folders.make(*relative); !r) return r.error();
            continue;
        }
        if (auto r = folders.make_parent(*relative); !r) return r.error();
        auto out = fs::OutputFile::create(target, fs::OutputFile::Create::Truncate, 0644);
        if (!out) return out.error();
        for (;;) {
            zip_int64_t n = lz.fread(zf.get(), buf.data(), buf.size());
            if (n < 0) {
                zip_error_t* err = lz.file_get_error(zf.get());
                if (lz.error_code_zip(err) == ZIP_ER_CRC) return AppError::io("Invalid checksum");
                return AppError::io(lz.error_strerror(err));
            }
            if (n == 0) break;
            written += static_cast<std::uint64_t>(n);
            if (written > budget) return AppError::message(kTooLarge);
            if (auto r = out.value().write({buf.data(), static_cast<std::size_t>(n)}); !r) return r;
        }
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
    }
    return {};
}

// ---- tar.xz --------------------------------------------------------------

const char* lzma_text(lzma_ret ret) {
    switch (ret) {
        case LZMA_MEM_ERROR: return "Cannot allocate memory";
        case LZMA_MEMLIMIT_ERROR: return "Memory usage limit reached";
        case LZMA_FORMAT_ERROR: return "File format not recognized";
        case LZMA_OPTIONS_ERROR: return "Unsupported options";
        case LZMA_DATA_ERROR: return "Compressed data is corrupt";
        case LZMA_BUF_ERROR: return "Unexpected end of input";
        default: return "Internal error (bug)";
    }
}

// The package's block headers choose the dictionary size, and the decoder
// holds as much of it as it has written; four times what xz's largest
// preset needs. A package over it fails as "Memory usage limit reached".
constexpr std::uint64_t kXzMemoryLimit = 256ull << 20;

// liblzma's stream decoder feeding libarchive's tar reader through 8 KiB reads.
struct XzSource {
    fs::InputFile* file = nullptr;
    lzma_stream strm = LZMA_STREAM_INIT;
    unsigned char in[kBufferSize];
    std::vector<unsigned char> out = std::vector<unsigned char>(64 * 1024);
    bool input_done = false;
    bool stream_done = false;
};

la_ssize_t xz_read(struct archive* a, void* client, const void** buffer) {
    const ArchiveApi& la = archive_api();
    auto* src = static_cast<XzSource*>(client);
    src->strm.next_out = src->out.data();
    src->strm.avail_out = src->out.size();
    while (src->strm.avail_out == src->out.size() && !src->stream_done) {
        if (src->strm.avail_in == 0 && !src->input_done) {
            auto n = src->file->read(src->in, sizeof src->in);
            if (!n) {
                la.set_error(a, EIO, "%s", n.error().detail().c_str());
                return -1;
            }
            if (n.value() == 0) src->input_done = true;
            src->strm.next_in = src->in;
            src->strm.avail_in = n.value();
        }
        lzma_ret ret = lzma_code(&src->strm, src->input_done ? LZMA_FINISH : LZMA_RUN);
        if (ret == LZMA_STREAM_END) {
            src->stream_done = true;
        } else if (ret != LZMA_OK) {
            la.set_error(a, EIO, "%s", lzma_text(ret));
            return -1;
        }
    }
    *buffer = src->out.data();
    return static_cast<la_ssize_t>(src->out.size() - src->strm.avail_out);
}

struct ArchiveCloser {
    void operator()(struct archive* a) const { archive_api().read_free(a); }
};

AppError tar_error(struct archive* a) {
    const char* text = archive_api().error_string(a);
    return AppError::io(text ? text : "the tar reader failed");
}

Result<void> write_tar_file(struct archive* a, struct archive_entry* e, const stdfs::path& target,
                            std::uint64_t& written, std::uint64_t budget) {
    const ArchiveApi& la = archive_api();
    auto out = fs::OutputFile::create(target, fs::OutputFile::Create::Truncate, 0644);
    if (!out) return out.error();
    std::vector<char> buf(64 * 1024);
    for (;;) {
        la_ssize_t n = la.read_data(a, buf.data(), buf.size());
        if (n < 0) return tar_error(a);
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        if (written > budget) return AppError::message(kTooLarge);
        if (auto r = out.value().write({buf.data(), static_cast<std::size_t>(n)}); !r) return r;
    }
    // The entry's permissions, but never without owner read and write, and no set-id bits.
    // Neither is worth failing the extraction for.
    (void)out.value().set_mode((la.entry_perm(e) & 0777) | 0600);
    if (la.entry_mtime_is_set(e))
        (void)out.value().set_times(std::nullopt, {la.entry_mtime(e), la.entry_mtime_nsec(e)});
    return {};
}

Result<void> extract_tar_xz(const stdfs::path& archive, const stdfs::path& destination,
                            const std::function<bool()>& cancel, const ExtractLimits& limits) {
    const ArchiveApi& la = archive_api();
    if (!la.failure.empty()) return AppError::archive("could not load the archive library: " + la.failure);
    auto file = fs::InputFile::open(archive, /*follow_link=*/true);
    if (!file) return file.error();

    XzSource src;
    src.file = &file.value();
    if (lzma_ret ret = lzma_stream_decoder(&src.strm, kXzMemoryLimit, 0); ret != LZMA_OK)
        return AppError::io(lzma_text(ret));
    struct LzmaEnd {
        lzma_stream* s;
        ~LzmaEnd() { lzma_end(s); }
    } lzma_end_guard{&src.strm};

    std::unique_ptr<struct archive, ArchiveCloser> a(la.read_new());
    if (!a) return AppError::io("the tar reader could not be created");
    la.read_support_format_tar(a.get());
    if (la.read_open(a.get(), &src, nullptr, xz_read, nullptr) != ARCHIVE_OK) return tar_error(a.get());

    const std::uint64_t budget = byte_budget(destination, limits.max_total_bytes);
    std::uint64_t written = 0;
    std::uint64_t entries = 0;
    fs::FolderMaker folders(destination);
    for (;;) {
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
        struct archive_entry* e = nullptr;
        int rc = la.read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return tar_error(a.get());
        if (++entries > limits.max_entries) return AppError::message(kTooManyEntries);

        const char* raw = la.entry_pathname(e);
        if (!raw) return AppError::io("the tar entry's path could not be decoded");
        auto relative = safe_tar_relative(raw);
        if (!relative) return AppError::message(kTarEscape);
        const auto type = la.entry_filetype(e);
        const bool is_dir = type == AE_IFDIR;
        if (relative->empty()) {
            // The "./" entry of archives made from the current folder.
            if (is_dir) continue;
            return AppError::message(kTarEmpty);
        }
        const stdfs::path target = destination / *relative;
        if (is_dir) {
            if (auto r = folders.make(*relative); !r) return r.error();
            (void)fs::set_mode(target, (la.entry_perm(e) & 0777) | 0700);
        } else if (type == AE_IFREG && la.entry_hardlink(e) == nullptr) {
            if (auto r = folders.make_parent(*relative); !r) return r.error();
            if (auto r = write_tar_file(a.get(), e, target, written, budget); !r) return r;
        }
        // Links, devices and FIFOs are never created.
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
    }
    return {};
}

}  // namespace

Result<void> extract_archive(const stdfs::path& archive, const stdfs::path& destination,
                             std::optional<model::PackageFileType> file_type, const std::function<bool()>& cancel,
                             const ExtractLimits& limits) {
    if (fs::exists(destination)) {
        if (auto r = fs::remove_tree(destination); !r) return r.error();
    }
    if (auto r = fs::create_directories(destination); !r) return r.error();

    if (file_type == model::PackageFileType::Zip) return extract_zip(archive, destination, cancel, limits);
    if (file_type == model::PackageFileType::TarXz) return extract_tar_xz(archive, destination, cancel, limits);
    return AppError::message("Only ZIP and tar.xz archives support one-click extraction in this MVP.");
}

}  // namespace velkin::installs
