// Many files at once: the placer an install copies with, and presence checks.

#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs_fixture.hpp"

namespace velkin::platform::fs {
namespace {

using namespace std::string_literals;
using test_support::FsLayer;

TEST_F(FsLayer, PlacedFilesGetTheirModeWhateverTheUmask) {
    put(root / "src.dll", "bytes");
    ::chmod((root / "src.dll").c_str(), 0444);
    const mode_t before = ::umask(077);
    {
        fs::FilePlacer p;
        EXPECT_FALSE(p.copy_file(root / "src.dll", root / "a" / "placed.dll", 0200).ok());  // no folder yet
        stdfs::create_directory(root / "a");
        ASSERT_TRUE(p.copy_file(root / "src.dll", root / "a" / "placed.dll", 0200).ok());
        ASSERT_TRUE(p.copy_file(root / "src.dll", root / "placed.dll").ok());
    }
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat((root / "a" / "placed.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((root / "placed.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(get(root / "a" / "placed.dll"), "bytes");
}

TEST_F(FsLayer, APlacerReportsACopyItCouldNotPlaceAndPlacesNothingAfterIt) {
    put(root / "src.dll", "bytes");
    put(root / "dir" / "kept", "kept");
    fs::FilePlacer p;
    ASSERT_TRUE(p.copy_file(root / "src.dll", root / "first.dll").ok());
    // Made under its temporary name, then refused at the rename: a folder is in the way.
    ASSERT_TRUE(p.copy_file(root / "src.dll", root / "dir").ok());
    // Refused, or taken and then dropped: whichever, none is placed.
    for (int i = 0; i < 20; ++i) (void)p.copy_file(root / "src.dll", root / ("after-" + std::to_string(i)));
    const auto placed = p.finish();
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().os_error(), EISDIR);
    EXPECT_FALSE(p.copy_file(root / "src.dll", root / "later.dll").ok());
    EXPECT_EQ(get(root / "first.dll"), "bytes");
    EXPECT_EQ(get(root / "dir" / "kept"), "kept");
    // No copy after the failed one, and no temporary file, is left.
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "first.dll", "src.dll"}));
}

TEST_F(FsLayer, PresenceChecksListEachFolderOnceAndAnswerAsAStatWould) {
    put(root / "file", "x");
    stdfs::create_directory(root / "dir");
    stdfs::create_symlink(root / "file", root / "good-link");
    stdfs::create_symlink(root / "gone", root / "dangling");
    fs::PresenceCheck check;
    struct Case {
        const char* name;
        bool exists, resolves;
    };
    for (const auto& c : std::vector<Case>{{"file", true, true},
                                           {"dir", true, true},
                                           {"good-link", true, true},
                                           {"dangling", true, false},  // a link is there, leading nowhere
                                           {"missing", false, false},
                                           {"no-folder/file", false, false},
                                           {"file/below-a-file", false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check.exists(root / c.name), c.exists);
        EXPECT_EQ(check.resolves(root / c.name), c.resolves);
    }
}

}  // namespace
}  // namespace velkin::platform::fs
