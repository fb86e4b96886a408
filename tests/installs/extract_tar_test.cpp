// tar.xz packages: entries that climb out, links and other types never
// made, sizes a header declares, the decoder's memory limit, packages of
// several .xz streams read to their end or refused, and the files, folders,
// modes and times extracted.

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

// Cases list only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "fixtures/invoke_run.hpp"
#include "installs/extract_fixture.hpp"

namespace velkin::installs {
namespace {

using namespace extract_fixture;
using Kind = TarItem::Kind;

constexpr const char* kTarEscape = "Archive entry tried to escape the extraction directory.";
constexpr const char* kTarEmpty = "Archive entry path was empty.";
constexpr const char* kNoEndMarker = "I/O error: Truncated tar archive: it ends without its end-of-archive marker";
constexpr const char* kCorrupt = "I/O error: Compressed data is corrupt";

// The same package with its LZMA2 block header asking for another dictionary
// size (`code` as in the xz format: 32 is 256 MiB, 40 is 4 GiB - 1) and the
// header's CRC32 made again. The data decodes as before.
Built with_xz_dictionary(Built built, std::uint8_t code) {
    // The whole package is read into memory and the stream closed before the same path is written
    // again at the end.
    std::ifstream in(built.archive, std::ios::binary);
    std::string b{std::istreambuf_iterator<char>(in), {}};
    in.close();
    // Reads an xz variable-length integer at `i` and moves `i` past it: seven bits per byte, low
    // bits first, a byte under 0x80 ends it; the bytes 0x80 0x01 give 128.
    auto varint = [&](std::size_t& i) {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            auto c = static_cast<unsigned char>(b.at(i++));
            v |= std::uint64_t(c & 0x7F) << shift;
            if (c < 0x80) return v;
        }
    };
    // The xz stream header is 12 bytes, so the first block header starts here.
    const std::size_t start = 12;  // after the stream header
    // The block header's first byte stores its size as a count of four-byte units less one: a byte
    // of 2 gives a 12-byte header, CRC32 included.
    const std::size_t size = (static_cast<unsigned char>(b.at(start)) + 1u) * 4;
    const auto flags = static_cast<unsigned char>(b.at(start + 1));
    // Bits 0x40 and 0x80 of the flags say whether a compressed and an uncompressed size follow;
    // both are skipped, since only the filter list matters here.
    std::size_t i = start + 2;
    if (flags & 0x40) varint(i);
    if (flags & 0x80) varint(i);
    bool patched = false;
    // The low two bits of the flags hold the number of filters less one, so this visits each
    // filter's id, property length and properties in turn.
    for (int f = 0; f <= (flags & 3); ++f) {
        auto id = varint(i);
        auto len = varint(i);
        // 0x21 is the LZMA2 filter; its one property byte is the dictionary-size code that is
        // overwritten.
        if (id == 0x21) {
            b.at(i) = static_cast<char>(code);
            patched = true;
        }
        i += len;
    }
    // Without an LZMA2 filter nothing was changed and the case would test nothing.
    EXPECT_TRUE(patched);
    // The CRC32 covers the block header up to its own last four bytes and is stored after them,
    // little-endian; without this the decoder would reject the header as corrupt rather than for
    // its memory.
    std::uint32_t crc = lzma_crc32(reinterpret_cast<const std::uint8_t*>(b.data() + start), size - 4, 0);
    for (int k = 0; k < 4; ++k) b.at(start + size - 4 + k) = static_cast<char>(crc >> (8 * k));
    testing::write_bytes(built.archive, b);
    return built;
}

// A tar.xz of one ustar header declaring `size` bytes, followed by far fewer.
Built tar_declaring(const stdfs::path& sandbox, std::uint64_t size) {
    // A ustar header is one 512-byte block; the fields below go at their standard offsets: name,
    // mode, size, mtime, checksum, typeflag and magic.
    std::string tar(512, '\0');
    tar.replace(0, 8, "huge.bin");
    tar.replace(100, 7, "0000644");
    char octal[12];
    // Eleven octal digits fill the size field; 5 GiB is 5·8^10, written "50000000000".
    std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
    tar.replace(124, 11, octal);
    tar.replace(136, 11, "14544114400");
    // Typeflag '0' marks a regular file.
    tar[156] = '0';
    // The ustar magic with its NUL, followed by version "00".
    tar.replace(257, 6, std::string("ustar\0", 6));
    tar.replace(263, 2, "00");
    // The checksum is summed with its own eight bytes taken as spaces.
    tar.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : tar) sum += c;
    std::snprintf(octal, sizeof octal, "%06o", sum);
    // Six octal digits and a NUL; the field's eighth byte keeps its space.
    tar.replace(148, 7, std::string(octal, 6) + '\0');
    // Only 64 KiB of data follow, far less than any size the cases declare, so a refusal can only
    // come from the header's declared size.
    tar += std::string(64 * 1024, '\0');
    // The output buffer has 4 KiB to spare beyond the input, so the encoder has room even if the
    // data does not shrink; a buffer too small would not return LZMA_OK.
    std::string xz(tar.size() + 4096, '\0');
    std::size_t out = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(tar.data()),
                                      tar.size(), reinterpret_cast<std::uint8_t*>(xz.data()), &out, xz.size()),
              LZMA_OK);
    // Trims the buffer to the bytes the encoder actually wrote.
    xz.resize(out);
    auto file = sandbox / "pkg.tar.xz";
    testing::write_bytes(file, xz);
    return {file, PackageFileType::TarXz};
}

std::vector<HostileCase> tar_hostile_cases() {
    std::vector<HostileCase> cases;
    // Each case's build copies its items, so every run writes its package afresh into its own
    // sandbox.
    auto tar = [&](const char* label, std::vector<TarItem> items, std::string error,
                   std::vector<std::string> contents = {}) {
        cases.push_back({label, [items](const stdfs::path& s) { return tar_of(s, items); }, std::move(error),
                         std::move(contents)});
    };

    cases.push_back({"tar header declaring 5 GiB", [](const stdfs::path& s) { return tar_declaring(s, 5ull << 30); },
                     kTooLarge});
    // With a 1 MiB budget the first 600 KiB file fits and the second brings the total to 1200 KiB;
    // the empty listing shows the file already written is gone as well.
    cases.push_back({"tar refused after its first entry leaves nothing",
                     [](const stdfs::path& s) {
                         return tar_of(s, {{"a.bin", std::string(600 << 10, 'a')}, {"b.bin", std::string(600 << 10, 'b')}});
                     },
                     kTooLarge, {}, false, ExtractLimits{100, 1u << 20}});

    tar("tar parent climb", {{"../evil.txt", "x"}}, kTarEscape);
    // The path would resolve inside the destination, yet any climbing component is refused.
    tar("tar climb that would stay inside", {{"a/../b.txt", "x"}}, kTarEscape);
    tar("tar root name", {{"/evil.txt", "x"}}, kTarEscape);
    // A drive-letter name is refused on this system too, not taken as a plain file name.
    tar("tar drive prefix", {{"C:\\evil.txt", "x"}}, kTarEscape);
    // "./" and "./b.txt" come out as the destination itself and b.txt.
    tar("tar dot entry then dot file", {{"./", "", Kind::Dir, "", 0755}, {"./b.txt", "x"}}, "", {"b.txt"});
    // "." as a file's name leaves no path once the dot is dropped.
    tar("tar file entry with empty path", {{".", "x"}}, kTarEmpty);
    // The fixture's lstat checks allow no link in the result, so "link" and "up" are left as plain
    // folders made for the files beneath them, and both files land inside the destination.
    cases.push_back({"tar symlink then a file through it",
                     [](const stdfs::path& s) {
                         return tar_of(s, {{"link", "", Kind::Symlink, s.string()},
                                           {"up", "", Kind::Symlink, "../.."},
                                           {"link/evil.txt", "x"},
                                           {"up/evil.txt", "x"}});
                     },
                     "", {"link", "link/evil.txt", "up", "up/evil.txt"}});
    // The hard link is skipped without an error; only a.txt is made.
    tar("tar hard link", {{"a.txt", "x"}, {"h.txt", "", Kind::Hardlink, "/etc/passwd"}}, "", {"a.txt"});
    // The fifo is skipped and the entry after it is still extracted.
    tar("tar fifo", {{"pipe", "", Kind::Fifo}, {"a.txt", "x"}}, "", {"a.txt"});
    // A plain tar passed as tar.xz fails in the decoder, before any entry is read.
    cases.push_back({"tar not compressed",
                     [](const stdfs::path& s) { return tar_of(s, {{"a.txt", "x"}}, false); },
                     "I/O error: File format not recognized"});
    // Only the "I/O error: " prefix is checked, and the listing is not.
    cases.push_back({"tar.xz truncated",
                     [](const stdfs::path& s) {
                         auto built = tar_of(s, {{"a.txt", std::string(100000, 'q')}});
                         stdfs::resize_file(built.archive, stdfs::file_size(built.archive) / 2);
                         return built;
                     },
                     "I/O error: ", {}, true});
    // Six entries against a limit of five.
    cases.push_back({"tar with too many entries",
                     [](const stdfs::path& s) {
                         std::vector<TarItem> items;
                         for (int i = 0; i < 6; ++i) items.push_back({"f" + std::to_string(i), "x"});
                         return tar_of(s, items);
                     },
                     kTooMany, {}, false, ExtractLimits{5, 1u << 20}});
    // Exactly as many entries as the limit passes, so the bound is inclusive.
    cases.push_back({"tar with as many entries as allowed",
                     [](const stdfs::path& s) {
                         std::vector<TarItem> items;
                         for (int i = 0; i < 5; ++i) items.push_back({"f" + std::to_string(i), "x"});
                         return tar_of(s, items);
                     },
                     "", {"f0", "f1", "f2", "f3", "f4"}, false, ExtractLimits{5, 1u << 20}});
    // 4 MiB of zeros compress to very little, yet they are refused: the budget counts decompressed
    // bytes.
    cases.push_back({"tar with one huge compressible entry",
                     [](const stdfs::path& s) { return tar_of(s, {{"zeros.bin", std::string(4u << 20, '\0')}}); },
                     kTooLarge, {}, false, ExtractLimits{100, 1u << 20}});
    // The decoder's memory limit: the package's header chooses the dictionary.
    cases.push_back({"tar.xz asking for a 4 GiB dictionary",
                     [](const stdfs::path& s) { return with_xz_dictionary(tar_of(s, {{"a.txt", "x"}}), 40); },
                     "I/O error: Memory usage limit reached"});
    // 256 MiB is over the decoder's limit too, while the 64 MiB case below passes, so the limit
    // lies between them.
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

// ---- Several .xz streams ------------------------------------------------

// Five members of 3584, 1024, 1536, 1024 and 1024 bytes: the end-of-archive
// marker starts at 8192, and zeros pad the archive to 10 KiB.
const std::vector<TarItem> kStreamItems = {{"a.dll", std::string(3000, 'a')},
                                           {"b.ini", "b=1"},
                                           {"c.txt", std::string(700, 'c')},
                                           {"d.txt", "d"},
                                           {"e.txt", "e"}};
// The names in kStreamItems, in the sorted order the listing is compared with.
const std::vector<std::string> kStreamFiles = {"a.dll", "b.ini", "c.txt", "d.txt", "e.txt"};

// The stream items' tar as .xz streams, one for each piece between `cuts`
// (offsets into the tar) of its first `end` bytes; `after[i]` follows stream
// i as it is (stream padding, garbage).
std::string split_tar_xz(std::vector<std::size_t> cuts, std::size_t end = std::string::npos,
                         std::vector<std::string> after = {}) {
    // The same tar each time, whose member offsets stream_cases checks.
    const std::string tar = testing::tar_bytes(kStreamItems);
    end = std::min(end, tar.size());
    // Adding 0 and `end` turns n cuts into n+1 pieces: cuts {4608, 7168} give [0, 4608), [4608,
    // 7168) and [7168, end).
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(end);
    // One `after` string per stream; streams without one get nothing appended.
    after.resize(cuts.size() - 1);
    std::string xz;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        xz += testing::xz_stream(tar.substr(cuts[i], cuts[i + 1] - cuts[i])) + after[i];
    return xz;
}

Built streams_file(const stdfs::path& sandbox, const std::string& xz) {
    auto file = sandbox / "pkg.tar.xz";
    testing::write_bytes(file, xz);
    return {file, PackageFileType::TarXz};
}

std::vector<HostileCase> stream_cases() {
    // Confirms the offsets worked out in the comment above kStreamItems, so each cut below falls
    // where its label says.
    const std::vector<std::size_t> m = testing::tar_member_offsets(testing::tar_bytes(kStreamItems));
    EXPECT_EQ(m, (std::vector<std::size_t>{0, 3584, 4608, 6144, 7168, 8192}));
    const std::size_t marker = m.back();
    const std::string zeros4(4, '\0'), zeros8(8, '\0');
    std::vector<HostileCase> cases;
    auto add = [&](const char* label, std::string xz, std::string error, std::vector<std::string> contents) {
        cases.push_back({label, [xz](const stdfs::path& s) { return streams_file(s, xz); }, std::move(error),
                         std::move(contents)});
    };
    const std::vector<std::string> first_four(kStreamFiles.begin(), kStreamFiles.begin() + 4);

    // Cuts at 4608 and 7168 give three streams, of two, two and one files plus the end.
    add("three streams, each holding files", split_tar_xz({m[2], m[4]}), "", kStreamFiles);
    // Offset 700 falls in a.dll's data, which runs from 512, and 6244 falls inside d.txt's header
    // at 6144.
    add("streams cut inside an entry's data and inside a header", split_tar_xz({m[0] + 700, m[3] + 100}), "",
        kStreamFiles);
    // -1 converts to the largest size_t and is clamped to the tar's size.
    add("stream padding between and after the streams", split_tar_xz({m[2], m[4]}, -1, {zeros4, "", zeros8}), "",
        kStreamFiles);
    // The end marker starts at 8192, so the last stream holds the marker and the padding.
    add("the end marker in a stream of its own", split_tar_xz({m[2], marker}), "", kStreamFiles);
    // 8704 splits the marker's two zero blocks.
    add("the end marker split between two streams", split_tar_xz({marker + 512}), "", kStreamFiles);
    // 9216 leaves only the zero padding up to 10240 in the second stream.
    add("the tar's padding in a stream of its own", split_tar_xz({marker + 1024}), "", kStreamFiles);

    // A package this small is decoded whole before the tar reader sees a byte.
    add("garbage after the last stream", split_tar_xz({m[2], m[4]}, -1, {"", "", "and then some garbage"}),
        kCorrupt, {});
    // Found by the decoder only once it is told the file has ended: after the tar was read.
    add("a few bytes after the last stream, fewer than a stream header", split_tar_xz({m[2]}, -1, {"", "junk"}),
        "I/O error: Unexpected end of input", kStreamFiles);
    // Garbage between streams fails before anything is kept.
    add("garbage between two streams", split_tar_xz({m[2]}, -1, {"some garbage between"}), kCorrupt, {});
    // Unlike the garbage cases, the files are already written when the error arrives, and they
    // stay.
    add("stream padding that is no multiple of four", split_tar_xz({m[2]}, -1, {"", std::string(3, '\0')}),
        kCorrupt, kStreamFiles);
    // The stream damaged here holds only the tar's padding, yet nothing is kept.
    add("the last stream's check does not match its data",
        testing::with_bad_last_check(split_tar_xz({marker + 1024})), kCorrupt, {});
    // Bytes past the tar's end, which every tar reader ignores, in a stream whose check is decoded
    // only after the tar reader has stopped, many 8 KiB reads later.
    add("a bad check in a last stream past the tar's end",
        [] {
            // A fixed seed gives the same bytes on every run; random bytes barely compress, so
            // this last stream is large and its check comes late.
            std::mt19937 noise(7);
            std::string junk(40000, '\0');
            for (auto& c : junk) c = static_cast<char>(noise());
            return testing::xz_stream(testing::tar_bytes({{"a.txt", "a"}})) +
                   testing::with_bad_last_check(testing::xz_stream(junk));
        }(),
        kCorrupt, {"a.txt"});
    add("a download cut inside the second stream",
        [&] {
            // The second stream alone is cut in half, so the first stream's a.dll and b.ini, which
            // end at 4608, are whole.
            const std::string tar = testing::tar_bytes(kStreamItems);
            const std::string second = testing::xz_stream(tar.substr(m[2]));
            return testing::xz_stream(tar.substr(0, m[2])) + second.substr(0, second.size() / 2);
        }(),
        "I/O error: Unexpected end of input", {"a.dll", "b.ini"});

    // Cut where one stream ends: the .xz file is whole, the tar is not.
    add("cut at a stream boundary between entries", split_tar_xz({m[2]}, m[4]), kNoEndMarker, first_four);
    // A single whole stream whose tar stops at 8192: all five files, then the missing-marker
    // error.
    add("one stream whose tar has no end marker", split_tar_xz({}, marker), kNoEndMarker, kStreamFiles);
    // The tar ends at 8704, after one of the marker's two zero blocks, and that still counts as no
    // marker.
    add("cut after one zero block of the end marker", split_tar_xz({marker}, marker + 512), kNoEndMarker,
        kStreamFiles);
    // 5208 lies in c.txt's data, which begins at 5120, so the partly written c.txt stays; the text
    // differs from the missing-marker one.
    add("cut at a stream boundary inside an entry's data", split_tar_xz({m[2]}, m[2] + 600),
        "I/O error: Truncated tar archive", {"a.dll", "b.ini", "c.txt"});
    // 4908 lies in c.txt's header, so c.txt is never made.
    add("cut at a stream boundary inside a header", split_tar_xz({m[2]}, m[2] + 300),
        "I/O error: Truncated tar archive", {"a.dll", "b.ini"});
    return cases;
}

TEST(ExtractArchive, TarXzOfSeveralStreamsIsReadToItsEndOrRefused) { expect_hostile_cases(stream_cases()); }

// velkin-invoke --extract reads every stream and puts each file's bytes in place, or says why it refused.
TEST(ExtractArchive, InvokeExtractsEveryStreamOfATarXzOrRefusesIt) {
    TestDir sandbox;
    // Writes the package, runs velkin-invoke on it and returns its exit status with what it
    // printed.
    auto run = [&](const std::string& name, const std::string& xz) {
        const auto file = sandbox.path() / (name + ".tar.xz");
        testing::write_bytes(file, xz);
        auto r = test_support::run_invoke({"--extract", "tar.xz", file.string(), (sandbox.path() / name).string()});
        return std::make_pair(r.status, r.out);
    };
    const auto m = testing::tar_member_offsets(testing::tar_bytes(kStreamItems));

    // Three streams with four zero bytes of padding after the first: exit status 0 and no output.
    EXPECT_EQ(run("whole", split_tar_xz({m[2], m[4]}, -1, {std::string(4, '\0')})), std::make_pair(0, std::string()));
    // Each file's bytes must match its item, not just exist.
    for (const auto& item : kStreamItems) {
        std::ifstream in(sandbox.path() / "whole" / item.path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), item.data) << item.path;
    }

    // A refusal exits with 1 and prints the same text as extract_archive, followed by a newline.
    EXPECT_EQ(run("cut", split_tar_xz({m[2]}, m[4])), std::make_pair(1, std::string(kNoEndMarker) + "\n"));
    EXPECT_EQ(run("garbage", split_tar_xz({m[2], m[4]}, -1, {"", "", "and then some garbage"})),
              std::make_pair(1, std::string(kCorrupt) + "\n"));
}

TEST(ExtractArchive, ReadOnlyTarEntriesStayWritableAndKeepTheirTime) {
    TestDir sandbox;
    // A read-only folder holding a read-only file, which could not be written into or replaced if
    // those modes were kept.
    auto built = tar_of(sandbox.path(), {{"ro", "", Kind::Dir, "", 0555}, {"ro/a.txt", "x", Kind::File, "", 0444}});
    const auto dest = sandbox.path() / "out";
    ASSERT_TRUE(extract_archive(built.archive, dest, built.type, {}).ok());
    struct stat st {};
    ASSERT_EQ(::stat((dest / "ro/a.txt").c_str(), &st), 0);
    // The file's 0444 comes out as exactly 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_mtime, 1700000000);
    ASSERT_EQ(::stat((dest / "ro").c_str(), &st), 0);
    // Only the owner bits of the folder are checked.
    EXPECT_EQ(st.st_mode & 0700, 0700u);
}

TEST(ExtractArchive, TarXzWritesFilesAndFoldersWithContents) {
    TestDir sandbox;
    // Only "pkg" has a folder entry, so bin/64bit and data/locale must be made as the files need
    // them.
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
