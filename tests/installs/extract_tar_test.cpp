// tar.xz packages: entries that climb out, links and other types never
// made, sizes a header declares, the decoder's memory limit, and the files,
// folders, modes and times extracted.

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// Cases list only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "installs/extract_fixture.hpp"

namespace velkin::installs {
namespace {

using namespace extract_fixture;
using Kind = TarItem::Kind;

constexpr const char* kTarEscape = "Archive entry tried to escape the extraction directory.";
constexpr const char* kTarEmpty = "Archive entry path was empty.";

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

std::vector<HostileCase> tar_hostile_cases() {
    std::vector<HostileCase> cases;
    auto tar = [&](const char* label, std::vector<TarItem> items, std::string error,
                   std::vector<std::string> contents = {}) {
        cases.push_back({label, [items](const stdfs::path& s) { return tar_of(s, items); }, std::move(error),
                         std::move(contents)});
    };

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

TEST(ExtractArchive, HostileTarXzArchivesFailWithTheirTextAndNeverWriteOutside) {
    expect_hostile_cases(tar_hostile_cases());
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
