#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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
