// Path texts and containment: the rules that keep a path from outside in its folder.

#include "platform/fs.hpp"

#include <gtest/gtest.h>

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

TEST(FsPaths, JoinRefusesEveryWayOutAndNormalises) {
    const ContainedRoot root("/r");
    struct Case {
        std::string in;
        std::optional<std::string> out;  // normalised relative form, or refused
    };
    // Backslashes count as separators, and . and empty parts are dropped. Any .. part is refused,
    // even one that would land back inside, and so are absolute and drive-letter forms, a leading
    // backslash or double backslash, and an embedded NUL. Names that merely contain dots, or a
    // colon after the first part, are kept.
    const std::vector<Case> cases{
        {"a", "a"},
        {"a/b/c.dll", "a/b/c.dll"},
        {"a\\b\\c.dll", "a/b/c.dll"},
        {"./a//./b/", "a/b"},
        {"...", "..."},
        {"..a/b..", "..a/b.."},
        {"a/C:b", "a/C:b"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"//", std::nullopt},
        {"..", std::nullopt},
        {"../x", std::nullopt},
        {"a/..", std::nullopt},
        {"a/../b", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a\\..\\..\\x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\x", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {"C:x", std::nullopt},
        {"C:\\x", std::nullopt},
        {"c:/x", std::nullopt},
        {"a\0b"s, std::nullopt},
        {"a/b\0/../../x"s, std::nullopt},
    };
    // normalize_relative and join must agree on every input: join accepts exactly what normalises
    // and yields /r followed by that text.
    for (const auto& c : cases) {
        SCOPED_TRACE("input: " + c.in);
        EXPECT_EQ(normalize_relative(c.in), c.out);
        auto joined = root.join(c.in);
        ASSERT_EQ(joined.has_value(), c.out.has_value());
        if (joined) {
            EXPECT_EQ(*joined, stdfs::path("/r") / *c.out);
        }
    }
}

// The one splitter every caller's path policy stands on.
TEST(PathTexts, WindowsSplitAndContainment) {
    struct Case {
        std::string in;
        bool drive, rooted;
        std::vector<std::string_view> parts;
    };
    // drive is a leading letter and colon, and rooted means a separator starts the rest. parts are
    // the pieces between separators, including empty ones from a leading or trailing separator; a
    // digit before the colon, or a colon after a first part, is no drive.
    const std::vector<Case> cases{
        {"a/b\\c", false, false, {"a", "b", "c"}},
        {"C:x", true, false, {"x"}},
        {"c:\\x\\", true, true, {"", "x", ""}},
        {"/x", false, true, {"", "x"}},
        {"./C:x", false, false, {".", "C:x"}},
        {"1:x", false, false, {"1:x"}},
        {"", false, false, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto split = split_windows_path(c.in);
        EXPECT_EQ(split.drive, c.drive);
        EXPECT_EQ(split.rooted, c.rooted);
        EXPECT_EQ(split.parts, c.parts);
    }
    // /r/a/../b resolves to inside /r/, but /r/a/.. is /r itself and so not strictly inside. /rx/a
    // is not inside /r, because parts are matched whole.
    EXPECT_TRUE(is_strictly_inside("/r/a/../b", "/r/"));
    EXPECT_FALSE(is_strictly_inside("/r/a/..", "/r"));
    EXPECT_FALSE(is_strictly_inside("/rx/a", "/r"));
    EXPECT_TRUE(is_strictly_inside("/a", "/"));
    EXPECT_TRUE(is_strictly_inside("a/b", "a"));
    // A path that begins by leaving the folder is never inside, even when the folder text is
    // empty.
    EXPECT_FALSE(is_strictly_inside("../b", ""));
    // The folder text agrees with parent_path() wherever two paths may be compared by it.
    for (const char* p : {"/r/a/b.dll", "/b.dll", "b.dll", "a/b", "/r/a/", "/"}) {
        SCOPED_TRACE(p);
        // parent_text must match std::filesystem's parent_path for a trailing slash, the root
        // alone and a bare name as well.
        EXPECT_EQ(parent_text(p), stdfs::path(p).parent_path().native());
    }
}

TEST_F(FsLayer, HasLinkBetweenLooksAtTheFoldersOnly) {
    put(root / "real/sub/file.dll", "x");
    stdfs::create_directory_symlink(outside, root / "real/mid");
    stdfs::create_symlink(outside / "secret.txt", root / "real/sub/last.dll");
    FolderChecks checks(root);
    EXPECT_FALSE(checks.link_between(root / "real/sub/file.dll"));
    EXPECT_FALSE(checks.link_between(root / "real/sub/last.dll"));  // the item itself may be a link
    // real/mid is a link to the outside folder, so anything reached through it has a link between.
    EXPECT_TRUE(checks.link_between(root / "real/mid/secret.txt"));
    // A folder found free of links earlier does not hide a link met later on another path.
    EXPECT_FALSE(checks.link_between(root / "real/sub/file.dll"));
    EXPECT_TRUE(checks.link_between(root / "real/mid/other.txt"));
    // A . part in the path does not let the link at mid slip by.
    EXPECT_TRUE(checks.link_between(root / "real/./mid/secret.txt"));
    // The free function gives the same answer without a FolderChecks object, even for names below
    // the link that do not exist.
    EXPECT_TRUE(has_link_between(root, root / "real/mid/x/y"));
    EXPECT_FALSE(has_link_between(root, base / "outside/secret.txt"));  // not below the root at all
}

TEST_F(FsLayer, JoinNoLinksRefusesALinkAtAnyLevel) {
    put(root / "real/sub/file.dll", "x");
    stdfs::create_directory_symlink(outside, root / "top");
    stdfs::create_directory_symlink(outside, root / "real/mid");
    stdfs::create_symlink(outside / "secret.txt", root / "real/sub/last.dll");
    stdfs::create_symlink(base / "nowhere", root / "dangling");
    const ContainedRoot contained(root);

    // A name whose folders exist and are real is joined, and so is one whose later folders do not
    // exist yet.
    EXPECT_EQ(contained.join_no_links("real/sub/file.dll"), root / "real/sub/file.dll");
    EXPECT_EQ(contained.join_no_links("real/new/deeper.dll"), root / "real/new/deeper.dll");
    // Links at the top, midway and as the last part are refused, and so are dangling ones, whether
    // as the name itself or as a folder on the way.
    for (const char* linked : {"top", "top/secret.txt", "real/mid/x", "real/sub/last.dll", "dangling", "dangling/x"}) {
        SCOPED_TRACE(linked);
        EXPECT_FALSE(contained.join_no_links(linked));
        EXPECT_TRUE(contained.join(linked));  // plain join only checks the text
    }
    EXPECT_FALSE(contained.join_no_links("../outside/secret.txt"));
    // A link as the last component only, when the caller removes it as a link.
    EXPECT_EQ(contained.join_no_links("real/sub/last.dll", true), root / "real/sub/last.dll");
    // The allowance never reaches a link among the folders.
    EXPECT_FALSE(contained.join_no_links("real/mid/x", true));
}

TEST_F(FsLayer, ContainedCreateNeverPassesThroughALink) {
    stdfs::create_directory_symlink(outside, root / "link");
    const ContainedRoot contained(root);
    // Backslashes are separators here as in join, so a/b\c makes three nested folders under the
    // root.
    auto made = contained.create_directories("a/b\\c");
    ASSERT_TRUE(made.ok()) << made.error().display();
    EXPECT_EQ(made.value(), root / "a/b/c");
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
    EXPECT_TRUE(contained.create_directories("a/b").ok());  // existing folders are fine

    // Creating under a link, at a link, outside the root or under a file all fail, and the outside
    // folder gains nothing.
    EXPECT_FALSE(contained.create_directories("link/new").ok());
    EXPECT_FALSE(contained.create_directories("link").ok());
    EXPECT_FALSE(contained.create_directories("../outside/new").ok());
    put(root / "file", "x");
    EXPECT_FALSE(contained.create_directories("file/new").ok());
    EXPECT_EQ(list_directory(outside).value(), std::vector<std::string>{"secret.txt"});
}

}  // namespace
}  // namespace velkin::platform::fs
