// Open files and single entries: streamed reads and writes, folders made one
// at a time, links and modes.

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

// Gives the exact detail text AppError builds for an errno, so expected failures compare against
// the same wording the layer uses.
std::string errno_text(int err) { return AppError::io_errno(err).detail(); }

TEST_F(FsLayer, OutputFilesNeverWriteThroughALinkAndExclusiveRefusesWhatIsThere) {
    using Create = OutputFile::Create;
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    stdfs::create_symlink(outside / "none.txt", root / "dangling");
    put(root / "taken", "old");
    // Both modes must fail on a link: Truncate reports ELOOP, as a no-follow open does, and
    // Exclusive reports EEXIST because the link itself takes up the name.
    for (Create how : {Create::Truncate, Create::Exclusive}) {
        auto through = OutputFile::create(root / "link", how, 0644);
        ASSERT_FALSE(through.ok());
        EXPECT_EQ(through.error().detail(), errno_text(how == Create::Truncate ? ELOOP : EEXIST));
        EXPECT_FALSE(OutputFile::create(root / "dangling", how, 0644).ok());
    }
    // The dangling link's target must still be absent, so neither mode created a file through it.
    EXPECT_FALSE(fs::exists(outside / "none.txt"));
    outside_intact();

    // Exclusive refuses an existing regular file and leaves its content untouched; Truncate then
    // replaces it.
    auto taken = OutputFile::create(root / "taken", Create::Exclusive, 0600);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().detail(), errno_text(EEXIST));
    EXPECT_EQ(get(root / "taken"), "old");

    auto out = OutputFile::create(root / "taken", Create::Truncate, 0644);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.value().write("new").ok());
    ASSERT_TRUE(out.value().close().ok());
    EXPECT_EQ(get(root / "taken"), "new");
}

TEST_F(FsLayer, OutputFilesCopyKeepModesAndTimesAndDiscardCleanly) {
    // A large body with a distinct tail, so a copy that stopped early or lost the end would not
    // match.
    put(root / "src", std::string(200000, 'x') + "end");
    auto in = InputFile::open(root / "src");
    ASSERT_TRUE(in.ok());
    auto out = OutputFile::create(root / "dst", OutputFile::Create::Exclusive, 0600);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.value().copy_from(in.value()).ok());
    ASSERT_TRUE(out.value().set_mode(04750).ok());
    // The first time is left as nullopt, and the second is read back below as the modification
    // time, in seconds and nanoseconds.
    ASSERT_TRUE(out.value().set_times(std::nullopt, {1000000000, 5}).ok());
    ASSERT_TRUE(out.value().close().ok());
    EXPECT_EQ(get(root / "dst"), get(root / "src"));
    auto info = entry_info(root / "dst");
    ASSERT_TRUE(info.has_value());
    // The mode and time set on the open file must survive close.
    EXPECT_EQ(info->permissions, 04750u);
    EXPECT_EQ(info->modified.seconds, 1000000000);
    EXPECT_EQ(info->modified.nanoseconds, 5);

    // Two unique files never share a name; a discarded one leaves nothing.
    auto a = OutputFile::create_unique(root / ".part-");
    // Both use the same prefix, so the distinct names come from the layer, not the caller.
    auto b = OutputFile::create_unique(root / ".part-");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value().path(), b.value().path());
    // A unique file is created with mode 0600.
    EXPECT_EQ(entry_info(a.value().path())->permissions, 0600u);
    a.value().discard();
    b.value().discard();
    // After both discards only dst and src remain.
    EXPECT_EQ(list_directory(root).value(), (std::vector<std::string>{"dst", "src"}));
}

TEST_F(FsLayer, InputFilesRefuseALinkUnlessAskedAndReadAtAnyOffset) {
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    auto refused = InputFile::open(root / "link");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().detail(), errno_text(ELOOP));

    auto in = InputFile::open(root / "link", /*follow_link=*/true);
    ASSERT_TRUE(in.ok());
    // With follow_link set the handle is on the target, whose six bytes are the fixture's secret
    // text.
    EXPECT_EQ(in.value().info().value().size, 6u);
    char buf[8] = {};
    // Reading three bytes at offset three gives "ret"; the next call differs in one argument and
    // runs past the sixth byte, so read_at reports false instead of a short read.
    EXPECT_TRUE(in.value().read_at(buf, 3, 3));
    EXPECT_EQ(std::string(buf, 3), "ret");
    EXPECT_FALSE(in.value().read_at(buf, 4, 3));  // the end comes first
    // Reading all six bytes through the copy leaves the original at the end as well, so its read
    // returns zero.
    auto copy = in.value().duplicate();
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy.value().read(buf, sizeof buf).value(), 6u);
    EXPECT_EQ(in.value().read(buf, sizeof buf).value(), 0u);  // one shared position
}

TEST_F(FsLayer, MakeDirectoryRefusesALinkOrAFileInItsPlace) {
    stdfs::create_symlink(outside, root / "dir-link");
    put(root / "file", "f");
    // Rows run in order against one folder, so the second "new" row meets the folder the first one
    // made: it is refused without existing_ok and accepted with it.
    struct Case {
        const char* name;
        bool existing_ok;
        int err;  // 0: made or accepted
    } cases[] = {
        {"new", false, 0},       {"new", false, EEXIST},   {"new", true, 0},
        {"dir-link", true, ELOOP}, {"dir-link", false, EEXIST}, {"file", true, ENOTDIR},
        {"missing/child", true, ENOENT},
    };
    // A link to a folder is never taken as the folder: ELOOP when an existing one is allowed,
    // EEXIST otherwise. A file gives ENOTDIR, and a missing parent gives ENOENT because only one
    // level is made.
    for (const auto& c : cases) {
        auto made = make_directory(root / c.name, c.existing_ok);
        EXPECT_EQ(made.ok(), c.err == 0) << c.name;
        if (!made.ok()) {
            EXPECT_EQ(made.error().detail(), errno_text(c.err)) << c.name;
        }
    }
    EXPECT_EQ(entry_type(root / "new"), EntryType::Directory);
    // The link's target folder gained nothing.
    EXPECT_EQ(list_directory(outside).value(), std::vector<std::string>{"secret.txt"});

    auto temp = make_unique_directory(root / "work-");
    ASSERT_TRUE(temp.ok());
    EXPECT_EQ(entry_info(temp.value())->type, EntryType::Directory);
    // make_unique_directory creates the folder with mode 0700.
    EXPECT_EQ(entry_info(temp.value())->permissions, 0700u);
}

TEST_F(FsLayer, LinksAndModesActOnTheLinkNeverItsTarget) {
    ::chmod((outside / "secret.txt").c_str(), 0640);
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    auto refused = set_mode(root / "link", 0777);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().detail(), errno_text(ELOOP));
    EXPECT_EQ(entry_info(outside / "secret.txt")->permissions, 0640u);

    // A copied link keeps its target text and replaces a file, never a folder.
    put(root / "copy", "was a file");
    // copy_link recreates the link with the same target text and replaces the regular file at the
    // destination.
    ASSERT_TRUE(copy_link(root / "link", root / "copy").ok());
    EXPECT_EQ(stdfs::read_symlink(root / "copy"), outside / "secret.txt");
    stdfs::create_directory(root / "folder");
    // A folder at the destination is refused and left in place.
    EXPECT_FALSE(copy_link(root / "link", root / "folder").ok());
    EXPECT_EQ(entry_type(root / "folder"), EntryType::Directory);

    // A hard link of a link is a second link, not a second name of the target.
    ASSERT_TRUE(hard_link(root / "link", root / "hard").ok());
    EXPECT_EQ(entry_type(root / "hard"), EntryType::Link);
    // A second hard link onto a name that is already taken fails instead of replacing it.
    EXPECT_FALSE(hard_link(root / "link", root / "hard").ok());
    outside_intact();
}

// entry_info_or_error reports the entry type, following a link only when asked. Otherwise it
// returns an error whose os_error is the errno.
TEST_F(FsLayer, FailuresCarryTheOsErrorNumberForCallersThatWordThemThemselves) {
    put(root / "file", "f");
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    struct Case {
        const char* name;
        bool follow_link;
        int err;  // 0: told
        EntryType type;
    } cases[] = {
        {"file", false, 0, EntryType::File},     {"link", false, 0, EntryType::Link},
        {"link", true, 0, EntryType::File},      {"missing", true, ENOENT, EntryType::Missing},
        {"file/under", true, ENOTDIR, EntryType::Missing},
    };
    for (const auto& c : cases) {
        auto info = entry_info_or_error(root / c.name, c.follow_link);
        ASSERT_EQ(info.ok(), c.err == 0) << c.name;
        if (info.ok()) {
            EXPECT_EQ(info->type, c.type) << c.name;
        } else {
            EXPECT_EQ(info.error().os_error(), c.err) << c.name;
            EXPECT_EQ(info.error().detail(), errno_text(c.err)) << c.name;
        }
    }
    // An error made from text alone has os_error zero, so zero means there is no OS number.
    EXPECT_EQ(AppError::io("no number").os_error(), 0);
}

TEST_F(FsLayer, FolderHandlesFollowALinkOnlyWhenAsked) {
    put(root / "file", "f");
    stdfs::create_symlink(outside, root / "dir-link");
    auto dir = DirectoryHandle::open(root);
    ASSERT_TRUE(dir.ok());
    struct stat st {};
    // descriptor() is a real folder descriptor that the *at calls accept.
    EXPECT_EQ(::fstatat(dir->descriptor(), "file", &st, AT_SYMLINK_NOFOLLOW), 0);

    // Without follow_link a link to a folder is refused with ENOTDIR, not ELOOP.
    EXPECT_EQ(DirectoryHandle::open(root / "dir-link").error().os_error(), ENOTDIR);
    auto followed = DirectoryHandle::open(root / "dir-link", /*follow_link=*/true);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(::fstatat(followed->descriptor(), "secret.txt", &st, AT_SYMLINK_NOFOLLOW), 0);
    // A regular file gives ENOTDIR and a missing name gives ENOENT, even when following.
    EXPECT_EQ(DirectoryHandle::open(root / "file", true).error().os_error(), ENOTDIR);
    EXPECT_EQ(DirectoryHandle::open(root / "missing", true).error().os_error(), ENOENT);
}

}  // namespace
}  // namespace velkin::platform::fs
