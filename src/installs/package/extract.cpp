#include "installs/package/extract.hpp"

#include <lzma.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "installs/package/archive_libs.hpp"
#include "installs/package/zip_directory.hpp"
#include "installs/records/tracked_paths.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace fs = platform::fs;
namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 8 * 1024;
constexpr const char* kZipUnsafe = "Archive entry contained an unsafe path.";
constexpr const char* kTarEscape = "Archive entry tried to escape the extraction directory.";
constexpr const char* kTarEmpty = "Archive entry path was empty.";
constexpr const char* kTarNoEndMarker = "Truncated tar archive: it ends without its end-of-archive marker";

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

// An entry's folder or file could not be made: one whose path is longer
// than the system allows is named, as the failure is the entry's, not the
// disk's.
AppError entry_failure(AppError error, std::string_view entry_name, const stdfs::path& destination) {
    if (!fs::is_name_too_long(error)) return error;
    return AppError::message("Could not unpack the package: " +
                             too_long_text(entry_name, platform::shown_path(destination)) + ".");
}

// An entry's folder or file could not be made on the disk: the path is named.
AppError entry_not_made(AppError error, std::string_view entry_name, const stdfs::path& destination,
                        const stdfs::path& target) {
    if (error.kind() != AppError::Kind::Io || fs::is_name_too_long(error))
        return entry_failure(error, entry_name, destination);
    return AppError::message("Could not unpack the package: " +
                             platform::file_not_written_error(target, error).detail() + ".");
}

// What one extraction may write and how much it has: every chunk is counted
// before it is written, so a package that lies about its sizes is stopped
// within one buffer of its limit. A refusal here empties the destination.
// Past the limits' ceiling a package is too large; below it, when the disk
// set the budget, there is no room for it: `no_room` says so.
class WriteBudget {
public:
    WriteBudget(const ExtractLimits& limits, std::uint64_t bytes, AppError no_room)
        : max_entries_(limits.max_entries), ceiling_(limits.max_total_bytes), bytes_(bytes),
          no_room_(std::move(no_room)) {}
    std::uint64_t max_entries() const { return max_entries_; }
    std::uint64_t left() const { return bytes_ - written_; }
    bool refused() const { return refused_; }
    AppError refuse(AppError error) {
        refused_ = true;
        return error;
    }
    Result<void> count_entries(std::uint64_t n) {
        entries_ += n;
        if (entries_ > max_entries_) return refuse(AppError::message(kExtractTooManyEntries));
        return {};
    }
    // An entry that declares more than may still be written is refused before its data is read.
    Result<void> admit(std::uint64_t declared) {
        if (declared > left()) return over(declared);
        return {};
    }
    Result<void> take(std::uint64_t n) {
        if (n > left()) return over(n);
        written_ += n;
        return {};
    }

private:
    // `more` bytes beyond what was written do not fit.
    AppError over(std::uint64_t more) {
        const bool too_large = more > ceiling_ || written_ > ceiling_ - more;
        return refuse(too_large ? AppError::message(kExtractTooLarge) : no_room_);
    }

    std::uint64_t max_entries_;
    std::uint64_t ceiling_;
    std::uint64_t bytes_;
    AppError no_room_;
    std::uint64_t written_ = 0;
    std::uint64_t entries_ = 0;
    bool refused_ = false;
};

// Copies one entry's bytes from `read` (which fills the buffer and returns how
// much, 0 at the end). An entry that yields more than it declared ends the
// extraction at once, whatever its checksum would say at its end. A large
// entry asks `cancel` after every MiB, so a cancel is heard within it.
template <class Read>
Result<void> copy_entry(Read&& read, fs::OutputFile& out, std::uint64_t declared, WriteBudget& budget,
                        std::vector<char>& buf, const std::function<bool()>& cancel) {
    constexpr std::uint64_t kCancelEvery = 1u << 20;
    std::uint64_t copied = 0;
    for (;;) {
        Result<std::size_t> n = read(buf);
        if (!n) return n.error();
        if (n.value() == 0) return {};
        if (cancel && (copied + n.value()) / kCancelEvery != copied / kCancelEvery && cancel())
            return AppError::canceled(kExtractCanceled);
        copied += n.value();
        if (copied > declared) return budget.refuse(AppError::archive(kExtractLongerThanDeclared));
        if (auto r = budget.take(n.value()); !r) return r;
        if (auto r = out.write({buf.data(), n.value()}); !r) return r;
    }
}

// ---- ZIP -----------------------------------------------------------------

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

// What libzip says of every entry before anything is written: the declared
// sizes must fit the budget, and the raw central directory `dir` (the one the
// end records describe, read before libzip opened the file) must list the
// same entries and give each its bytes to itself. One flag per entry: its raw
// name holds a NUL.
Result<std::vector<bool>> check_zip_directory(zip_t* za, std::uint64_t count, const std::optional<ZipDirectory>& dir,
                                              const fs::InputFile& scan, WriteBudget& budget,
                                              const ZipCheckpoint& checkpoint) {
    const ZipApi& lz = zip_api();
    std::vector<zip_stat_t> stats(count);
    std::uint64_t declared = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        lz.stat_init(&stats[i]);
        if (lz.stat_index(za, i, 0, &stats[i]) == 0 && (stats[i].valid & ZIP_STAT_SIZE)) {
            // Sizes that add up past 2^64 are over any budget, not a small wrapped sum.
            if (stats[i].size > std::numeric_limits<std::uint64_t>::max() - declared)
                return budget.refuse(AppError::message(kExtractTooLarge));
            declared += stats[i].size;
        }
        if (auto r = budget.admit(declared); !r) return r.error();
    }
    const AppError unreadable = AppError::archive("invalid Zip archive: the central directory could not be read");
    if (!dir || dir->entries.size() != count) return unreadable;
    // The directory libzip read lists the same sizes and checksums.
    const auto& entries = dir->entries;
    for (std::uint64_t i = 0; i < count; ++i) {
        const zip_stat_t& st = stats[i];
        const bool comp = (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size == entries[i].compressed_size;
        const bool crc = (st.valid & ZIP_STAT_CRC) && st.crc == entries[i].crc;
        if (!comp || !crc) return unreadable;
    }
    auto fault = zip_layout_fault(scan, *dir, checkpoint);
    if (!fault) return fault.error();
    if (fault.value()) return AppError::archive("invalid Zip archive: " + *fault.value());
    std::vector<bool> nul_names(count, false);
    for (std::uint64_t i = 0; i < count; ++i) nul_names[i] = entries[i].name_has_nul;
    return nul_names;
}

// Opens entry `index` for reading, with the zip reader's refusals as archive errors.
Result<std::unique_ptr<zip_file_t, ZipFileCloser>> open_zip_entry(zip_t* za, zip_uint64_t index, zip_stat_t& st) {
    const ZipApi& lz = zip_api();
    lz.stat_init(&st);
    if (lz.stat_index(za, index, ZIP_FL_ENC_GUESS, &st) != 0)
        return AppError::archive("invalid Zip archive: " + std::string(lz.strerror(za)));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return AppError::archive("unsupported Zip archive: Password required to decrypt file");
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        return AppError::archive("unsupported Zip archive: Compression method not supported");
    std::unique_ptr<zip_file_t, ZipFileCloser> zf(lz.fopen_index(za, index, 0));
    if (zf) return zf;
    zip_error_t* err = lz.get_error(za);
    if (lz.error_code_zip(err) == ZIP_ER_NOPASSWD || lz.error_code_zip(err) == ZIP_ER_WRONGPASSWD)
        return AppError::archive("unsupported Zip archive: Password required to decrypt file");
    if (lz.error_code_zip(err) == ZIP_ER_COMPNOTSUPP)
        return AppError::archive("unsupported Zip archive: Compression method not supported");
    return AppError::archive("invalid Zip archive: " + std::string(lz.error_strerror(err)));
}

Result<void> extract_zip(const stdfs::path& archive, const stdfs::path& destination,
                         const std::function<bool()>& cancel, WriteBudget& budget) {
    const ZipApi& lz = zip_api();
    if (!lz.failure.empty()) return AppError::archive("could not load the ZIP library: " + lz.failure);
    auto file = fs::InputFile::open(archive, /*follow_link=*/true);
    if (!file) return file.error();
    const ZipCheckpoint checkpoint = [&]() -> Result<void> {
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
        return {};
    };
    // Before libzip sees the file: its open reads every directory an end
    // record names, in full and without a way to cancel it, so one listing
    // more entries than allowed is turned away here, unread past the limit.
    auto place = locate_zip_directory(file.value(), budget.max_entries(), checkpoint);
    if (!place) return place.error();
    std::optional<ZipDirectory> dir;
    if (place.value()) {
        auto read = read_zip_directory(file.value(), *place.value(), budget.max_entries(), checkpoint);
        if (!read) return read.error();
        if (read.value() && read.value()->too_many) return budget.refuse(AppError::message(kExtractTooManyEntries));
        if (read.value() && read.value()->utf8_fault)
            return AppError::archive("invalid Zip archive: " + *read.value()->utf8_fault);
        dir = std::move(read.value());
    }

    // libzip owns the descriptor once the open succeeds; it dup()s nothing, so
    // keep our own copy for the local header checks.
    auto scan = file.value().duplicate();
    if (!scan) return scan.error();
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> za(lz.fdopen(file.value().descriptor(), ZIP_RDONLY, &code));
    if (!za) return zip_open_error(code);
    file.value().release();

    const zip_int64_t signed_count = lz.get_num_entries(za.get(), 0);
    if (signed_count < 0) return AppError::archive("invalid Zip archive: " + std::string(lz.strerror(za.get())));
    const auto count = static_cast<std::uint64_t>(signed_count);
    if (auto r = budget.count_entries(count); !r) return r;
    auto nul_names = check_zip_directory(za.get(), count, dir, scan.value(), budget, checkpoint);
    if (!nul_names) return nul_names.error();

    std::vector<char> buf(kBufferSize);
    fs::FolderMaker folders(destination);
    for (zip_uint64_t index = 0; index < count; ++index) {
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
        zip_stat_t st;
        auto zf = open_zip_entry(za.get(), index, st);
        if (!zf) return zf.error();

        const char* raw_name = lz.get_name(za.get(), index, ZIP_FL_ENC_GUESS);
        std::string_view name = raw_name ? raw_name : "";
        if (nul_names.value()[index]) return AppError::message(kZipUnsafe);
        auto relative = safe_zip_relative(name);
        if (!relative) return AppError::message(kZipUnsafe);
        const stdfs::path target = relative->empty() ? destination : destination / *relative;

        if (!name.empty() && fs::is_path_separator(name.back())) {
            if (auto r = folders.make(*relative); !r) return entry_not_made(r.error(), name, destination, target);
            continue;
        }
        if (auto r = folders.make_parent(*relative); !r)
            return entry_not_made(r.error(), name, destination, target.parent_path());
        auto out = fs::OutputFile::create(target, fs::OutputFile::Create::Truncate, 0644);
        if (!out) return entry_not_made(out.error(), name, destination, target);
        zip_file_t* entry = zf.value().get();
        auto read = [&](std::vector<char>& b) -> Result<std::size_t> {
            zip_int64_t n = lz.fread(entry, b.data(), b.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            zip_error_t* err = lz.file_get_error(entry);
            if (lz.error_code_zip(err) == ZIP_ER_CRC) return AppError::io("Invalid checksum");
            return AppError::io(lz.error_strerror(err));
        };
        const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : budget.left();
        if (auto r = copy_entry(read, out.value(), declared, budget, buf, cancel); !r) return r;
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
// Every .xz stream of the file is decoded, one after the other, as xz -d does.
struct XzSource {
    fs::InputFile* file = nullptr;
    lzma_stream strm = LZMA_STREAM_INIT;
    unsigned char in[kBufferSize];
    std::vector<unsigned char> out = std::vector<unsigned char>(64 * 1024);
    bool input_done = false;
    bool stream_done = false;
    // The tar reader was told the data had ended.
    bool end_given = false;
};

// Decompresses the next chunk into `src.out`: its size, 0 once the last
// stream has ended, its check verified and nothing but padding after it.
Result<std::size_t> xz_fill(XzSource& src) {
    src.strm.next_out = src.out.data();
    src.strm.avail_out = src.out.size();
    while (src.strm.avail_out == src.out.size() && !src.stream_done) {
        if (src.strm.avail_in == 0 && !src.input_done) {
            auto n = src.file->read(src.in, sizeof src.in);
            if (!n) return n.error();
            if (n.value() == 0) src.input_done = true;
            src.strm.next_in = src.in;
            src.strm.avail_in = n.value();
        }
        // Between streams the decoder waits for more; only the end of the file ends the last one.
        lzma_ret ret = lzma_code(&src.strm, src.input_done ? LZMA_FINISH : LZMA_RUN);
        if (ret == LZMA_STREAM_END) {
            src.stream_done = true;
        } else if (ret != LZMA_OK) {
            return AppError::io(lzma_text(ret));
        }
    }
    return src.out.size() - src.strm.avail_out;
}

la_ssize_t xz_read(struct archive* a, void* client, const void** buffer) {
    auto* src = static_cast<XzSource*>(client);
    auto n = xz_fill(*src);
    if (!n) {
        archive_api().set_error(a, EIO, "%s", n.error().detail().c_str());
        return -1;
    }
    if (n.value() == 0) src->end_given = true;
    *buffer = src->out.data();
    return static_cast<la_ssize_t>(n.value());
}

// The tar reader stops at the end-of-archive marker, which lies within the
// data, but also at the end of the data when it falls between two entries
// (as when a download is cut there) or after one zero block of the marker's
// two: it asks past the data only in those cases, and they are refused.
// What follows the marker (the tar's padding, later streams) is decoded to
// the end and dropped, so that the last stream's check is verified and bytes
// after it are refused.
Result<void> finish_tar_xz(XzSource& src, const std::function<bool()>& cancel) {
    if (src.end_given) return AppError::io(kTarNoEndMarker);
    while (!src.stream_done) {
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
        if (auto n = xz_fill(src); !n) return n.error();
    }
    return {};
}

struct ArchiveCloser {
    void operator()(struct archive* a) const { archive_api().read_free(a); }
};

AppError tar_error(struct archive* a) {
    const char* text = archive_api().error_string(a);
    return AppError::io(text ? text : "the tar reader failed");
}

// The size the entry's header declares; what is left of the budget when it declares none.
std::uint64_t tar_declared_size(struct archive_entry* e, const WriteBudget& budget) {
    const ArchiveApi& la = archive_api();
    if (!la.entry_size_is_set(e)) return budget.left();
    return static_cast<std::uint64_t>(std::max<la_int64_t>(la.entry_size(e), 0));
}

Result<void> write_tar_file(struct archive* a, struct archive_entry* e, const stdfs::path& target,
                            WriteBudget& budget, const std::function<bool()>& cancel) {
    const ArchiveApi& la = archive_api();
    auto out = fs::OutputFile::create(target, fs::OutputFile::Create::Truncate, 0644);
    if (!out) return out.error();
    std::vector<char> buf(64 * 1024);
    auto read = [&](std::vector<char>& b) -> Result<std::size_t> {
        la_ssize_t n = la.read_data(a, b.data(), b.size());
        if (n < 0) return tar_error(a);
        return static_cast<std::size_t>(n);
    };
    if (auto r = copy_entry(read, out.value(), tar_declared_size(e, budget), budget, buf, cancel); !r) return r;
    // The entry's permissions, but never without owner read and write, and no set-id bits.
    // Neither is worth failing the extraction for.
    (void)out.value().set_mode((la.entry_perm(e) & 0777) | 0600);
    if (la.entry_mtime_is_set(e))
        (void)out.value().set_times(std::nullopt, {la.entry_mtime(e), la.entry_mtime_nsec(e)});
    return {};
}

Result<void> extract_tar_xz(const stdfs::path& archive, const stdfs::path& destination,
                            const std::function<bool()>& cancel, WriteBudget& budget) {
    const ArchiveApi& la = archive_api();
    if (!la.failure.empty()) return AppError::archive("could not load the archive library: " + la.failure);
    auto file = fs::InputFile::open(archive, /*follow_link=*/true);
    if (!file) return file.error();

    XzSource src;
    src.file = &file.value();
    if (lzma_ret ret = lzma_stream_decoder(&src.strm, kXzMemoryLimit, LZMA_CONCATENATED); ret != LZMA_OK)
        return AppError::io(lzma_text(ret));
    struct LzmaEnd {
        lzma_stream* s;
        ~LzmaEnd() { lzma_end(s); }
    } lzma_end_guard{&src.strm};

    std::unique_ptr<struct archive, ArchiveCloser> a(la.read_new());
    if (!a) return AppError::io("the tar reader could not be created");
    la.read_support_format_tar(a.get());
    if (la.read_open(a.get(), &src, nullptr, xz_read, nullptr) != ARCHIVE_OK) return tar_error(a.get());

    fs::FolderMaker folders(destination);
    for (;;) {
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
        struct archive_entry* e = nullptr;
        int rc = la.read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF) return finish_tar_xz(src, cancel);
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return tar_error(a.get());
        if (auto r = budget.count_entries(1); !r) return r;
        // Refused at its header, before a byte of its data is decompressed.
        if (auto r = budget.admit(tar_declared_size(e, budget)); !r) return r;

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
            if (auto r = folders.make(*relative); !r) return entry_not_made(r.error(), raw, destination, target);
            (void)fs::set_mode(target, (la.entry_perm(e) & 0777) | 0700);
        } else if (type == AE_IFREG && la.entry_hardlink(e) == nullptr) {
            if (auto r = folders.make_parent(*relative); !r)
                return entry_not_made(r.error(), raw, destination, target.parent_path());
            if (auto r = write_tar_file(a.get(), e, target, budget, cancel); !r)
                return entry_failure(r.error(), raw, destination);
        }
        // Links, devices and FIFOs are never created.
        if (cancel && cancel()) return AppError::canceled(kExtractCanceled);
    }
}

}  // namespace

std::uint64_t extraction_byte_budget(std::optional<fs::DiskSpace> disk, std::uint64_t ceiling) {
    if (!disk) return ceiling;
    const std::uint64_t reserve = std::min<std::uint64_t>(disk->total / 20, 1ull << 30);
    const std::uint64_t usable = disk->available > reserve ? disk->available - reserve : 0;
    return std::min(ceiling, usable);
}

Result<void> extract_archive(const stdfs::path& archive, const stdfs::path& destination,
                             std::optional<model::PackageFileType> file_type, const std::function<bool()>& cancel,
                             const ExtractLimits& limits) {
    if (fs::exists(destination)) {
        if (auto r = fs::remove_tree(destination); !r) return r.error();
    }
    if (auto r = fs::create_directories(destination); !r)
        return AppError::message("Could not unpack the package: " +
                                 platform::folder_not_made_error(destination, r.error()).detail() + ".");

    const bool zip = file_type == model::PackageFileType::Zip;
    if (!zip && file_type != model::PackageFileType::TarXz)
        return AppError::message("Only ZIP and tar.xz archives support one-click extraction in this MVP.");
    // Said as the write that found the disk full would say it.
    const AppError no_room = AppError::message(
        "Could not unpack the package: " +
        platform::file_not_written_error(destination, AppError::io_errno(ENOSPC)).detail() + ".");
    WriteBudget budget(limits, extraction_byte_budget(fs::disk_space(destination), limits.max_total_bytes), no_room);
    auto r = zip ? extract_zip(archive, destination, cancel, budget)
                 : extract_tar_xz(archive, destination, cancel, budget);
    // Nothing of a package refused for its size stays to be looked at.
    if (!r && budget.refused() && fs::remove_tree(destination).ok()) (void)fs::create_directories(destination);
    return r;
}

}  // namespace velkin::installs
