// Removals through folder handles: the contract of the path-based removals,
// and no link on the way passed, also one swapped in while handles are held.

#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs_fixture.hpp"

namespace velkin::platform::fs {
namespace {

using test_support::FsLayer;

TEST_F(FsLayer, FolderRemoverKeepsTheContractOfThePathRemovals) {
    put(root / "mod/a.dll", "a");
    put(root / "mod/tree/x/y.txt", "y");
    stdfs::create_directory_symlink(outside, root / "mod/tree/out");
    stdfs::create_symlink(outside / "secret.txt", root / "mod/file-link");
    stdfs::create_directory_symlink(outside, root / "mod/dir-link");
    stdfs::create_directory_symlink(outside, root / "mod/tree-link");
    stdfs::create_directories(root / "mod/empty");
    put(root / "mod/full/z", "z");
    put(root / "plain", "p");
    FolderRemover remover(root);

    EXPECT_TRUE(remover.remove_file(root / "mod/a.dll").ok());
    EXPECT_TRUE(remover.remove_file(root / "mod/file-link").ok());
    EXPECT_TRUE(remover.remove_file(root / "mod/dir-link").ok());
    EXPECT_TRUE(remover.remove_tree(root / "mod/tree-link").ok());
    EXPECT_TRUE(remover.remove_tree(root / "mod/tree").ok());
    for (const char* gone : {"mod/a.dll", "mod/file-link", "mod/dir-link", "mod/tree-link", "mod/tree"})
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root / gone))) << gone;
    outside_intact();
    EXPECT_TRUE(stdfs::exists(outside / "secret.txt"));

    // Nothing there is not an error: a missing entry, a missing folder or a
    // file on the way.
    for (const char* none : {"mod/none", "none/x", "plain/x"}) {
        EXPECT_TRUE(remover.remove_file(root / none).ok()) << none;
        EXPECT_TRUE(remover.remove_tree(root / none).ok()) << none;
    }
    EXPECT_EQ(remover.remove_file(root / "mod/empty").error().os_error(), EISDIR);

    EXPECT_EQ(remover.directory_is_empty(root / "mod/empty").value(), true);
    EXPECT_EQ(remover.directory_is_empty(root / "mod/full").value(), false);
    stdfs::create_directory_symlink(root / "mod/empty", root / "mod/link-to-empty");
    EXPECT_EQ(remover.directory_is_empty(root / "mod/link-to-empty").error().os_error(), ENOTDIR);
    struct Rmdir {
        const char* dir;
        bool removed;
        int err;
    };
    for (const Rmdir& c : {Rmdir{"mod/full", false, ENOTEMPTY}, Rmdir{"mod/link-to-empty", false, ENOTDIR},
                           Rmdir{"mod/none", false, ENOENT}, Rmdir{"mod/empty", true, 0}}) {
        errno = 0;
        EXPECT_EQ(remover.remove_empty_directory(root / c.dir), c.removed) << c.dir;
        EXPECT_EQ(errno, c.err) << c.dir;
    }
    EXPECT_TRUE(stdfs::is_symlink(root / "mod/link-to-empty"));
    EXPECT_FALSE(stdfs::exists(root / "mod/empty"));

    // Only paths below the root, spelled from it.
    for (const stdfs::path& p : {root, outside / "secret.txt", root / "mod/./full", root / "mod/../plain"})
        EXPECT_EQ(remover.remove_file(p).error().os_error(), EINVAL) << p;
    EXPECT_TRUE(stdfs::exists(root / "plain"));
    outside_intact();
}

// A folder on the way that is a link is refused, whether it was one from the
// start or was swapped in after the folders above it were opened; a folder
// held open is removed from where it was moved to.
TEST_F(FsLayer, FolderRemoverNeverPassesALinkOnTheWay) {
    for (const char* f : {"a/b/1", "a/b/2", "a/c/3", "x/4", "y/5"}) {
        put(root / f, f);
        put(outside / f, f);
    }
    stdfs::create_directory_symlink(outside / "x", root / "linked");
    const auto outside_files = [&] {
        std::vector<std::string> names;
        for (const auto& e : stdfs::recursive_directory_iterator(outside)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = outside_files();
    FolderRemover remover(root);

    EXPECT_EQ(remover.remove_file(root / "linked/4").error().os_error(), ELOOP);
    EXPECT_EQ(remover.remove_tree(root / "linked/4").error().os_error(), ELOOP);
    errno = 0;
    EXPECT_FALSE(remover.remove_empty_directory(root / "linked/sub"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(remover.directory_is_empty(root / "linked/sub").error().os_error(), ELOOP);

    // Handles of "a" and "a/b" held; "a" moves and a link takes its place.
    ASSERT_TRUE(remover.remove_file(root / "a/b/1").ok());
    stdfs::rename(root / "a", root / "moved");
    stdfs::create_directory_symlink(outside / "a", root / "a");
    EXPECT_TRUE(remover.remove_file(root / "a/b/2").ok());
    EXPECT_TRUE(remover.remove_file(root / "a/c/3").ok());
    EXPECT_TRUE(remover.remove_empty_directory(root / "a/b"));
    EXPECT_FALSE(stdfs::exists(root / "moved/b"));
    EXPECT_FALSE(stdfs::exists(root / "moved/c/3"));
    // Its link is no folder to remove.
    errno = 0;
    EXPECT_FALSE(remover.remove_empty_directory(root / "a"));
    EXPECT_EQ(errno, ENOTDIR);

    // A folder not yet opened, swapped after the caller looked.
    ASSERT_TRUE(stdfs::is_directory(root / "y"));
    stdfs::rename(root / "y", root / "y-moved");
    stdfs::create_directory_symlink(outside / "y", root / "y");
    EXPECT_EQ(remover.remove_file(root / "y/5").error().os_error(), ELOOP);
    EXPECT_TRUE(stdfs::exists(root / "y-moved/5"));

    EXPECT_EQ(outside_files(), before);
    outside_intact();
}

}  // namespace
}  // namespace velkin::platform::fs
