// What extraction does the same on both routes: the byte budget, a path the
// system cannot take, a type it does not unpack, a fresh destination each
// time, and cancellation.

#include <gtest/gtest.h>

#include "installs/extract_fixture.hpp"

namespace velkin::installs {
namespace {

using namespace extract_fixture;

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

}  // namespace
}  // namespace velkin::installs
