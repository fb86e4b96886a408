#pragma once
// What the extraction tests share: a package written into a sandbox, and the
// run of hostile packages, each failing with its own text (or extracting as
// listed) and never writing outside its destination.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install_test_dir.hpp"
#include "installs/package/extract.hpp"
#include "fixtures/archive_builder.hpp"

namespace velkin::installs::extract_fixture {

namespace stdfs = std::filesystem;
using model::PackageFileType;
using testing::TarItem;
using testing::TestDir;
using testing::ZipItem;

inline constexpr const char* kTooMany = "The archive has too many entries to extract safely.";
inline constexpr const char* kTooLarge = "The archive is too large to extract safely.";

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

inline Built zip_of(const stdfs::path& sandbox, const std::vector<ZipItem>& items) {
    auto file = sandbox / "pkg.zip";
    testing::write_bytes(file, testing::raw_zip(items));
    return {file, PackageFileType::Zip};
}

inline Built tar_of(const stdfs::path& sandbox, const std::vector<TarItem>& items, bool xz = true) {
    auto file = sandbox / "pkg.tar.xz";
    testing::write_tar(file, items, xz);
    return {file, PackageFileType::TarXz};
}

// Extracts each case into a sandbox of its own and checks what it left.
inline void expect_hostile_cases(const std::vector<HostileCase>& cases) {
    for (const auto& c : cases) {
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

}  // namespace velkin::installs::extract_fixture
