// The archive extractor on any bytes, read as ZIP and as tar.xz: whatever it
// does, nothing appears outside the destination, inside it there are only
// plain files and folders (no link, no device, no pipe), and they hold no
// more bytes than the limit, whatever sizes the archive claims. A ZIP whose
// entries, as libzip lists them, declare more bytes in all than the limit is
// refused with nothing written, and a package refused for its size or its
// number of entries leaves the destination empty. Where the raw ZIP
// directory reader finds a directory and libzip opens the bytes too, both
// list the same entries; and finding, reading and opening it cost at most a
// few reads of that directory (end records can make it read once per record).

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "installs/package/archive_libs.hpp"
#include "installs/package/extract.hpp"
#include "installs/package/zip_directory.hpp"

namespace stdfs = std::filesystem;
using velkin::model::PackageFileType;

namespace {

// Finding, reading and opening a directory costs about four reads of it;
// the bound is ten, and 0.1 s of processor time for what does not grow with
// the directory (the last 64 KiB, a few directories that turn out broken).
// Processor time, not wall time: on a busy machine that says more of the
// machine than of the input. An input over the bound is measured again, as
// the sanitizer's own housekeeping now and then lands in a run.
constexpr double kFixedSeconds = 0.1;
constexpr double kReads = 10;

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

[[noreturn]] void broken(const char* what, const stdfs::path& p) {
    std::fprintf(stderr, "%s: %s\n", what, p.c_str());
    std::abort();
}

std::set<std::string> names_in(const stdfs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct ZipCloser {
    void operator()(zip_t* za) const { velkin::installs::zip_api().discard(za); }
};

// The archive opened by libzip on its own, as the extractor's reference.
std::unique_ptr<zip_t, ZipCloser> open_with_libzip(const stdfs::path& archive) {
    int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int code = 0;
    zip_t* za = velkin::installs::zip_api().fdopen(fd, ZIP_RDONLY, &code);
    if (!za) ::close(fd);
    return std::unique_ptr<zip_t, ZipCloser>(za);
}

// Whether the sizes libzip lists for the entries add up past `limit`, counted
// without wrapping at 2^64. Not asked where the extractor refuses the end
// records before libzip opens the file: libzip's open could then read a
// directory once per record, and the refusal writes nothing anyway.
bool declares_more_than(const stdfs::path& archive, std::uint64_t limit, std::uint64_t max_entries) {
    const auto& lz = velkin::installs::zip_api();
    auto file = velkin::platform::fs::InputFile::open(archive);
    if (!file || !velkin::installs::locate_zip_directory(file.value(), max_entries, {})) return false;
    auto za = open_with_libzip(archive);
    if (!za) return false;
    const zip_int64_t count = lz.get_num_entries(za.get(), 0);
    std::uint64_t left = limit;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        lz.stat_init(&st);
        if (lz.stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
        if (st.size > left) return true;
        left -= st.size;
    }
    return false;
}

bool is_size_refusal(const velkin::AppError& error) {
    using namespace velkin::installs;
    return error.detail() == kExtractTooManyEntries || error.detail() == kExtractTooLarge ||
           error.detail() == kExtractLongerThanDeclared;
}

bool holds_nothing(const stdfs::path& dest) {
    std::error_code ec;
    return !stdfs::exists(stdfs::symlink_status(dest, ec)) || stdfs::is_empty(dest, ec);
}

void check_tree(const stdfs::path& dest, std::uint64_t max_bytes) {
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(dest, ec))) return;
    if (!stdfs::is_directory(stdfs::symlink_status(dest))) broken("destination is no folder", dest);
    std::uint64_t bytes = 0;
    for (auto it = stdfs::recursive_directory_iterator(dest); it != stdfs::recursive_directory_iterator(); ++it) {
        auto st = it->symlink_status();
        if (!stdfs::is_regular_file(st) && !stdfs::is_directory(st)) broken("not a plain file or folder", it->path());
        if (stdfs::is_regular_file(st)) bytes += it->file_size();
    }
    if (bytes > max_bytes) broken("more bytes written than the limit", dest);
}

// The raw reader's directory against libzip's listing, in the order the
// extractor takes them: libzip only opens what the reader has located.
// `read_seconds` is what one read of the directory cost. Extraction itself
// (writing up to 2,000 files) is left out of the timing.
void compare_with_libzip(const stdfs::path& archive, std::uint64_t max_entries, double& read_seconds) {
    using namespace velkin::installs;
    read_seconds = 0;
    auto file = velkin::platform::fs::InputFile::open(archive);
    if (!file) return;
    auto place = locate_zip_directory(file.value(), max_entries, {});
    if (!place || !place.value()) return;
    const double start = cpu_seconds();
    auto dir = read_zip_directory(file.value(), *place.value(), max_entries, {});
    read_seconds = cpu_seconds() - start;
    if (!dir || !dir.value() || dir.value()->too_many) return;

    const ZipApi& lz = zip_api();
    auto za = open_with_libzip(archive);
    if (!za) return;
    const auto& entries = dir.value()->entries;
    if (lz.get_num_entries(za.get(), 0) != static_cast<zip_int64_t>(entries.size()))
        broken("libzip lists another number of entries than the directory reader", archive);
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        zip_stat_t st;
        lz.stat_init(&st);
        if (lz.stat_index(za.get(), i, 0, &st) != 0) broken("libzip cannot tell of an entry the reader lists", archive);
        if (!(st.valid & ZIP_STAT_CRC) || st.crc != entries[i].crc || !(st.valid & ZIP_STAT_COMP_SIZE) ||
            st.comp_size != entries[i].compressed_size)
            broken("libzip lists another entry than the directory reader", archive);
    }
}

// The target's own folder, removed when the run ends (a replay runs on every
// test run).
struct WorkFolder {
    const stdfs::path root = stdfs::temp_directory_path() / ("velkin-fuzz-extract-" + std::to_string(getpid()));
    ~WorkFolder() {
        std::error_code ec;
        stdfs::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WorkFolder work;
    static const stdfs::path& root = work.root;
    static const stdfs::path archive = root / "archive";
    static const stdfs::path box = root / "box";
    static const stdfs::path dest = box / "dest";
    stdfs::create_directories(box);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    velkin::installs::ExtractLimits limits;
    limits.max_entries = 2000;
    limits.max_total_bytes = 16u << 20;
    auto over_bound = [&] {
        const double start = cpu_seconds();
        double read_seconds = 0;
        compare_with_libzip(archive, limits.max_entries, read_seconds);
        return cpu_seconds() - start > kFixedSeconds + kReads * read_seconds;
    };
    if (over_bound() && over_bound()) broken("the ZIP directory cost more than a few reads of it", archive);
    const bool declares_too_much = declares_more_than(archive, limits.max_total_bytes, limits.max_entries);
    for (auto type : {PackageFileType::Zip, PackageFileType::TarXz}) {
        auto r = velkin::installs::extract_archive(archive, dest, type, nullptr, limits);
        check_tree(dest, limits.max_total_bytes);
        if (type == PackageFileType::Zip && declares_too_much) {
            if (r.ok()) broken("a ZIP declaring more bytes than the limit was extracted", archive);
            if (!holds_nothing(dest)) broken("a ZIP declaring more bytes than the limit wrote entries", archive);
        }
        if (!r.ok() && is_size_refusal(r.error()) && !holds_nothing(dest))
            broken("a package refused for its size or entries left files behind", archive);
        if (names_in(box) != std::set<std::string>{"dest"}) broken("something was written beside the destination", box);
        if (names_in(root) != std::set<std::string>{"archive", "box"}) broken("something was written beside the box", root);
        stdfs::remove_all(dest);
    }
    return 0;
}
