// The hostile cases of the file-system layer, held once: every module that
// walks, copies or deletes relies on these.

#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/child_report.hpp"
#include "platform/fs_fixture.hpp"

namespace velkin::platform::fs {
namespace {

using namespace std::string_literals;
using test_support::FsLayer;

// entry_type reports the entry itself, so both links answer Link whatever they lead to, and the
// fifo falls under Other.
TEST_F(FsLayer, EntryTypesDoNotFollowTheLastLink) {
    put(root / "file", "abc");
    stdfs::create_directory(root / "dir");
    stdfs::create_symlink(root / "file", root / "file-link");
    stdfs::create_directory_symlink(root / "dir", root / "dir-link");
    stdfs::create_symlink(root / "gone", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(entry_type(root / "file"), EntryType::File);
    EXPECT_EQ(entry_type(root / "dir"), EntryType::Directory);
    EXPECT_EQ(entry_type(root / "file-link"), EntryType::Link);
    EXPECT_EQ(entry_type(root / "dir-link"), EntryType::Link);
    EXPECT_EQ(entry_type(root / "fifo"), EntryType::Other);
    EXPECT_EQ(entry_type(root / "none"), EntryType::Missing);
    // exists answers for the entry, not its target: a link that leads nowhere still counts as
    // there.
    EXPECT_TRUE(fs::exists(root / "dangling"));
    EXPECT_FALSE(is_file(root / "file-link"));
    EXPECT_FALSE(fs::is_directory(root / "dir-link"));

    // resolved_type follows the link to its end; a dangling one resolves to Missing, not to Link.
    EXPECT_EQ(resolved_type(root / "file-link"), EntryType::File);
    EXPECT_EQ(resolved_type(root / "dir-link"), EntryType::Directory);
    EXPECT_EQ(resolved_type(root / "dangling"), EntryType::Missing);
}

TEST_F(FsLayer, PathsWithANulAnswerAsMissingAndTouchNothing) {
    put(root / "file", "abc");
    // The bytes before the NUL name a real file, so a call that handed this string on uncut would
    // act on root/file instead; each call here must refuse the whole path.
    const stdfs::path cut = (root / "file").string() + "\0/zzz"s;
    EXPECT_TRUE(has_nul(cut.native()));
    EXPECT_EQ(entry_type(cut), EntryType::Missing);
    EXPECT_EQ(resolved_type(cut), EntryType::Missing);
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_FALSE(read_file(cut).ok());
    EXPECT_FALSE(write_file(cut, "x").ok());
    EXPECT_FALSE(write_file_atomically(cut, "x").ok());
    EXPECT_FALSE(fs::copy_file(cut, root / "copy").ok());
    EXPECT_FALSE(fs::copy_file(root / "file", cut).ok());
    EXPECT_FALSE(walk(root.string() + "\0x"s, {}, [](const WalkEntry&) { return true; }).ok());
    // Removals take the NUL path as nothing there, keeping their contract that a missing entry is
    // no error, yet root/file is still whole below.
    EXPECT_TRUE(remove_file(cut).ok());
    // Cut at the NUL this would be the fixture root itself; the listing below shows it survived
    // with its one file.
    EXPECT_TRUE(remove_tree(root.string() + "\0"s).ok());
    EXPECT_FALSE(entry_info(cut).has_value());
    EXPECT_FALSE(free_space(cut).has_value());
    EXPECT_FALSE(InputFile::open(cut, true).ok());
    EXPECT_FALSE(OutputFile::create(cut, OutputFile::Create::Truncate, 0644).ok());
    EXPECT_FALSE(OutputFile::create_unique(cut).ok());
    EXPECT_FALSE(make_directory(cut, true).ok());
    EXPECT_FALSE(make_unique_directory(cut).ok());
    EXPECT_FALSE(set_mode(cut, 0600).ok());
    EXPECT_FALSE(hard_link(cut, root / "hard").ok());
    EXPECT_FALSE(copy_link(cut, root / "soft").ok());
    EXPECT_EQ(get(root / "file"), "abc");
    EXPECT_EQ(list_directory(root).value(), std::vector<std::string>{"file"});
}

// walk_names shows each entry as a type letter (f file, d folder, l link, o other), its depth,
// then its path relative to the root.
TEST_F(FsLayer, WalkGoesInByteOrderAndNeverEntersLinks) {
    put(root / "b.txt", "bb");
    put(root / "a/z.dll", "z");
    put(root / "a/B/deep.ini", "d");
    put(root / "C.txt", "c");
    stdfs::create_directory_symlink(outside, root / "a/out");
    stdfs::create_symlink(outside / "secret.txt", root / "a/secret-link");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    // Byte order puts uppercase before lowercase, so C.txt leads and a/B comes before a/out; a
    // folder's contents follow it at once, before its later siblings; links at depth 2 are listed,
    // never entered.
    EXPECT_EQ(walk_names(root), (std::vector<std::string>{"f1:C.txt", "d1:a", "d2:a/B", "f3:a/B/deep.ini", "l2:a/out",
                                                          "l2:a/secret-link", "f2:a/z.dll", "f1:b.txt", "o1:pipe"}));

    WalkOptions files_only;
    files_only.include_directories = false;
    files_only.max_depth = 2;  // a/B is listed as a folder but not entered
    // Folder entries drop out and a/B/deep.ini, at depth 3, is beyond the limit, while every
    // depth-2 entry stays.
    EXPECT_EQ(walk_names(root, files_only),
              (std::vector<std::string>{"f1:C.txt", "l2:a/out", "l2:a/secret-link", "f2:a/z.dll", "f1:b.txt", "o1:pipe"}));

    std::uint64_t size = 0;
    int visits = 0;
    ASSERT_TRUE(walk(root, {}, [&](const WalkEntry& e) {
                    ++visits;
                    if (e.relative == "C.txt") size = e.size;
                    return e.relative != "a/B";  // stops the whole walk there
                }).ok());
    // C.txt holds the one byte "c".
    EXPECT_EQ(size, 1u);
    // Three calls: C.txt, a and a/B; the call that returned false counts, and nothing after it is
    // visited, yet the walk still reports success.
    EXPECT_EQ(visits, 3);

    // A root given as a link is walked; links below it are not.
    stdfs::create_directory_symlink(root / "a", base / "root-link");
    // Five entries below root/a: B, B/deep.ini, out, secret-link and z.dll; only the root link
    // itself is followed.
    EXPECT_EQ(walk_names(base / "root-link").size(), 5u);
    // Unlike a removal, walking a root that is not there is an error.
    EXPECT_FALSE(walk(base / "missing", {}, [](const WalkEntry&) { return true; }).ok());
}

TEST_F(FsLayer, WalkSkipsUnreadableFolders) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    put(root / "locked/x", "x");
    put(root / "open/y", "y");
    ::chmod((root / "locked").c_str(), 0);
    auto names = walk_names(root);
    ::chmod((root / "locked").c_str(), 0755);
    // The locked folder is still listed at depth 1, its contents are not, and the walk goes on to
    // open.
    EXPECT_EQ(names, (std::vector<std::string>{"d1:locked", "d1:open", "f2:open/y"}));
}

TEST_F(FsLayer, RemoveTreeRemovesLinksAsLinks) {
    put(root / "tree/a/b/c.txt", "c");
    put(root / "tree/top.txt", "t");
    stdfs::create_directory_symlink(outside, root / "tree/a/out");
    stdfs::create_symlink(outside / "secret.txt", root / "tree/a/b/secret");
    // Links inside the tree are unlinked, not descended, so nothing under outside is touched.
    ASSERT_TRUE(remove_tree(root / "tree").ok());
    EXPECT_FALSE(fs::exists(root / "tree"));
    outside_intact();

    // The path itself a link: only the link goes.
    stdfs::create_directory_symlink(outside, root / "as-link");
    ASSERT_TRUE(remove_tree(root / "as-link").ok());
    EXPECT_FALSE(fs::exists(root / "as-link"));
    outside_intact();

    // A path not there is success, and a plain file is removed like a tree of one.
    EXPECT_TRUE(remove_tree(root / "never-there").ok());
    put(root / "single", "s");
    EXPECT_TRUE(remove_tree(root / "single").ok());
    EXPECT_FALSE(fs::exists(root / "single"));
}

// What a workspace's removal empties first, its lock file kept for last.
TEST_F(FsLayer, RemoveContentsExceptKeepsOneEntryAndNeverFollowsLinks) {
    put(root / "ws/.lock", "");
    put(root / "ws/a/b/c.txt", "c");
    put(root / "ws/z.txt", "z");
    stdfs::create_directory_symlink(outside, root / "ws/out");
    std::vector<std::string> before_each;
    // The callback runs once before each top-level entry other than the kept one is removed.
    ASSERT_TRUE(remove_contents_except(root / "ws", ".lock", [&] { before_each.push_back("step"); }).ok());
    EXPECT_EQ(before_each.size(), 3u);  // a, out, z.txt: one call each
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(root / "ws")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".lock"});
    outside_intact();

    // The folder itself a link: refused, nothing behind it goes.
    stdfs::create_directory_symlink(outside, root / "linked");
    // A link where the folder should be is refused with ENOTDIR instead of being followed.
    EXPECT_EQ(remove_contents_except(root / "linked", ".lock").error().os_error(), ENOTDIR);
    outside_intact();
    // Only a real folder or file counts as own: a link to a folder does not, nor does a file for
    // the folder check.
    EXPECT_TRUE(is_own_directory(root / "ws"));
    EXPECT_FALSE(is_own_directory(root / "linked"));
    EXPECT_FALSE(is_own_directory(root / "ws/.lock"));
    EXPECT_TRUE(is_own_file(root / "ws/.lock"));
}

TEST_F(FsLayer, RemoveFileAndEmptyFolders) {
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    // Only the link goes; its target outside stays.
    ASSERT_TRUE(remove_file(root / "link").ok());
    EXPECT_FALSE(fs::exists(root / "link"));
    outside_intact();
    EXPECT_TRUE(remove_file(root / "missing").ok());
    stdfs::create_directory(root / "dir");
    EXPECT_FALSE(remove_file(root / "dir").ok());

    put(root / "full/x", "x");
    stdfs::create_directory_symlink(outside, root / "dir-link");
    // remove_empty_directory answers false both for a folder with contents and for a link to a
    // folder.
    EXPECT_FALSE(remove_empty_directory(root / "full"));
    EXPECT_FALSE(remove_empty_directory(root / "dir-link"));
    EXPECT_TRUE(remove_empty_directory(root / "dir"));
    EXPECT_FALSE(fs::exists(root / "dir"));
    EXPECT_TRUE(fs::exists(outside));
}

// The one-file copy and the placer an install copies with keep one contract.
TEST_F(FsLayer, CopyRefusesALinkSourceAndNeverWritesThroughTheDestination) {
    // Each pass starts from an empty root, so the final listing holds only that pass's entries.
    for (bool placer : {false, true}) {
        SCOPED_TRACE(placer ? "placer" : "copy_file");
        stdfs::remove_all(root);
        stdfs::create_directories(root);
        fs::FilePlacer p;
        // For the placer the first failure is reported: copy_file's own if it refused at once,
        // else finish's, since a taken copy can still fail later at its rename.
        auto copy = [&](const stdfs::path& from, const stdfs::path& to) {
            if (!placer) return fs::copy_file(from, to);
            auto copied = p.copy_file(from, to);
            auto placed = p.finish();
            return copied.ok() ? placed : copied;
        };
        put(root / "src.dll", "new bytes");
        ::chmod((root / "src.dll").c_str(), 06755);
        stdfs::create_symlink(outside / "secret.txt", root / "src-link");
        // A link as source is refused before any destination is made.
        EXPECT_FALSE(copy(root / "src-link", root / "copied").ok());
        EXPECT_FALSE(fs::exists(root / "copied"));
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
        // A fifo opened for reading would wait for a writer; it must be refused rather than read.
        EXPECT_FALSE(copy(root / "fifo", root / "copied").ok());  // refused, not hung
        EXPECT_FALSE(copy(root / "missing", root / "copied").ok());

        // A link at the destination is replaced by the file.
        stdfs::create_symlink(outside / "secret.txt", root / "dest.dll");
        ASSERT_TRUE(copy(root / "src.dll", root / "dest.dll").ok());
        EXPECT_EQ(entry_type(root / "dest.dll"), EntryType::File);
        EXPECT_EQ(get(root / "dest.dll"), "new bytes");
        outside_intact();

        // So is a file hard-linked to one outside.
        ASSERT_EQ(::link((outside / "secret.txt").c_str(), (root / "hard.dll").c_str()), 0);
        ASSERT_TRUE(copy(root / "src.dll", root / "hard.dll").ok());
        EXPECT_EQ(get(root / "hard.dll"), "new bytes");
        outside_intact();

        struct stat st {};
        ASSERT_EQ(::stat((root / "dest.dll").c_str(), &st), 0);
        // The source was 06755 and the copy is 0755: the set-user and set-group bits are dropped,
        // the rest kept.
        EXPECT_EQ(st.st_mode & 07777, 0755u);

        // A folder at the destination fails and leaves no temporary file.
        stdfs::create_directory(root / "dir");
        EXPECT_FALSE(copy(root / "src.dll", root / "dir").ok());
        // The failed copy to dir leaves no temporary, and the refused sources never made "copied".
        EXPECT_EQ(list_directory(root).value(),
                  (std::vector<std::string>{"dest.dll", "dir", "fifo", "hard.dll", "src-link", "src.dll"}));
    }
}

TEST_F(FsLayer, MoveRenamesAFile) {
    put(root / "a", "a");
    ASSERT_TRUE(move_file(root / "a", root / "b").ok());
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_EQ(get(root / "b"), "a");
    // The source is gone after the first move, so a second fails.
    EXPECT_FALSE(move_file(root / "a", root / "c").ok());
}

TEST_F(FsLayer, WholeFileReadAndWrite) {
    put(root / "file", "0123456789");
    EXPECT_EQ(read_file(root / "file").value(), "0123456789");
    // The second argument caps the size read: the 10-byte file fails at 9 and passes at 10.
    EXPECT_FALSE(read_file(root / "file", 9).ok());
    EXPECT_TRUE(read_file(root / "file", 10).ok());
    // A folder is no file to read.
    EXPECT_FALSE(read_file(root).ok());

    stdfs::create_symlink(outside / "secret.txt", root / "link");
    // Links are not followed by default; with follow_link set, the target's text is read.
    EXPECT_FALSE(read_file(root / "link").ok());
    EXPECT_EQ(read_file(root / "link", UINT64_MAX, /*follow_link=*/true).value(), "secret");

    ASSERT_TRUE(write_file(root / "new", "one").ok());
    // write_file truncates: "t" replaces all of "one".
    ASSERT_TRUE(write_file(root / "new", "t").ok());
    EXPECT_EQ(get(root / "new"), "t");
    // Unlike the atomic write, write_file refuses a link at the destination instead of replacing
    // or writing through it.
    EXPECT_FALSE(write_file(root / "link", "overwritten").ok());
    outside_intact();
    // A missing parent folder is not made.
    EXPECT_FALSE(write_file(root / "no/folder", "x").ok());
}

TEST_F(FsLayer, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(write_file_atomically(root / "state.json", "first").ok());
    ASSERT_TRUE(write_file_atomically(root / "state.json", "second").ok());
    EXPECT_EQ(get(root / "state.json"), "second");

    stdfs::create_symlink(outside / "secret.txt", root / "linked.json");
    // The link itself is replaced by a file; its target keeps its text.
    ASSERT_TRUE(write_file_atomically(root / "linked.json", "mine").ok());
    EXPECT_EQ(entry_type(root / "linked.json"), EntryType::File);
    outside_intact();

    // Static so the capture-less hook can reach it.
    static stdfs::path seen;
    set_before_rename_hook([](const stdfs::path& tmp) {
        seen = tmp;
        EXPECT_EQ(get(tmp), "third");
    });
    ASSERT_TRUE(write_file_atomically(root / "state.json", "third").ok());
    set_before_rename_hook(nullptr);
    // The temporary lies beside its target, in the same folder, and is gone once renamed.
    EXPECT_EQ(seen.parent_path(), root);
    EXPECT_FALSE(fs::exists(seen));

    // The rename fails (a folder stands there): the temporary file goes too.
    stdfs::create_directory(root / "dir");
    put(root / "dir/x", "x");
    EXPECT_FALSE(write_file_atomically(root / "dir", "x").ok());
    // With no folder to hold it, no temporary can be made and the write fails.
    EXPECT_FALSE(write_file_atomically(root / "missing/state.json", "x").ok());
    // Neither failed write leaves a temporary beside the files.
    EXPECT_EQ(list_directory(root).value(), (std::vector<std::string>{"dir", "linked.json", "state.json"}));
}

TEST_F(FsLayer, RenameReplacesInOneStepAndSyncedFilesAndFoldersSurvive) {
    // create_unique makes a new file from the given name prefix; its data is synced before close
    // and rename, so the target never shows a partial file.
    auto out = OutputFile::create_unique(root / ".new-");
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out->write("new").ok());
    ASSERT_TRUE(out->sync().ok());
    ASSERT_TRUE(out->close().ok());
    put(root / "target", "old");
    ASSERT_TRUE(rename_file(out->path(), root / "target").ok());
    EXPECT_EQ(get(root / "target"), "new");
    // The temporary's name is used up by the rename; only target remains.
    EXPECT_EQ(list_directory(root).value(), std::vector<std::string>{"target"});
    EXPECT_TRUE(sync_directory(root).ok());

    // A rename from a missing source fails with ENOENT and leaves the target as it was.
    auto missing = rename_file(root / "gone", root / "target");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_error(), ENOENT);
    EXPECT_EQ(get(root / "target"), "new");
    stdfs::create_directory(root / "folder");
    // A folder standing at the target refuses the rename with EISDIR.
    EXPECT_EQ(rename_file(root / "target", root / "folder").error().os_error(), EISDIR);
    EXPECT_EQ(sync_directory(root / "gone").error().os_error(), ENOENT);
}

// A folder its owner may enter but not read cannot be opened, yet the file
// system holding it is flushed all the same: through a folder above it on
// the same file system that opens, or through sync(2) where none does (one
// behind a shut folder). Only a path that is not there fails. Asked as
// another user, since root opens every folder.
TEST_F(FsLayer, AFileSystemIsSyncedThroughAFolderThatOpensWhenItsOwnDoesNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to sync as a user that modes apply to";
    put(root / "entered/deeper/unreadable", "x");
    put(root / "shut/file", "x");
    // Readable by its owner only, so the user below cannot open it.
    stdfs::permissions(root / "entered/deeper/unreadable", stdfs::perms::owner_read);
    // Enter-only for everyone: the user below may pass through these folders but not list them.
    for (const char* folder : {"entered/deeper", "entered"})
        stdfs::permissions(root / folder, stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec);
    stdfs::permissions(root / "shut", stdfs::perms::none);
    auto report = velkin::test_support::run_reporting_child(
        [&](int out) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                velkin::test_support::say(out, "cannot become nobody");
                ::_exit(1);
            }
            for (const char* name : {"entered/deeper", "entered/deeper/unreadable", "shut/file", "none"}) {
                auto synced = sync_file_system(root / name);
                velkin::test_support::say(out, std::string(name) + " " +
                                                   (synced ? "synced" : std::to_string(synced.error().os_error())));
            }
            ::_exit(0);
        },
        std::chrono::seconds(120));
    // Restored after the child ends so the tree can be listed and removed again.
    for (const char* folder : {"entered", "entered/deeper", "shut"})
        stdfs::permissions(root / folder, stdfs::perms::owner_all);
    ASSERT_FALSE(report.gave_up);
    // Every path that is there is flushed by one of the two means; only the missing one fails.
    EXPECT_EQ(report.text, "entered/deeper synced\nentered/deeper/unreadable synced\nshut/file synced\nnone " +
                               std::to_string(ENOENT) + "\n");
}

TEST_F(FsLayer, ALockFileIsTakenOnceUntilItsHolderCloses) {
    {
        auto first = FileLock::open(root / "app.lock");
        ASSERT_TRUE(first.ok());
        // The lock file is created with mode 0600.
        EXPECT_EQ(entry_info(root / "app.lock")->permissions, 0600u);
        // try_lock answers true when the lock was taken, false when another holder has it.
        ASSERT_TRUE(first->try_lock().value());
        // A second open description is refused at once, not made to wait.
        auto second = FileLock::open(root / "app.lock");
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->try_lock().value());
    }
    auto again = FileLock::open(root / "app.lock");
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->try_lock().value());

    stdfs::create_symlink(outside / "secret.txt", root / "link.lock");
    // The lock file is opened without following a link, so a link there gives ELOOP.
    EXPECT_EQ(FileLock::open(root / "link.lock").error().os_error(), ELOOP);
    outside_intact();
}

// A published file is whole and locked from the moment it has its name; a
// second open tells a live holder from a dead one.
TEST_F(FsLayer, PublishedLocksTellLiveHoldersFromDeadOnes) {
    const stdfs::path j = root / "run.journal";
    {
        // publish writes the text and holds the lock before the name appears.
        auto held = FileLock::publish(j, "one");
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(get(j), "one");
        // try_existing answers empty when a live holder keeps the lock, and also when the file is
        // not there at all.
        auto probe = FileLock::try_existing(j);
        ASSERT_TRUE(probe.ok());
        EXPECT_FALSE(probe->has_value());  // live
        EXPECT_EQ(list_directory(root).value(), std::vector<std::string>{"run.journal"});  // no temporary left
    }
    auto dead = FileLock::try_existing(j);
    ASSERT_TRUE(dead.ok());
    // With the holder closed the lock can be taken, so the answer holds a value: the holder is
    // dead.
    EXPECT_TRUE(dead->has_value());
    auto gone = FileLock::try_existing(root / "missing.journal");
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->has_value());
    EXPECT_TRUE(sync_file_system(root).ok());
    const auto here = file_system_id(root);
    ASSERT_TRUE(here);
    // root and outside share one file system, so their ids match; a missing path has no id.
    EXPECT_EQ(file_system_id(outside), here);
    EXPECT_FALSE(file_system_id(root / "missing"));
}

}  // namespace
}  // namespace velkin::platform::fs
