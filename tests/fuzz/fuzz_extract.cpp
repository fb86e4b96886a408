// The archive extractor on any bytes, read as ZIP and as tar.xz: whatever it
// does, nothing appears outside the destination, inside it there are only
// plain files and folders (no link, no device, no pipe), and they hold no
// more bytes than the limit, whatever sizes the archive claims.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "installs/package/extract.hpp"

namespace stdfs = std::filesystem;
using velkin::model::PackageFileType;

namespace {

[[noreturn]] void broken(const char* what, const stdfs::path& p) {
    std::fprintf(stderr, "%s: %s\n", what, p.c_str());
    std::abort();
}

std::set<std::string> names_in(const stdfs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const stdfs::path root = stdfs::temp_directory_path() / ("velkin-fuzz-extract-" + std::to_string(getpid()));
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
    for (auto type : {PackageFileType::Zip, PackageFileType::TarXz}) {
        (void)velkin::installs::extract_archive(archive, dest, type, nullptr, limits);
        check_tree(dest, limits.max_total_bytes);
        if (names_in(box) != std::set<std::string>{"dest"}) broken("something was written beside the destination", box);
        if (names_in(root) != std::set<std::string>{"archive", "box"}) broken("something was written beside the box", root);
        stdfs::remove_all(dest);
    }
    return 0;
}
