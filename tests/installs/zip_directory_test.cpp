#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

// Cases list only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "install_test_dir.hpp"
#include "installs/package/extract.hpp"
#include "installs/package/zip_directory.hpp"
#include "fixtures/archive_builder.hpp"

// Reading a ZIP package's central directory: where it is, how many entries
// it holds, and how long a crafted one may keep the check busy.

namespace velkin::installs {
namespace {

namespace stdfs = std::filesystem;
using model::PackageFileType;
using testing::TestDir;
using testing::ZipItem;

// n entries, nearly all the same folder: a directory of many pieces that
// costs little to write.
std::vector<ZipItem> many_entries(int n) {
    std::vector<ZipItem> items(n, ZipItem{"d/"});
    for (int i = 0; i < n; ++i) {
        if (i % 10000 == 0 || i == n - 1) items[i] = {"f" + std::to_string(i), std::to_string(i)};
    }
    return items;
}

TEST(ExtractArchive, ZipWhoseEntryCountWrappedExtractsEveryEntry) {
    TestDir sandbox;
    const auto items = many_entries(70000);
    testing::write_bytes(sandbox.path() / "pkg.zip", testing::raw_zip(items));
    const auto dest = sandbox.path() / "out";
    auto r = extract_archive(sandbox.path() / "pkg.zip", dest, PackageFileType::Zip, {});
    ASSERT_TRUE(r.ok()) << r.error().display();
    std::vector<std::string> expected{"d"};
    for (const auto& item : items) {
        if (item.name == "d/") continue;
        expected.push_back(item.name);
        std::ifstream in(dest / item.name);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), item.data) << item.name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TestDir::listing_of(dest), expected);
}

// A directory listing more entries than allowed is turned away before libzip
// opens the file, which would read it whole (a million entries: 10 s and
// 300 MB) and hear no cancel meanwhile: by its count, or by the headers found
// when the count wrapped, unread past the limit.
TEST(ExtractArchive, ZipListingTooManyEntriesIsRefusedBeforeItIsReadWhole) {
    constexpr const char* kTooMany = "The archive has too many entries to extract safely.";
    using testing::EndRecord;
    struct Case {
        const char* label;
        std::function<void(const stdfs::path& zip)> write;
        ExtractLimits limits{};
    };
    const std::string two = testing::raw_zip({{"a.txt", "1"}, {"b.txt", "2"}});
    auto zip64_count = [two](std::uint64_t count) {
        return [two, count](const stdfs::path& zip) {
            EndRecord own = testing::directory_of(two);
            own.count = count;
            own.zip64 = true;
            testing::write_bytes(zip, testing::with_own_end_record(two, own));
        };
    };
    for (const auto& c : {
             Case{"a small file whose Zip64 count is one past the limit", zip64_count(100001)},
             Case{"a small file whose Zip64 count is 2^64 - 1", zip64_count(~std::uint64_t{0})},
             Case{"200,000 headers behind a count wrapped to 3,392",
                  [](const stdfs::path& zip) { testing::write_empty_entries_zip(zip, 200000); }},
             // libzip would fail on the broken header; the check never gets there.
             Case{"200,000 headers, broken after the limit",
                  [](const stdfs::path& zip) {
                      const EndRecord place = testing::write_empty_entries_zip(zip, 200000);
                      std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
                      f.seekp(static_cast<std::streamoff>(place.offset + 55 * 150000));
                      f.write("XXXX", 4);
                  }},
             Case{"one header past a limit the wrapped count passes",
                  [](const stdfs::path& zip) { testing::write_empty_entries_zip(zip, 65538); },
                  ExtractLimits{65537, 1u << 20}},
         }) {
        SCOPED_TRACE(c.label);
        TestDir sandbox;
        c.write(sandbox.path() / "pkg.zip");
        const auto dest = sandbox.path() / "out";
        auto r = extract_archive(sandbox.path() / "pkg.zip", dest, PackageFileType::Zip, {}, c.limits);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), kTooMany);
        EXPECT_TRUE(stdfs::is_directory(dest));
        EXPECT_TRUE(TestDir::listing_of(dest).empty());
    }
}

// A crafted directory can make the check before the first entry long: it
// stops at the first cancel, with nothing written.
TEST(ExtractArchive, CancelDuringTheZipDirectoryCheck) {
    struct Case {
        const char* label;
        std::string zip;
        int allowed_calls;  // predicate answers false this many times, then true
    };
    for (const auto& c : {
             Case{"among thousands of end records",
                  testing::with_extra_end_records(testing::raw_zip({{"a.txt", "a"}}), 2978), 100},
             Case{"while reading a directory of many pieces", testing::raw_zip(many_entries(20000)), 2},
             // Heard before the records are found ambiguous, and before libzip reads any.
             Case{"among end records all describing one directory",
                  testing::with_extra_end_records(testing::raw_zip({{"a.txt", "a"}}), 2978,
                                                  testing::ExtraEndRecords::SameDirectory),
                  0},
             Case{"at the second of end records all describing one directory",
                  testing::with_extra_end_records(testing::raw_zip({{"a.txt", "a"}}), 2978,
                                                  testing::ExtraEndRecords::SameDirectory),
                  1},
         }) {
        SCOPED_TRACE(c.label);
        TestDir sandbox;
        testing::write_bytes(sandbox.path() / "pkg.zip", c.zip);
        int calls = 0;
        const auto dest = sandbox.path() / "out";
        auto r = extract_archive(sandbox.path() / "pkg.zip", dest, PackageFileType::Zip,
                                 [&] { return calls++ >= c.allowed_calls; });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), AppError::Kind::Canceled);
        EXPECT_EQ(r.error().display(), "Installation was canceled during extraction.");
        EXPECT_EQ(calls, c.allowed_calls + 1);
        EXPECT_TRUE(TestDir::listing_of(dest).empty());
    }
}

// The cancel lands while the headers of a long wrapped directory are counted,
// five pieces in: it is the answer, not the too-many refusal that libzip's
// read of all 300,000 would end in seconds later.
TEST(ExtractArchive, CancelWhileCountingTheHeadersOfAWrappedDirectory) {
    TestDir sandbox;
    testing::write_empty_entries_zip(sandbox.path() / "pkg.zip", 300000);
    int calls = 0;
    std::chrono::steady_clock::time_point canceled_at;
    const auto dest = sandbox.path() / "out";
    auto r = extract_archive(sandbox.path() / "pkg.zip", dest, PackageFileType::Zip, [&] {
        if (calls++ < 5) return false;
        if (calls == 6) canceled_at = std::chrono::steady_clock::now();
        return true;
    });
    const auto answered_in = std::chrono::steady_clock::now() - canceled_at;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Canceled) << r.error().display();
    ASSERT_EQ(calls, 6);
    EXPECT_LT(answered_in, std::chrono::seconds(5));
    EXPECT_TRUE(TestDir::listing_of(dest).empty());
}

// A place is checked against the file before its bytes are read: one whose
// offset and size add up past 2^64 is no directory, not an empty one.
TEST(ZipDirectory, PlaceReachingPastTheFileIsNoDirectory) {
    TestDir sandbox;
    const std::string zip = testing::raw_zip({{"a.txt", "1"}, {"b/c.txt", "2"}});
    testing::write_bytes(sandbox.path() / "pkg.zip", zip);
    auto file = platform::fs::InputFile::open(sandbox.path() / "pkg.zip");
    ASSERT_TRUE(file.ok());
    const auto own = testing::directory_of(zip);
    struct Case {
        const char* label;
        ZipDirectoryPlace place;
        std::optional<std::size_t> entries;
    };
    for (const auto& c : {
             Case{"its own directory", {own.count, own.size, own.offset}, 2},
             Case{"one byte past the file's end", {own.count, zip.size() - own.offset + 1, own.offset}, std::nullopt},
             Case{"a size wrapping past 2^64", {0, 0 - own.offset + 1, own.offset, true}, std::nullopt},
         }) {
        SCOPED_TRACE(c.label);
        auto dir = read_zip_directory(file.value(), c.place, 100, {});
        ASSERT_TRUE(dir.ok());
        ASSERT_EQ(dir.value().has_value(), c.entries.has_value());
        if (c.entries) {
            EXPECT_EQ(dir.value()->entries.size(), *c.entries);
        }
    }
}

}  // namespace
}  // namespace velkin::installs
