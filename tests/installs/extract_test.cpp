#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

// Cases list only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <zip.h>

#include "install_test_dir.hpp"
#include "installs/package/extract.hpp"
#include "installs/package/zip_directory.hpp"
#include "fixtures/archive_builder.hpp"

namespace velkin::installs {
namespace {

namespace stdfs = std::filesystem;
using model::PackageFileType;
using testing::TarItem;
using testing::TestDir;
using testing::ZipItem;
using Kind = TarItem::Kind;

constexpr const char* kZipUnsafe = "Archive entry contained an unsafe path.";
constexpr const char* kTarEscape = "Archive entry tried to escape the extraction directory.";
constexpr const char* kTarEmpty = "Archive entry path was empty.";
constexpr const char* kTooMany = "The archive has too many entries to extract safely.";
constexpr const char* kTooLarge = "The archive is too large to extract safely.";
constexpr const char* kLongerThanDeclared = "Archive error: an entry holds more bytes than its header declares";
constexpr const char* kOverlap = "Archive error: invalid Zip archive: entries overlap (possible zip bomb)";
constexpr const char* kAmbiguous =
    "Archive error: invalid Zip archive: more than one end of central directory record describes a directory";

struct Built {
    stdfs::path archive;
    PackageFileType type;
};

struct HostileCase {
    const char* label;
    std::function<Built(const stdfs::path& sandbox)> build;
    std::string error;                  // display text, or its prefix when `prefix`; empty: success
    std::vector<std::string> contents;  // the destination's listing afterwards (not checked with `prefix`)
    bool prefix = false;
    ExtractLimits limits{};
};

Built zip_of(const stdfs::path& sandbox, const std::vector<ZipItem>& items) {
    auto file = sandbox / "pkg.zip";
    testing::write_bytes(file, testing::raw_zip(items));
    return {file, PackageFileType::Zip};
}

Built tar_of(const stdfs::path& sandbox, const std::vector<TarItem>& items, bool xz = true) {
    auto file = sandbox / "pkg.tar.xz";
    testing::write_tar(file, items, xz);
    return {file, PackageFileType::TarXz};
}

// The same package with its LZMA2 block header asking for another dictionary
// size (`code` as in the xz format: 32 is 256 MiB, 40 is 4 GiB - 1) and the
// header's CRC32 made again. The data decodes as before.
Built with_xz_dictionary(Built built, std::uint8_t code) {
    std::ifstream in(built.archive, std::ios::binary);
    std::string b{std::istreambuf_iterator<char>(in), {}};
    in.close();
    auto varint = [&](std::size_t& i) {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            auto c = static_cast<unsigned char>(b.at(i++));
            v |= std::uint64_t(c & 0x7F) << shift;
            if (c < 0x80) return v;
        }
    };
    const std::size_t start = 12;  // after the stream header
    const std::size_t size = (static_cast<unsigned char>(b.at(start)) + 1u) * 4;
    const auto flags = static_cast<unsigned char>(b.at(start + 1));
    std::size_t i = start + 2;
    if (flags & 0x40) varint(i);
    if (flags & 0x80) varint(i);
    bool patched = false;
    for (int f = 0; f <= (flags & 3); ++f) {
        auto id = varint(i);
        auto len = varint(i);
        if (id == 0x21) {
            b.at(i) = static_cast<char>(code);
            patched = true;
        }
        i += len;
    }
    EXPECT_TRUE(patched);
    std::uint32_t crc = lzma_crc32(reinterpret_cast<const std::uint8_t*>(b.data() + start), size - 4, 0);
    for (int k = 0; k < 4; ++k) b.at(start + size - 4 + k) = static_cast<char>(crc >> (8 * k));
    testing::write_bytes(built.archive, b);
    return built;
}

// A ZIP's bytes with one 32-bit field of its `index`-th central directory
// entry set to `value` (20: compressed size, 24: size, 42: local header
// offset); a size is set in the entry's local header too, as a liar would.
std::string with_central_field(std::string zip, int index, std::size_t field, std::uint32_t value) {
    auto get = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(zip.at(at + k));
        return v;
    };
    auto put = [&](std::size_t at) {
        for (int k = 0; k < 4; ++k) zip.at(at + k) = static_cast<char>(value >> (8 * k));
    };
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    std::size_t at = get(end + 16, 4);
    for (int i = 0; i < index; ++i) at += 46 + get(at + 28, 2) + get(at + 30, 2) + get(at + 32, 2);
    put(at + field);
    if (field == 20 || field == 24) put(get(at + 42, 4) + field - 2);
    return zip;
}

// Two central directory entries of equal length swapped: the file order of
// the data no longer follows the directory's.
std::string with_first_entries_swapped(std::string zip) {
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    const std::size_t at = static_cast<unsigned char>(zip[end + 16]) | (static_cast<unsigned char>(zip[end + 17]) << 8);
    const std::size_t len = (end - at) / 2;
    return zip.substr(0, at) + zip.substr(at + len, len) + zip.substr(at, len) + zip.substr(end);
}

// A tar.xz of one ustar header declaring `size` bytes, followed by far fewer.
Built tar_declaring(const stdfs::path& sandbox, std::uint64_t size) {
    std::string tar(512, '\0');
    tar.replace(0, 8, "huge.bin");
    tar.replace(100, 7, "0000644");
    char octal[12];
    std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
    tar.replace(124, 11, octal);
    tar.replace(136, 11, "14544114400");
    tar[156] = '0';
    tar.replace(257, 6, std::string("ustar\0", 6));
    tar.replace(263, 2, "00");
    tar.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : tar) sum += c;
    std::snprintf(octal, sizeof octal, "%06o", sum);
    tar.replace(148, 7, std::string(octal, 6) + '\0');
    tar += std::string(64 * 1024, '\0');
    std::string xz(tar.size() + 4096, '\0');
    std::size_t out = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(tar.data()),
                                      tar.size(), reinterpret_cast<std::uint8_t*>(xz.data()), &out, xz.size()),
              LZMA_OK);
    xz.resize(out);
    auto file = sandbox / "pkg.tar.xz";
    testing::write_bytes(file, xz);
    return {file, PackageFileType::TarXz};
}

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;
    auto zip = [&](const char* label, std::vector<ZipItem> items, std::string error,
                   std::vector<std::string> contents = {}) {
        cases.push_back({label, [items](const stdfs::path& s) { return zip_of(s, items); }, std::move(error),
                         std::move(contents)});
    };
    auto tar = [&](const char* label, std::vector<TarItem> items, std::string error,
                   std::vector<std::string> contents = {}) {
        cases.push_back({label, [items](const stdfs::path& s) { return tar_of(s, items); }, std::move(error),
                         std::move(contents)});
    };

    zip("zip parent climb", {{"../evil.txt", "x"}}, kZipUnsafe);
    zip("zip nested climb", {{"a/../../evil.txt", "x"}}, kZipUnsafe);
    zip("zip backslash climb", {{"a\\..\\..\\evil.txt", "x"}}, kZipUnsafe);
    zip("zip root name", {{"/evil.txt", "x"}}, kZipUnsafe);
    zip("zip backslash root", {{"\\evil.txt", "x"}}, kZipUnsafe);
    zip("zip drive prefix", {{"C:evil.txt", "x"}}, kZipUnsafe);
    zip("zip drive root", {{"C:\\evil.txt", "x"}}, kZipUnsafe);
    zip("zip network prefix", {{"\\\\server\\share\\evil.txt", "x"}}, kZipUnsafe);
    zip("zip NUL in name", {{"ok.txt", "x"}, {std::string("ok\0.txt", 7), "x"}}, kZipUnsafe, {"ok.txt"});
    zip("zip encrypted entry", {{"a.txt", "xxxxxxxxxxxx", 0, true}},
        "Archive error: unsupported Zip archive: Password required to decrypt file");
    zip("zip bzip2 entry", {{"a.txt", "BZh91AY&SY", 12}},
        "Archive error: unsupported Zip archive: Compression method not supported");
    zip("zip checksum mismatch", {{"a.txt", "hello", 0, false, true}}, "I/O error: Invalid checksum", {"a.txt"});
    zip("zip climb that stays inside", {{"a/../b.txt", "x"}}, "", {"b.txt"});
    zip("zip windows separators", {{"mod\\bin\\64bit\\mod.dll", "x"}}, "",
        {"mod", "mod/bin", "mod/bin/64bit", "mod/bin/64bit/mod.dll"});
    zip("zip files without folder entries", {{"a/b/c.txt", "x"}, {"d/", ""}}, "", {"a", "a/b", "a/b/c.txt", "d"});

    cases.push_back({"zip absolute into sandbox",
                     [](const stdfs::path& s) { return zip_of(s, {{(s / "evil.txt").string(), "x"}}); }, kZipUnsafe});
    cases.push_back({"zip truncated",
                     [](const stdfs::path& s) {
                         auto whole = testing::raw_zip({{"a.txt", std::string(200, 'a')}, {"b.txt", "b"}});
                         auto file = s / "pkg.zip";
                         testing::write_bytes(file, whole.substr(0, whole.size() / 2));
                         return Built{file, PackageFileType::Zip};
                     },
                     "Archive error: invalid Zip archive: ", {}, true});
    cases.push_back({"zip that is no zip",
                     [](const stdfs::path& s) {
                         auto file = s / "pkg.zip";
                         testing::write_bytes(file, "this is not an archive");
                         return Built{file, PackageFileType::Zip};
                     },
                     "Archive error: invalid Zip archive: ", {}, true});
    cases.push_back({"zip with too many entries",
                     [](const stdfs::path& s) {
                         std::vector<std::pair<std::string, std::string>> entries;
                         for (int i = 0; i <= 100000; ++i) entries.emplace_back("f" + std::to_string(i), "");
                         auto file = s / "pkg.zip";
                         testing::write_zip(file, entries);
                         return Built{file, PackageFileType::Zip};
                     },
                     kTooMany});
    // The limit itself is allowed; one entry more is not.
    cases.push_back({"zip with as many entries as allowed",
                     [](const stdfs::path& s) { return zip_of(s, {{"a", "1"}, {"b", "2"}, {"c", "3"}}); }, "",
                     {"a", "b", "c"}, false, ExtractLimits{3, 1u << 20}});
    cases.push_back({"zip with one entry more than allowed",
                     [](const stdfs::path& s) { return zip_of(s, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}); },
                     kTooMany, {}, false, ExtractLimits{3, 1u << 20}});
    cases.push_back({"zip with one huge compressible entry",
                     [](const stdfs::path& s) {
                         auto file = s / "pkg.zip";
                         testing::write_zip(file, {{"zeros.bin", std::string(8u << 20, '\0')}});
                         return Built{file, PackageFileType::Zip};
                     },
                     kTooLarge, {}, false, ExtractLimits{100000, 1u << 20}});

    // Sizes the archive lies about, and entries that share their bytes.
    auto zip_bytes = [&](const char* label, std::function<std::string(const stdfs::path&)> bytes, std::string error,
                         std::vector<std::string> contents = {}) {
        cases.push_back({label,
                         [bytes](const stdfs::path& s) {
                             auto file = s / "pkg.zip";
                             testing::write_bytes(file, bytes(s));
                             return Built{file, PackageFileType::Zip};
                         },
                         std::move(error), std::move(contents)});
    };
    const std::string payload(64 * 1024, 'p');
    zip_bytes("zip stored entry longer than it declares",
              [payload](const stdfs::path&) { return with_central_field(testing::raw_zip({{"a.bin", payload}}), 0, 24, 1024); },
              kLongerThanDeclared);
    zip_bytes("zip deflate entry longer than it declares",
              [](const stdfs::path& s) {
                  testing::write_zip(s / "honest.zip", {{"zeros.bin", std::string(8u << 20, '\0')}});
                  std::ifstream in(s / "honest.zip", std::ios::binary);
                  std::string honest{std::istreambuf_iterator<char>(in), {}};
                  stdfs::remove(s / "honest.zip");
                  return with_central_field(honest, 0, 24, 1024);
              },
              kLongerThanDeclared);
    zip_bytes("zip entries sharing one stored payload",
              [payload](const stdfs::path&) {
                  auto z = testing::raw_zip({{"a.bin", payload}, {"b.bin", payload}, {"c.bin", payload}});
                  return with_central_field(with_central_field(z, 1, 42, 0), 2, 42, 0);
              },
              kOverlap);
    zip_bytes("zip local header inside another entry's data",
              [](const stdfs::path&) {
                  return with_central_field(testing::raw_zip({{"a.bin", std::string(64, 'a')}, {"b.bin", "b"}}), 0, 20,
                                            64 + 36);
              },
              kOverlap);
    zip_bytes("zip data running into the central directory",
              [](const stdfs::path&) { return with_central_field(testing::raw_zip({{"a.bin", "abc"}}), 0, 20, 90); },
              "Archive error: invalid Zip archive: an entry's data runs into the central directory");
    zip_bytes("zip directory listing entries out of file order",
              [](const stdfs::path&) { return with_first_entries_swapped(testing::raw_zip({{"a.txt", "1"}, {"b.txt", "2"}})); },
              "", {"a.txt", "b.txt"});
    zip_bytes("zip with thousands of extra end records",
              [](const stdfs::path&) {
                  return testing::with_extra_end_records(testing::raw_zip({{"a.txt", "1"}, {"b/c.txt", "2"}}), 2978);
              },
              "", {"a.txt", "b", "b/c.txt"});
    // End records beside the package's own: refused when another describes a
    // readable directory, passed over when it describes none.
    using testing::EndRecord;
    using testing::ExtraEndRecords;
    auto zip_with_records = [&](const char* label, std::function<std::string(std::string)> add, std::string error) {
        std::vector<std::string> contents;
        if (error.empty()) contents = {"a.txt", "b", "b/c.txt"};
        zip_bytes(label, [add](const stdfs::path&) { return add(testing::raw_zip({{"a.txt", "1"}, {"b/c.txt", "2"}})); },
                  std::move(error), std::move(contents));
    };
    zip_with_records("zip with thousands of end records describing its directory",
                     [](std::string z) { return testing::with_extra_end_records(z, 2978, ExtraEndRecords::SameDirectory); },
                     kAmbiguous);
    zip_with_records("zip with one more end record describing its directory",
                     [](std::string z) { return testing::with_extra_end_records(z, 1, ExtraEndRecords::SameDirectory); },
                     kAmbiguous);
    zip_with_records("zip with an end record describing its first entry alone",
                     [](std::string z) {
                         const EndRecord own = testing::directory_of(z);
                         return testing::with_end_records(z, {{1, 46 + 5, own.offset}});
                     },
                     kAmbiguous);
    zip_with_records("zip with a Zip64 end record describing its directory",
                     [](std::string z) {
                         EndRecord own = testing::directory_of(z);
                         own.zip64 = true;
                         return testing::with_end_records(z, {own});
                     },
                     kAmbiguous);
    zip_with_records("zip with thousands of end records whose directory runs through them",
                     [](std::string z) { return testing::with_extra_end_records(z, 2978, ExtraEndRecords::PastThemselves); },
                     "");
    zip_with_records("zip with a stray end record listing one entry too many",
                     [](std::string z) {
                         EndRecord stray = testing::directory_of(z);
                         ++stray.count;
                         return testing::with_end_records(z, {stray});
                     },
                     "");
    // offset + size is 1 past 2^64: a directory ending at byte 1, if the sum wrapped.
    zip_with_records("zip with Zip64 end records whose directory size wraps past 2^64",
                     [](std::string z) {
                         const EndRecord own = testing::directory_of(z);
                         const EndRecord wraps{own.count, 0 - own.offset + 1, own.offset, true};
                         return testing::with_end_records(z, {wraps, wraps});
                     },
                     "");
    // 100 + (2^64 - 50) wraps to 50: the second entry's few bytes would pass every later check.
    zip("zip64 sizes adding up past 2^64",
        {{"a.bin", std::string(100, 'a')}, {"b.bin", "b", 0, false, false, ~std::uint64_t{0} - 49}}, kTooLarge);
    cases.push_back({"tar header declaring 5 GiB", [](const stdfs::path& s) { return tar_declaring(s, 5ull << 30); },
                     kTooLarge});
    cases.push_back({"tar refused after its first entry leaves nothing",
                     [](const stdfs::path& s) {
                         return tar_of(s, {{"a.bin", std::string(600 << 10, 'a')}, {"b.bin", std::string(600 << 10, 'b')}});
                     },
                     kTooLarge, {}, false, ExtractLimits{100, 1u << 20}});

    tar("tar parent climb", {{"../evil.txt", "x"}}, kTarEscape);
    tar("tar climb that would stay inside", {{"a/../b.txt", "x"}}, kTarEscape);
    tar("tar root name", {{"/evil.txt", "x"}}, kTarEscape);
    tar("tar drive prefix", {{"C:\\evil.txt", "x"}}, kTarEscape);
    tar("tar dot entry then dot file", {{"./", "", Kind::Dir, "", 0755}, {"./b.txt", "x"}}, "", {"b.txt"});
    tar("tar file entry with empty path", {{".", "x"}}, kTarEmpty);
    cases.push_back({"tar symlink then a file through it",
                     [](const stdfs::path& s) {
                         return tar_of(s, {{"link", "", Kind::Symlink, s.string()},
                                           {"up", "", Kind::Symlink, "../.."},
                                           {"link/evil.txt", "x"},
                                           {"up/evil.txt", "x"}});
                     },
                     "", {"link", "link/evil.txt", "up", "up/evil.txt"}});
    tar("tar hard link", {{"a.txt", "x"}, {"h.txt", "", Kind::Hardlink, "/etc/passwd"}}, "", {"a.txt"});
    tar("tar fifo", {{"pipe", "", Kind::Fifo}, {"a.txt", "x"}}, "", {"a.txt"});
    cases.push_back({"tar not compressed",
                     [](const stdfs::path& s) { return tar_of(s, {{"a.txt", "x"}}, false); },
                     "I/O error: File format not recognized"});
    cases.push_back({"tar.xz truncated",
                     [](const stdfs::path& s) {
                         auto built = tar_of(s, {{"a.txt", std::string(100000, 'q')}});
                         stdfs::resize_file(built.archive, stdfs::file_size(built.archive) / 2);
                         return built;
                     },
                     "I/O error: ", {}, true});
    cases.push_back({"tar with too many entries",
                     [](const stdfs::path& s) {
                         std::vector<TarItem> items;
                         for (int i = 0; i < 6; ++i) items.push_back({"f" + std::to_string(i), "x"});
                         return tar_of(s, items);
                     },
                     kTooMany, {}, false, ExtractLimits{5, 1u << 20}});
    cases.push_back({"tar with as many entries as allowed",
                     [](const stdfs::path& s) {
                         std::vector<TarItem> items;
                         for (int i = 0; i < 5; ++i) items.push_back({"f" + std::to_string(i), "x"});
                         return tar_of(s, items);
                     },
                     "", {"f0", "f1", "f2", "f3", "f4"}, false, ExtractLimits{5, 1u << 20}});
    cases.push_back({"tar with one huge compressible entry",
                     [](const stdfs::path& s) { return tar_of(s, {{"zeros.bin", std::string(4u << 20, '\0')}}); },
                     kTooLarge, {}, false, ExtractLimits{100, 1u << 20}});
    // The decoder's memory limit: the package's header chooses the dictionary.
    cases.push_back({"tar.xz asking for a 4 GiB dictionary",
                     [](const stdfs::path& s) { return with_xz_dictionary(tar_of(s, {{"a.txt", "x"}}), 40); },
                     "I/O error: Memory usage limit reached"});
    cases.push_back({"tar.xz asking for a 256 MiB dictionary",
                     [](const stdfs::path& s) { return with_xz_dictionary(tar_of(s, {{"a.txt", "x"}}), 32); },
                     "I/O error: Memory usage limit reached"});
    cases.push_back({"tar.xz with the largest preset's 64 MiB dictionary",
                     [](const stdfs::path& s) { return with_xz_dictionary(tar_of(s, {{"a.txt", "x"}}), 28); }, "",
                     {"a.txt"}});
    return cases;
}

TEST(ExtractArchive, HostileArchivesFailWithTheirTextAndNeverWriteOutside) {
    for (const auto& c : hostile_cases()) {
        SCOPED_TRACE(c.label);
        TestDir sandbox;
        const Built built = c.build(sandbox.path());
        const stdfs::path dest = sandbox.path() / "work" / "extracted";
        auto r = extract_archive(built.archive, dest, built.type, [] { return false; }, c.limits);

        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error().display();
        } else {
            ASSERT_FALSE(r.ok());
            if (c.prefix)
                EXPECT_TRUE(r.error().display().starts_with(c.error)) << r.error().display();
            else
                EXPECT_EQ(r.error().display(), c.error);
        }
        if (!c.prefix) {
            EXPECT_EQ(TestDir::listing_of(dest), c.contents);
        }
        // Only the archive and the destination's own tree exist in the sandbox.
        for (const auto& entry : sandbox.listing()) {
            EXPECT_TRUE(entry == built.archive.filename().string() || entry == "work" || entry.starts_with("work/extracted"))
                << entry;
        }
        // Nothing is ever a link, and every regular file stays owner-writable.
        for (const auto& entry : TestDir::listing_of(dest)) {
            struct stat st {};
            ASSERT_EQ(::lstat((dest / entry).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) << entry;
            EXPECT_EQ(st.st_mode & 0600, 0600u) << entry;
        }
    }
}

TEST(ExtractArchive, ByteBudgetKeepsAReserveOfTheDisk) {
    constexpr std::uint64_t MiB = 1ull << 20, GiB = 1ull << 30, ceiling = 4 * GiB;
    struct Case {
        const char* label;
        std::optional<platform::fs::DiskSpace> disk;
        std::uint64_t budget;
    };
    for (const auto& c : {
             Case{"disk unknown", std::nullopt, ceiling},
             Case{"roomy disk: the ceiling", platform::fs::DiskSpace{50 * GiB, 100 * GiB}, ceiling},
             Case{"small disk: 5 % held back", platform::fs::DiskSpace{300 * MiB, 320 * MiB}, 284 * MiB},
             Case{"large disk: at most 1 GiB held back", platform::fs::DiskSpace{3 * GiB, 1000 * GiB}, 2 * GiB},
             Case{"less free than the reserve", platform::fs::DiskSpace{10 * MiB, 400 * MiB}, 0},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(extraction_byte_budget(c.disk, ceiling), c.budget);
    }
}

TEST(ExtractArchive, ZipEntryClaimingToBeALinkBecomesAFileWithItsBytes) {
    TestDir sandbox;
    // Raw unix mode of a symlink in the external attributes.
    auto bytes = testing::raw_zip({{"link", "/etc/passwd"}});
    auto pos = bytes.find(std::string("\x00\x00\xa4\x81", 4));  // 0100644 << 16, little-endian
    ASSERT_NE(pos, std::string::npos);
    bytes[pos + 3] = static_cast<char>(0xa1);  // 0120644
    testing::write_bytes(sandbox.path() / "pkg.zip", bytes);
    const auto dest = sandbox.path() / "out";
    ASSERT_TRUE(extract_archive(sandbox.path() / "pkg.zip", dest, PackageFileType::Zip, {}).ok());
    EXPECT_FALSE(stdfs::is_symlink(dest / "link"));
    std::ifstream in(dest / "link");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "/etc/passwd");
}

// libzip turns away a name or comment marked as UTF-8 that its own rule
// finds is not, saying only "Zip archive inconsistent". Exactly those
// archives are refused naming the entry (escaped) and what is wrong with it;
// what libzip takes is extracted as before. Asked of libzip itself, as the
// program loads it.
TEST(ExtractArchive, AZipEntryMarkedAsUtf8ThatIsNotIsNamed) {
    const std::string refused = "Archive error: invalid Zip archive: the entry \"";
    struct Case {
        const char* label;
        ZipItem item;
        bool libzip_refuses;
        std::string error;  // empty: extracted
    };
    const Case cases[] = {
        {"a Latin-1 name", {.name = "mod/data/caf\xE9.ini", .data = "y"}, true,
         refused + "mod/data/caf\\xE9.ini\" is marked as UTF-8, but its name is not valid UTF-8"},
        {"a name cut inside a character", {.name = "mod/cut\xC3", .data = "y"}, true,
         refused + "mod/cut\\xC3\" is marked as UTF-8, but its name is not valid UTF-8"},
        {"a five-byte lead", {.name = "mod/\xF8\x88\x80\x80\x80.ini", .data = "y"}, true,
         refused + "mod/\\xF8\\x88\\x80\\x80\\x80.ini\" is marked as UTF-8, but its name is not valid UTF-8"},
        {"a control character", {.name = "mod/a\x01" "b.ini", .data = "y"}, true,
         refused + "mod/a\\x01b.ini\" is marked as UTF-8, but its name holds a control character"},
        {"a Latin-1 comment", {.name = "mod/c.ini", .data = "y", .comment = "caf\xE9"}, true,
         refused + "mod/c.ini\" is marked as UTF-8, but its comment is not valid UTF-8"},
        {"a NUL in a comment", {.name = "mod/c.ini", .data = "y", .comment = std::string("a\0b", 3)}, true,
         refused + "mod/c.ini\" is marked as UTF-8, but its comment holds a control character"},
        {"UTF-8 of two to four bytes", {.name = "mod/caf\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x98\x80.ini", .data = "y"},
         false, ""},
        {"tab, CR and LF", {.name = "mod/a\tb\rc\nd.ini", .data = "y"}, false, ""},
        // libzip's rule lets an overlong form pass; the name rule refuses it at the install.
        {"an overlong form", {.name = "mod/\xC0\xAF.ini", .data = "y"}, false, ""},
        {"Latin-1 without the flag", {.name = "mod/caf\xE9.ini", .data = "y", .comment = "caf\xE9", .utf8 = false},
         false, ""},
        // libzip reads a NUL in a name as a blank; such a name is unsafe.
        {"a NUL in a name", {.name = std::string("mod/a\0b.ini", 11), .data = "y"}, false,
         "Archive entry contained an unsafe path."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestDir sandbox;
        const stdfs::path file = sandbox.path() / "pkg.zip";
        testing::write_bytes(file, testing::raw_zip({{"mod/ok.ini", "x"}, c.item}));
        int code = 0;
        zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &code);
        EXPECT_EQ(!za && code == ZIP_ER_INCONS, c.libzip_refuses) << code;
        if (za) zip_discard(za);
        auto r = extract_archive(file, sandbox.path() / "out", PackageFileType::Zip, {});
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error().display();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(), c.error);
        }
    }
}

// A path longer than the system allows is named with where it would go, on
// both routes, in place of a bare "File name too long"; what was made before
// it stays for the workspace's removal.
TEST(ExtractArchive, APathLongerThanTheSystemAllowsIsNamed) {
    const std::string deep = testing::past_path_max("mod");
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "tar.xz");
        TestDir sandbox;
        const Built built = zip ? zip_of(sandbox.path(), {{"mod/ok.ini", "x"}, {deep, "y"}})
                                : tar_of(sandbox.path(), {{"mod/ok.ini", "x"}, {deep, "y"}});
        const stdfs::path dest = sandbox.path() / "out";
        auto r = extract_archive(built.archive, dest, built.type, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "Could not unpack the package: the path of \"" + deep + "\" in " +
                                           dest.string() + " is longer than this system allows.");
        EXPECT_TRUE(stdfs::exists(dest / "mod/ok.ini"));
    }
}

TEST(ExtractArchive, ReadOnlyTarEntriesStayWritableAndKeepTheirTime) {
    TestDir sandbox;
    auto built = tar_of(sandbox.path(), {{"ro", "", Kind::Dir, "", 0555}, {"ro/a.txt", "x", Kind::File, "", 0444}});
    const auto dest = sandbox.path() / "out";
    ASSERT_TRUE(extract_archive(built.archive, dest, built.type, {}).ok());
    struct stat st {};
    ASSERT_EQ(::stat((dest / "ro/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_mtime, 1700000000);
    ASSERT_EQ(::stat((dest / "ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0700u);
}

TEST(ExtractArchive, OtherTypesAreRefusedAfterTheDestinationIsEmptied) {
    for (std::optional<PackageFileType> type : {std::optional(PackageFileType::TarGz), std::optional<PackageFileType>()}) {
        TestDir sandbox;
        const auto dest = sandbox.path() / "out";
        testing::write_bytes(dest / "old.txt", "old");
        testing::write_bytes(sandbox.path() / "pkg", "whatever");
        auto r = extract_archive(sandbox.path() / "pkg", dest, type, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "Only ZIP and tar.xz archives support one-click extraction in this MVP.");
        EXPECT_TRUE(stdfs::is_directory(dest));
        EXPECT_TRUE(stdfs::is_empty(dest));
    }
}

TEST(ExtractArchive, SecondExtractionNeverMixesWithTheFirst) {
    TestDir sandbox;
    const auto dest = sandbox.path() / "out";
    testing::write_zip(sandbox.path() / "one.zip", {{"one.txt", "1"}});
    testing::write_zip(sandbox.path() / "two.zip", {{"two.txt", "2"}});
    ASSERT_TRUE(extract_archive(sandbox.path() / "one.zip", dest, PackageFileType::Zip, {}).ok());
    ASSERT_TRUE(extract_archive(sandbox.path() / "two.zip", dest, PackageFileType::Zip, {}).ok());
    EXPECT_EQ(TestDir::listing_of(dest), std::vector<std::string>{"two.txt"});
}

TEST(ExtractArchive, CancelBeforeAndAfterAnEntry) {
    struct Case {
        PackageFileType type;
        int allowed_calls;  // predicate answers false this many times, then true
        std::vector<std::string> contents;
    };
    // ZIP asks once while it checks its directory, then before each entry and
    // after each file; tar before and after each entry.
    for (const auto& c : {Case{PackageFileType::Zip, 0, {}}, Case{PackageFileType::Zip, 1, {}},
                          Case{PackageFileType::Zip, 2, {"a.txt"}},
                          Case{PackageFileType::TarXz, 0, {}}, Case{PackageFileType::TarXz, 1, {"a.txt"}}}) {
        SCOPED_TRACE(c.allowed_calls);
        TestDir sandbox;
        stdfs::path archive = sandbox.path() / "pkg";
        if (c.type == PackageFileType::Zip)
            testing::write_zip(archive, {{"a.txt", "a"}, {"b.txt", "b"}});
        else
            testing::write_tar(archive, {{"a.txt", "a"}, {"b.txt", "b"}});
        int calls = 0;
        const auto dest = sandbox.path() / "out";
        auto r = extract_archive(archive, dest, c.type, [&] { return calls++ >= c.allowed_calls; });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), AppError::Kind::Canceled);
        EXPECT_EQ(r.error().display(), "Installation was canceled during extraction.");
        EXPECT_EQ(TestDir::listing_of(dest), c.contents);
    }
}

// A large entry asks again after every MiB it writes: the cancel after its
// first MiB stops it there, not at its end.
TEST(ExtractArchive, CancelWithinALargeEntry) {
    const std::string big(3u << 20, 'x');
    for (auto type : {PackageFileType::Zip, PackageFileType::TarXz}) {
        SCOPED_TRACE(type == PackageFileType::Zip ? "zip" : "tar.xz");
        TestDir sandbox;
        const stdfs::path archive = sandbox.path() / "pkg";
        if (type == PackageFileType::Zip)
            testing::write_zip(archive, {{"big.bin", big}});
        else
            testing::write_tar(archive, {{"big.bin", big}});
        // ZIP asks once while it checks its directory; both ask before the entry.
        const int before_entry = type == PackageFileType::Zip ? 2 : 1;
        int calls = 0;
        const auto dest = sandbox.path() / "out";
        auto r = extract_archive(archive, dest, type, [&] { return ++calls > before_entry; });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), AppError::Kind::Canceled);
        EXPECT_EQ(calls, before_entry + 1);
        EXPECT_LT(stdfs::file_size(dest / "big.bin"), big.size());
    }
}

TEST(ExtractArchive, TarXzWritesFilesAndFoldersWithContents) {
    TestDir sandbox;
    auto built = tar_of(sandbox.path(), {{"pkg", "", Kind::Dir, "", 0755},
                                         {"pkg/bin/64bit/x.dll", "dll-bytes"},
                                         {"pkg/data/locale/en-US.ini", "k=v"}});
    const auto dest = sandbox.path() / "out";
    ASSERT_TRUE(extract_archive(built.archive, dest, built.type, {}).ok());
    std::ifstream in(dest / "pkg/bin/64bit/x.dll");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "dll-bytes");
    EXPECT_TRUE(stdfs::is_regular_file(dest / "pkg/data/locale/en-US.ini"));
}

}  // namespace
}  // namespace velkin::installs
