// ZIP packages: names and entries a hostile package may hold, sizes it lies
// about, entries sharing their bytes, end records beside its own, and names
// and comments marked as UTF-8 that are not.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

// Cases list only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <zip.h>

#include "installs/extract_fixture.hpp"

namespace velkin::installs {
namespace {

using namespace extract_fixture;

// Texts the extractor must report; the cases below compare an error's display text with one of
// these, so a change in wording has to be made here as well.
constexpr const char* kZipUnsafe = "Archive entry contained an unsafe path.";
constexpr const char* kLongerThanDeclared = "Archive error: an entry holds more bytes than its header declares";
constexpr const char* kOverlap = "Archive error: invalid Zip archive: entries overlap (possible zip bomb)";
constexpr const char* kAmbiguous =
    "Archive error: invalid Zip archive: more than one end of central directory record describes a directory";

// A ZIP's bytes with one 32-bit field of its `index`-th central directory
// entry set to `value` (20: compressed size, 24: size, 42: local header
// offset); a size is set in the entry's local header too, as a liar would.
std::string with_central_field(std::string zip, int index, std::size_t field, std::uint32_t value) {
    // Reads a little-endian field of `bytes` bytes, starting from the highest byte: bytes 0x34
    // 0x12 give 0x12, then 0x1234. `at` throws std::out_of_range if the field runs past the end.
    auto get = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(zip.at(at + k));
        return v;
    };
    // Writes `value` little-endian into four bytes, low byte first: 1024 becomes 00 04 00 00.
    auto put = [&](std::size_t at) {
        for (int k = 0; k < 4; ++k) zip.at(at + k) = static_cast<char>(value >> (8 * k));
    };
    // The last end of central directory signature is taken as the record, and its field at offset
    // 16 holds the directory's start.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    std::size_t at = get(end + 16, 4);
    // Each central entry is 46 fixed bytes plus its name, extra field and comment lengths (at 28,
    // 30 and 32), so this walks to entry `index`.
    for (int i = 0; i < index; ++i) at += 46 + get(at + 28, 2) + get(at + 30, 2) + get(at + 32, 2);
    put(at + field);
    // The local header's compressed size and size sit at 18 and 22, two bytes before the central
    // fields at 20 and 24. A changed offset (42) is written to the central entry alone.
    if (field == 20 || field == 24) put(get(at + 42, 4) + field - 2);
    return zip;
}

// Two central directory entries of equal length swapped: the file order of
// the data no longer follows the directory's.
std::string with_first_entries_swapped(std::string zip) {
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    // Only the low two bytes of the directory offset are read, so the directory has to start
    // within the first 64 KiB.
    const std::size_t at = static_cast<unsigned char>(zip[end + 16]) | (static_cast<unsigned char>(zip[end + 17]) << 8);
    // Halving the directory is right only for two entries of equal length, such as a.txt and
    // b.txt.
    const std::size_t len = (end - at) / 2;
    // The end record still gives the old offset and size, so the directory stays readable with
    // only its order changed.
    return zip.substr(0, at) + zip.substr(at + len, len) + zip.substr(at, len) + zip.substr(end);
}

// Packages whose bytes lie: sizes the archive misstates, entries that share
// their bytes, and end records beside the package's own.
void add_zip_layout_cases(std::vector<HostileCase>& cases) {
    // Sizes the archive lies about, and entries that share their bytes.
    auto zip_bytes = [&](const char* label, std::function<std::string(const stdfs::path&)> bytes, std::string error,
                         std::vector<std::string> contents = {}) {
        // `bytes` is captured by value because the builder runs later, after this function has
        // returned.
        cases.push_back({label,
                         [bytes](const stdfs::path& s) {
                             auto file = s / "pkg.zip";
                             testing::write_bytes(file, bytes(s));
                             return Built{file, PackageFileType::Zip};
                         },
                         std::move(error), std::move(contents)});
    };
    // 65536 stored bytes, far beyond the 1024 that the first case declares.
    const std::string payload(64 * 1024, 'p');
    // Size becomes 1024 in both headers while the compressed size keeps its 65536, so the data
    // really holds 64 KiB.
    zip_bytes("zip stored entry longer than it declares",
              [payload](const stdfs::path&) { return with_central_field(testing::raw_zip({{"a.bin", payload}}), 0, 24, 1024); },
              kLongerThanDeclared);
    zip_bytes("zip deflate entry longer than it declares",
              [](const stdfs::path& s) {
                  // 8 MiB (8u << 20 = 8388608) of zeros deflates to a small entry. The declared
                  // size of 1024 is then well below what inflating it gives.
                  testing::write_zip(s / "honest.zip", {{"zeros.bin", std::string(8u << 20, '\0')}});
                  std::ifstream in(s / "honest.zip", std::ios::binary);
                  std::string honest{std::istreambuf_iterator<char>(in), {}};
                  // The honest archive only supplies bytes, so it does not stay beside pkg.zip.
                  stdfs::remove(s / "honest.zip");
                  return with_central_field(honest, 0, 24, 1024);
              },
              kLongerThanDeclared);
    zip_bytes("zip entries sharing one stored payload",
              [payload](const stdfs::path&) {
                  auto z = testing::raw_zip({{"a.bin", payload}, {"b.bin", payload}, {"c.bin", payload}});
                  // Entries 1 and 2 get local header offset 0, so all three point at the first
                  // entry's header and bytes.
                  return with_central_field(with_central_field(z, 1, 42, 0), 2, 42, 0);
              },
              kOverlap);
    zip_bytes("zip local header inside another entry's data",
              [](const stdfs::path&) {
                  // a's compressed size grows from 64 to 100, so its claimed data covers the 36
                  // bytes after it, where b's local header begins.
                  return with_central_field(testing::raw_zip({{"a.bin", std::string(64, 'a')}, {"b.bin", "b"}}), 0, 20,
                                            64 + 36);
              },
              kOverlap);
    zip_bytes("zip data running into the central directory",
              [](const stdfs::path&) { return with_central_field(testing::raw_zip({{"a.bin", "abc"}}), 0, 20, 90); },
              "Archive error: invalid Zip archive: an entry's data runs into the central directory");
    // An empty error means the package must extract, with exactly the listed contents.
    zip_bytes("zip directory listing entries out of file order",
              [](const stdfs::path&) { return with_first_entries_swapped(testing::raw_zip({{"a.txt", "1"}, {"b.txt", "2"}})); },
              "", {"a.txt", "b.txt"});
    zip_bytes("zip with thousands of extra end records",
              [](const stdfs::path&) {
                  // These extra end records are expected to be passed over, and the folder b is
                  // made for b/c.txt.
                  return testing::with_extra_end_records(testing::raw_zip({{"a.txt", "1"}, {"b/c.txt", "2"}}), 2978);
              },
              "", {"a.txt", "b", "b/c.txt"});
    // End records beside the package's own: refused when another describes a
    // readable directory, passed over when it describes none.
    using testing::EndRecord;
    using testing::ExtraEndRecords;
    // Every case here starts from the same two-entry archive; contents are expected only when no
    // error is.
    auto zip_with_records = [&](const char* label, std::function<std::string(std::string)> add, std::string error) {
        std::vector<std::string> contents;
        if (error.empty()) contents = {"a.txt", "b", "b/c.txt"};
        zip_bytes(label, [add](const stdfs::path&) { return add(testing::raw_zip({{"a.txt", "1"}, {"b/c.txt", "2"}})); },
                  std::move(error), std::move(contents));
    };
    // A record that describes the same directory again is refused, whether there are 2978 of them
    // or just one.
    zip_with_records("zip with thousands of end records describing its directory",
                     [](std::string z) { return testing::with_extra_end_records(z, 2978, ExtraEndRecords::SameDirectory); },
                     kAmbiguous);
    zip_with_records("zip with one more end record describing its directory",
                     [](std::string z) { return testing::with_extra_end_records(z, 1, ExtraEndRecords::SameDirectory); },
                     kAmbiguous);
    zip_with_records("zip with an end record describing its first entry alone",
                     [](std::string z) {
                         // Fields are {count, size, offset, zip64}: one entry of 46 + 5 bytes (the
                         // 5-byte name a.txt) at the real offset, a readable directory of its own.
                         const EndRecord own = testing::directory_of(z);
                         return testing::with_end_records(z, {{1, 46 + 5, own.offset}});
                     },
                     kAmbiguous);
    zip_with_records("zip with a Zip64 end record describing its directory",
                     [](std::string z) {
                         EndRecord own = testing::directory_of(z);
                         // The same directory, described by a Zip64 record instead.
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
                         // One more entry than the directory holds, so this record reads no
                         // directory and is passed over.
                         ++stray.count;
                         return testing::with_end_records(z, {stray});
                     },
                     "");
    // offset + size is 1 past 2^64: a directory ending at byte 1, if the sum wrapped.
    zip_with_records("zip with Zip64 end records whose directory size wraps past 2^64",
                     [](std::string z) {
                         const EndRecord own = testing::directory_of(z);
                         // With own.offset at 100, the size is 2^64 - 99, and the sum of the two
                         // is 2^64 + 1. Both records are identical and are expected to be passed
                         // over.
                         const EndRecord wraps{own.count, 0 - own.offset + 1, own.offset, true};
                         return testing::with_end_records(z, {wraps, wraps});
                     },
                     "");
}

std::vector<HostileCase> zip_hostile_cases() {
    std::vector<HostileCase> cases;
    // `items` is copied into each builder, which runs after this lambda has returned.
    auto zip = [&](const char* label, std::vector<ZipItem> items, std::string error,
                   std::vector<std::string> contents = {}) {
        cases.push_back({label, [items](const stdfs::path& s) { return zip_of(s, items); }, std::move(error),
                         std::move(contents)});
    };

    // Each name leaves the destination by a parent step, a root, a drive letter or a network
    // share, with either separator, and is refused as unsafe.
    zip("zip parent climb", {{"../evil.txt", "x"}}, kZipUnsafe);
    zip("zip nested climb", {{"a/../../evil.txt", "x"}}, kZipUnsafe);
    zip("zip backslash climb", {{"a\\..\\..\\evil.txt", "x"}}, kZipUnsafe);
    zip("zip root name", {{"/evil.txt", "x"}}, kZipUnsafe);
    zip("zip backslash root", {{"\\evil.txt", "x"}}, kZipUnsafe);
    zip("zip drive prefix", {{"C:evil.txt", "x"}}, kZipUnsafe);
    zip("zip drive root", {{"C:\\evil.txt", "x"}}, kZipUnsafe);
    zip("zip network prefix", {{"\\\\server\\share\\evil.txt", "x"}}, kZipUnsafe);
    // A 7-byte name with a NUL inside; the expected contents still hold ok.txt, the entry before
    // it.
    zip("zip NUL in name", {{"ok.txt", "x"}, {std::string("ok\0.txt", 7), "x"}}, kZipUnsafe, {"ok.txt"});
    // The fields are name, data, compression method, encrypted, bad checksum and, at 228, a
    // declared size.
    zip("zip encrypted entry", {{"a.txt", "xxxxxxxxxxxx", 0, true}},
        "Archive error: unsupported Zip archive: Password required to decrypt file");
    // Method 12 is bzip2 in the ZIP format, which the reader does not support.
    zip("zip bzip2 entry", {{"a.txt", "BZh91AY&SY", 12}},
        "Archive error: unsupported Zip archive: Compression method not supported");
    // The checksum failure surfaces as an I/O error, and a.txt is still listed in the expected
    // contents.
    zip("zip checksum mismatch", {{"a.txt", "hello", 0, false, true}}, "I/O error: Invalid checksum", {"a.txt"});
    // a/../b.txt resolves to b.txt, inside the destination; no folder a is expected.
    zip("zip climb that stays inside", {{"a/../b.txt", "x"}}, "", {"b.txt"});
    // Backslashes count as separators, and each folder along the name is made.
    zip("zip windows separators", {{"mod\\bin\\64bit\\mod.dll", "x"}}, "",
        {"mod", "mod/bin", "mod/bin/64bit", "mod/bin/64bit/mod.dll"});
    // Folders are made for a file that has no folder entries, and the entry d/ becomes the folder
    // d.
    zip("zip files without folder entries", {{"a/b/c.txt", "x"}, {"d/", ""}}, "", {"a", "a/b", "a/b/c.txt", "d"});

    // The name is built from the sandbox path at build time; it is absolute and so refused,
    // although it points inside the sandbox.
    cases.push_back({"zip absolute into sandbox",
                     [](const stdfs::path& s) { return zip_of(s, {{(s / "evil.txt").string(), "x"}}); }, kZipUnsafe});
    cases.push_back({"zip truncated",
                     [](const stdfs::path& s) {
                         // Cutting the 200-byte entry plus b.txt in half leaves no end record in
                         // the file.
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
                         // i runs 0 through 100000, giving 100001 entries.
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
    // Four entries against an entry limit of 3.
    cases.push_back({"zip with one entry more than allowed",
                     [](const stdfs::path& s) { return zip_of(s, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}); },
                     kTooMany, {}, false, ExtractLimits{3, 1u << 20}});
    cases.push_back({"zip with one huge compressible entry",
                     [](const stdfs::path& s) {
                         auto file = s / "pkg.zip";
                         // 8 MiB (8388608 bytes) unpacked, against a 1 MiB (1048576) size limit,
                         // while the entry limit stays at 100000.
                         testing::write_zip(file, {{"zeros.bin", std::string(8u << 20, '\0')}});
                         return Built{file, PackageFileType::Zip};
                     },
                     kTooLarge, {}, false, ExtractLimits{100000, 1u << 20}});

    // 100 + (2^64 - 50) wraps to 50: the second entry's few bytes would pass every later check.
    zip("zip64 sizes adding up past 2^64",
        {{"a.bin", std::string(100, 'a')}, {"b.bin", "b", 0, false, false, ~std::uint64_t{0} - 49}}, kTooLarge);
    // The layout cases come after these, in the same list.
    add_zip_layout_cases(cases);
    return cases;
}

TEST(ExtractArchive, HostileZipArchivesFailWithTheirTextAndNeverWriteOutside) {
    expect_hostile_cases(zip_hostile_cases());
}

TEST(ExtractArchive, ZipEntryClaimingToBeALinkBecomesAFileWithItsBytes) {
    TestDir sandbox;
    // Raw unix mode of a symlink in the external attributes.
    auto bytes = testing::raw_zip({{"link", "/etc/passwd"}});
    // Finding the pattern depends on it first occurring in the external attributes.
    auto pos = bytes.find(std::string("\x00\x00\xa4\x81", 4));  // 0100644 << 16, little-endian
    ASSERT_NE(pos, std::string::npos);
    // 0xa1a4 is 0120644: the type bits now say symlink.
    bytes[pos + 3] = static_cast<char>(0xa1);  // 0120644
    testing::write_bytes(sandbox.path() / "pkg.zip", bytes);
    const auto dest = sandbox.path() / "out";
    // The entry must extract, not fail.
    ASSERT_TRUE(extract_archive(sandbox.path() / "pkg.zip", dest, PackageFileType::Zip, {}).ok());
    EXPECT_FALSE(stdfs::is_symlink(dest / "link"));
    // The file holds the link's target as plain bytes, so nothing points at /etc/passwd.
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
    // Designated initializers set only the fields each case needs; the rest keep their defaults.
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
        // The good entry comes first, so every archive holds at least one entry that libzip
        // accepts.
        testing::write_bytes(file, testing::raw_zip({{"mod/ok.ini", "x"}, c.item}));
        int code = 0;
        // Opening with ZIP_RDONLY shows what libzip itself decides about the archive.
        zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &code);
        // Only ZIP_ER_INCONS counts as refusal; a failure with any other code does not.
        EXPECT_EQ(!za && code == ZIP_ER_INCONS, c.libzip_refuses) << code;
        // zip_discard closes the archive without writing anything back.
        if (za) zip_discard(za);
        // Extraction runs whatever libzip decided, so both outcomes are checked.
        auto r = extract_archive(file, sandbox.path() / "out", PackageFileType::Zip, {});
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error().display();
        } else {
            // A fatal failure returns from the test, so the cases after this one do not run.
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().display(), c.error);
        }
    }
}

}  // namespace
}  // namespace velkin::installs
