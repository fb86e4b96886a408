// The hostile cases of the file-system layer, held once: every module that
// walks, copies or deletes relies on these.

#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkin::platform::fs {
namespace {

using namespace std::string_literals;

class FsLayer : public ::testing::Test {
protected:
    FsLayer() {
        base = stdfs::path("/tmp") / ("velkin-fs-" + std::string(::testing::UnitTest::GetInstance()
                                                                      ->current_test_info()
                                                                      ->name()) +
                                      "-" + std::to_string(::getpid()));
        stdfs::remove_all(base);
        stdfs::create_directories(base / "root");
        stdfs::create_directories(base / "outside");
        root = base / "root";
        outside = base / "outside";
        put(outside / "secret.txt", "secret");
    }
    ~FsLayer() override {
        std::error_code ec;
        stdfs::remove_all(base, ec);
    }

    static void put(const stdfs::path& p, const std::string& text) {
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string get(const stdfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void outside_intact() {
        EXPECT_EQ(get(outside / "secret.txt"), "secret");
    }
    std::vector<std::string> walk_names(const stdfs::path& dir, WalkOptions options = {}) {
        std::vector<std::string> seen;
        auto walked = walk(dir, options, [&](const WalkEntry& e) {
            const char* kind = e.type == EntryType::File        ? "f"
                               : e.type == EntryType::Directory ? "d"
                               : e.type == EntryType::Link      ? "l"
                                                                : "o";
            seen.push_back(std::string(kind) + std::to_string(e.depth) + ":" + e.relative);
            return true;
        });
        EXPECT_TRUE(walked.ok());
        return seen;
    }

    stdfs::path base, root, outside;
};

TEST(FsPaths, JoinRefusesEveryWayOutAndNormalises) {
    const ContainedRoot root("/r");
    struct Case {
        std::string in;
        std::optional<std::string> out;  // normalised relative form, or refused
    };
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
    for (const auto& c : cases) {
        SCOPED_TRACE("input: " + c.in);
        EXPECT_EQ(normalize_relative(c.in), c.out);
        auto joined = root.join(c.in);
        ASSERT_EQ(joined.has_value(), c.out.has_value());
        if (joined) EXPECT_EQ(*joined, stdfs::path("/r") / *c.out);
    }
}

// The one splitter every caller's path policy stands on.
TEST(PathTexts, WindowsSplitAndContainment) {
    struct Case {
        std::string in;
        bool drive, rooted;
        std::vector<std::string_view> parts;
    };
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
    EXPECT_TRUE(is_strictly_inside("/r/a/../b", "/r/"));
    EXPECT_FALSE(is_strictly_inside("/r/a/..", "/r"));
    EXPECT_FALSE(is_strictly_inside("/rx/a", "/r"));
    EXPECT_TRUE(is_strictly_inside("/a", "/"));
    EXPECT_TRUE(is_strictly_inside("a/b", "a"));
    EXPECT_FALSE(is_strictly_inside("../b", ""));
}

TEST_F(FsLayer, HasLinkBetweenLooksAtTheFoldersOnly) {
    put(root / "real/sub/file.dll", "x");
    stdfs::create_directory_symlink(outside, root / "real/mid");
    stdfs::create_symlink(outside / "secret.txt", root / "real/sub/last.dll");
    FolderChecks checks(root);
    EXPECT_FALSE(checks.link_between(root / "real/sub/file.dll"));
    EXPECT_FALSE(checks.link_between(root / "real/sub/last.dll"));  // the item itself may be a link
    EXPECT_TRUE(checks.link_between(root / "real/mid/secret.txt"));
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

    EXPECT_EQ(contained.join_no_links("real/sub/file.dll"), root / "real/sub/file.dll");
    EXPECT_EQ(contained.join_no_links("real/new/deeper.dll"), root / "real/new/deeper.dll");
    for (const char* linked : {"top", "top/secret.txt", "real/mid/x", "real/sub/last.dll", "dangling", "dangling/x"}) {
        SCOPED_TRACE(linked);
        EXPECT_FALSE(contained.join_no_links(linked));
        EXPECT_TRUE(contained.join(linked));  // plain join only checks the text
    }
    EXPECT_FALSE(contained.join_no_links("../outside/secret.txt"));
    // A link as the last component only, when the caller removes it as a link.
    EXPECT_EQ(contained.join_no_links("real/sub/last.dll", true), root / "real/sub/last.dll");
    EXPECT_FALSE(contained.join_no_links("real/mid/x", true));
}

TEST_F(FsLayer, ContainedCreateNeverPassesThroughALink) {
    stdfs::create_directory_symlink(outside, root / "link");
    const ContainedRoot contained(root);
    auto made = contained.create_directories("a/b\\c");
    ASSERT_TRUE(made.ok()) << made.error().display();
    EXPECT_EQ(made.value(), root / "a/b/c");
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
    EXPECT_TRUE(contained.create_directories("a/b").ok());  // existing folders are fine

    EXPECT_FALSE(contained.create_directories("link/new").ok());
    EXPECT_FALSE(contained.create_directories("link").ok());
    EXPECT_FALSE(contained.create_directories("../outside/new").ok());
    put(root / "file", "x");
    EXPECT_FALSE(contained.create_directories("file/new").ok());
    EXPECT_EQ(list_directory(outside).value(), std::vector<std::string>{"secret.txt"});
}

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
    EXPECT_TRUE(fs::exists(root / "dangling"));
    EXPECT_FALSE(is_file(root / "file-link"));
    EXPECT_FALSE(fs::is_directory(root / "dir-link"));

    EXPECT_EQ(resolved_type(root / "file-link"), EntryType::File);
    EXPECT_EQ(resolved_type(root / "dir-link"), EntryType::Directory);
    EXPECT_EQ(resolved_type(root / "dangling"), EntryType::Missing);
}

TEST_F(FsLayer, PathsWithANulAnswerAsMissingAndTouchNothing) {
    put(root / "file", "abc");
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
    EXPECT_TRUE(remove_file(cut).ok());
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

TEST_F(FsLayer, WalkGoesInByteOrderAndNeverEntersLinks) {
    put(root / "b.txt", "bb");
    put(root / "a/z.dll", "z");
    put(root / "a/B/deep.ini", "d");
    put(root / "C.txt", "c");
    stdfs::create_directory_symlink(outside, root / "a/out");
    stdfs::create_symlink(outside / "secret.txt", root / "a/secret-link");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(walk_names(root), (std::vector<std::string>{"f1:C.txt", "d1:a", "d2:a/B", "f3:a/B/deep.ini", "l2:a/out",
                                                          "l2:a/secret-link", "f2:a/z.dll", "f1:b.txt", "o1:pipe"}));

    WalkOptions files_only;
    files_only.include_directories = false;
    files_only.max_depth = 2;  // a/B is listed as a folder but not entered
    EXPECT_EQ(walk_names(root, files_only),
              (std::vector<std::string>{"f1:C.txt", "l2:a/out", "l2:a/secret-link", "f2:a/z.dll", "f1:b.txt", "o1:pipe"}));

    std::uint64_t size = 0;
    int visits = 0;
    ASSERT_TRUE(walk(root, {}, [&](const WalkEntry& e) {
                    ++visits;
                    if (e.relative == "C.txt") size = e.size;
                    return e.relative != "a/B";  // stops the whole walk there
                }).ok());
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(visits, 3);

    // A root given as a link is walked; links below it are not.
    stdfs::create_directory_symlink(root / "a", base / "root-link");
    EXPECT_EQ(walk_names(base / "root-link").size(), 5u);
    EXPECT_FALSE(walk(base / "missing", {}, [](const WalkEntry&) { return true; }).ok());
}

TEST_F(FsLayer, WalkSkipsUnreadableFolders) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    put(root / "locked/x", "x");
    put(root / "open/y", "y");
    ::chmod((root / "locked").c_str(), 0);
    auto names = walk_names(root);
    ::chmod((root / "locked").c_str(), 0755);
    EXPECT_EQ(names, (std::vector<std::string>{"d1:locked", "d1:open", "f2:open/y"}));
}

TEST_F(FsLayer, RemoveTreeRemovesLinksAsLinks) {
    put(root / "tree/a/b/c.txt", "c");
    put(root / "tree/top.txt", "t");
    stdfs::create_directory_symlink(outside, root / "tree/a/out");
    stdfs::create_symlink(outside / "secret.txt", root / "tree/a/b/secret");
    ASSERT_TRUE(remove_tree(root / "tree").ok());
    EXPECT_FALSE(fs::exists(root / "tree"));
    outside_intact();

    // The path itself a link: only the link goes.
    stdfs::create_directory_symlink(outside, root / "as-link");
    ASSERT_TRUE(remove_tree(root / "as-link").ok());
    EXPECT_FALSE(fs::exists(root / "as-link"));
    outside_intact();

    EXPECT_TRUE(remove_tree(root / "never-there").ok());
    put(root / "single", "s");
    EXPECT_TRUE(remove_tree(root / "single").ok());
    EXPECT_FALSE(fs::exists(root / "single"));
}

TEST_F(FsLayer, RemoveFileAndEmptyFolders) {
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    ASSERT_TRUE(remove_file(root / "link").ok());
    EXPECT_FALSE(fs::exists(root / "link"));
    outside_intact();
    EXPECT_TRUE(remove_file(root / "missing").ok());
    stdfs::create_directory(root / "dir");
    EXPECT_FALSE(remove_file(root / "dir").ok());

    put(root / "full/x", "x");
    stdfs::create_directory_symlink(outside, root / "dir-link");
    EXPECT_FALSE(remove_empty_directory(root / "full"));
    EXPECT_FALSE(remove_empty_directory(root / "dir-link"));
    EXPECT_TRUE(remove_empty_directory(root / "dir"));
    EXPECT_FALSE(fs::exists(root / "dir"));
    EXPECT_TRUE(fs::exists(outside));
}

// The one-file copy and the placer an install copies with keep one contract.
TEST_F(FsLayer, CopyRefusesALinkSourceAndNeverWritesThroughTheDestination) {
    for (bool placer : {false, true}) {
        SCOPED_TRACE(placer ? "placer" : "copy_file");
        stdfs::remove_all(root);
        stdfs::create_directories(root);
        fs::FilePlacer p;
        auto copy = [&](const stdfs::path& from, const stdfs::path& to) {
            return placer ? p.copy_file(from, to) : fs::copy_file(from, to);
        };
        put(root / "src.dll", "new bytes");
        ::chmod((root / "src.dll").c_str(), 06755);
        stdfs::create_symlink(outside / "secret.txt", root / "src-link");
        EXPECT_FALSE(copy(root / "src-link", root / "copied").ok());
        EXPECT_FALSE(fs::exists(root / "copied"));
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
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
        EXPECT_EQ(st.st_mode & 07777, 0755u);

        // A folder at the destination fails and leaves no temporary file.
        stdfs::create_directory(root / "dir");
        EXPECT_FALSE(copy(root / "src.dll", root / "dir").ok());
        EXPECT_EQ(list_directory(root).value(),
                  (std::vector<std::string>{"dest.dll", "dir", "fifo", "hard.dll", "src-link", "src.dll"}));
    }
}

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

TEST_F(FsLayer, MoveRenamesAFile) {
    put(root / "a", "a");
    ASSERT_TRUE(move_file(root / "a", root / "b").ok());
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_EQ(get(root / "b"), "a");
    EXPECT_FALSE(move_file(root / "a", root / "c").ok());
}

TEST_F(FsLayer, WholeFileReadAndWrite) {
    put(root / "file", "0123456789");
    EXPECT_EQ(read_file(root / "file").value(), "0123456789");
    EXPECT_FALSE(read_file(root / "file", 9).ok());
    EXPECT_TRUE(read_file(root / "file", 10).ok());
    EXPECT_FALSE(read_file(root).ok());

    stdfs::create_symlink(outside / "secret.txt", root / "link");
    EXPECT_FALSE(read_file(root / "link").ok());
    EXPECT_EQ(read_file(root / "link", UINT64_MAX, /*follow_link=*/true).value(), "secret");

    ASSERT_TRUE(write_file(root / "new", "one").ok());
    ASSERT_TRUE(write_file(root / "new", "t").ok());
    EXPECT_EQ(get(root / "new"), "t");
    EXPECT_FALSE(write_file(root / "link", "overwritten").ok());
    outside_intact();
    EXPECT_FALSE(write_file(root / "no/folder", "x").ok());
}

TEST_F(FsLayer, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(write_file_atomically(root / "state.json", "first").ok());
    ASSERT_TRUE(write_file_atomically(root / "state.json", "second").ok());
    EXPECT_EQ(get(root / "state.json"), "second");

    stdfs::create_symlink(outside / "secret.txt", root / "linked.json");
    ASSERT_TRUE(write_file_atomically(root / "linked.json", "mine").ok());
    EXPECT_EQ(entry_type(root / "linked.json"), EntryType::File);
    outside_intact();

    static stdfs::path seen;
    set_before_rename_hook([](const stdfs::path& tmp) {
        seen = tmp;
        EXPECT_EQ(get(tmp), "third");
    });
    ASSERT_TRUE(write_file_atomically(root / "state.json", "third").ok());
    set_before_rename_hook(nullptr);
    EXPECT_EQ(seen.parent_path(), root);
    EXPECT_FALSE(fs::exists(seen));

    // The rename fails (a folder stands there): the temporary file goes too.
    stdfs::create_directory(root / "dir");
    put(root / "dir/x", "x");
    EXPECT_FALSE(write_file_atomically(root / "dir", "x").ok());
    EXPECT_FALSE(write_file_atomically(root / "missing/state.json", "x").ok());
    EXPECT_EQ(list_directory(root).value(), (std::vector<std::string>{"dir", "linked.json", "state.json"}));
}

std::string errno_text(int err) { return AppError::io_errno(err).detail(); }

TEST_F(FsLayer, OutputFilesNeverWriteThroughALinkAndExclusiveRefusesWhatIsThere) {
    using Create = OutputFile::Create;
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    stdfs::create_symlink(outside / "none.txt", root / "dangling");
    put(root / "taken", "old");
    for (Create how : {Create::Truncate, Create::Exclusive}) {
        auto through = OutputFile::create(root / "link", how, 0644);
        ASSERT_FALSE(through.ok());
        EXPECT_EQ(through.error().detail(), errno_text(how == Create::Truncate ? ELOOP : EEXIST));
        EXPECT_FALSE(OutputFile::create(root / "dangling", how, 0644).ok());
    }
    EXPECT_FALSE(fs::exists(outside / "none.txt"));
    outside_intact();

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
    put(root / "src", std::string(200000, 'x') + "end");
    auto in = InputFile::open(root / "src");
    ASSERT_TRUE(in.ok());
    auto out = OutputFile::create(root / "dst", OutputFile::Create::Exclusive, 0600);
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.value().copy_from(in.value()).ok());
    ASSERT_TRUE(out.value().set_mode(04750).ok());
    ASSERT_TRUE(out.value().set_times(std::nullopt, {1000000000, 5}).ok());
    ASSERT_TRUE(out.value().close().ok());
    EXPECT_EQ(get(root / "dst"), get(root / "src"));
    auto info = entry_info(root / "dst");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->permissions, 04750u);
    EXPECT_EQ(info->modified.seconds, 1000000000);
    EXPECT_EQ(info->modified.nanoseconds, 5);

    // Two unique files never share a name; a discarded one leaves nothing.
    auto a = OutputFile::create_unique(root / ".part-");
    auto b = OutputFile::create_unique(root / ".part-");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value().path(), b.value().path());
    EXPECT_EQ(entry_info(a.value().path())->permissions, 0600u);
    a.value().discard();
    b.value().discard();
    EXPECT_EQ(list_directory(root).value(), (std::vector<std::string>{"dst", "src"}));
}

TEST_F(FsLayer, InputFilesRefuseALinkUnlessAskedAndReadAtAnyOffset) {
    stdfs::create_symlink(outside / "secret.txt", root / "link");
    auto refused = InputFile::open(root / "link");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().detail(), errno_text(ELOOP));

    auto in = InputFile::open(root / "link", /*follow_link=*/true);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in.value().info().value().size, 6u);
    char buf[8] = {};
    EXPECT_TRUE(in.value().read_at(buf, 3, 3));
    EXPECT_EQ(std::string(buf, 3), "ret");
    EXPECT_FALSE(in.value().read_at(buf, 4, 3));  // the end comes first
    auto copy = in.value().duplicate();
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy.value().read(buf, sizeof buf).value(), 6u);
    EXPECT_EQ(in.value().read(buf, sizeof buf).value(), 0u);  // one shared position
}

TEST_F(FsLayer, MakeDirectoryRefusesALinkOrAFileInItsPlace) {
    stdfs::create_symlink(outside, root / "dir-link");
    put(root / "file", "f");
    struct Case {
        const char* name;
        bool existing_ok;
        int err;  // 0: made or accepted
    } cases[] = {
        {"new", false, 0},       {"new", false, EEXIST},   {"new", true, 0},
        {"dir-link", true, ELOOP}, {"dir-link", false, EEXIST}, {"file", true, ENOTDIR},
        {"missing/child", true, ENOENT},
    };
    for (const auto& c : cases) {
        auto made = make_directory(root / c.name, c.existing_ok);
        EXPECT_EQ(made.ok(), c.err == 0) << c.name;
        if (!made.ok()) {
            EXPECT_EQ(made.error().detail(), errno_text(c.err)) << c.name;
        }
    }
    EXPECT_EQ(entry_type(root / "new"), EntryType::Directory);
    EXPECT_EQ(list_directory(outside).value(), std::vector<std::string>{"secret.txt"});

    auto temp = make_unique_directory(root / "work-");
    ASSERT_TRUE(temp.ok());
    EXPECT_EQ(entry_info(temp.value())->type, EntryType::Directory);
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
    ASSERT_TRUE(copy_link(root / "link", root / "copy").ok());
    EXPECT_EQ(stdfs::read_symlink(root / "copy"), outside / "secret.txt");
    stdfs::create_directory(root / "folder");
    EXPECT_FALSE(copy_link(root / "link", root / "folder").ok());
    EXPECT_EQ(entry_type(root / "folder"), EntryType::Directory);

    // A hard link of a link is a second link, not a second name of the target.
    ASSERT_TRUE(hard_link(root / "link", root / "hard").ok());
    EXPECT_EQ(entry_type(root / "hard"), EntryType::Link);
    EXPECT_FALSE(hard_link(root / "link", root / "hard").ok());
    outside_intact();
}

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
    EXPECT_EQ(AppError::io("no number").os_error(), 0);
}

TEST_F(FsLayer, RenameReplacesInOneStepAndSyncedFilesAndFoldersSurvive) {
    auto out = OutputFile::create_unique(root / ".new-");
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out->write("new").ok());
    ASSERT_TRUE(out->sync().ok());
    ASSERT_TRUE(out->close().ok());
    put(root / "target", "old");
    ASSERT_TRUE(rename_file(out->path(), root / "target").ok());
    EXPECT_EQ(get(root / "target"), "new");
    EXPECT_EQ(list_directory(root).value(), std::vector<std::string>{"target"});
    EXPECT_TRUE(sync_directory(root).ok());

    auto missing = rename_file(root / "gone", root / "target");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_error(), ENOENT);
    EXPECT_EQ(get(root / "target"), "new");
    stdfs::create_directory(root / "folder");
    EXPECT_EQ(rename_file(root / "target", root / "folder").error().os_error(), EISDIR);
    EXPECT_EQ(sync_directory(root / "gone").error().os_error(), ENOENT);
}

TEST_F(FsLayer, FolderHandlesFollowALinkOnlyWhenAsked) {
    put(root / "file", "f");
    stdfs::create_symlink(outside, root / "dir-link");
    auto dir = DirectoryHandle::open(root);
    ASSERT_TRUE(dir.ok());
    struct stat st {};
    EXPECT_EQ(::fstatat(dir->descriptor(), "file", &st, AT_SYMLINK_NOFOLLOW), 0);

    EXPECT_EQ(DirectoryHandle::open(root / "dir-link").error().os_error(), ENOTDIR);
    auto followed = DirectoryHandle::open(root / "dir-link", /*follow_link=*/true);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(::fstatat(followed->descriptor(), "secret.txt", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(DirectoryHandle::open(root / "file", true).error().os_error(), ENOTDIR);
    EXPECT_EQ(DirectoryHandle::open(root / "missing", true).error().os_error(), ENOENT);
}

TEST_F(FsLayer, ALockFileIsTakenOnceUntilItsHolderCloses) {
    {
        auto first = FileLock::open(root / "app.lock");
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(entry_info(root / "app.lock")->permissions, 0600u);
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
    EXPECT_EQ(FileLock::open(root / "link.lock").error().os_error(), ELOOP);
    outside_intact();
}

}  // namespace
}  // namespace velkin::platform::fs

namespace velkin::platform::fs {
namespace {

// A published file is whole and locked from the moment it has its name; a
// second open tells a live holder from a dead one.
TEST_F(FsLayer, PublishedLocksTellLiveHoldersFromDeadOnes) {
    const stdfs::path j = root / "run.journal";
    {
        auto held = FileLock::publish(j, "one");
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(get(j), "one");
        auto probe = FileLock::try_existing(j);
        ASSERT_TRUE(probe.ok());
        EXPECT_FALSE(probe->has_value());  // live
        EXPECT_EQ(list_directory(root).value(), std::vector<std::string>{"run.journal"});  // no temporary left
    }
    auto dead = FileLock::try_existing(j);
    ASSERT_TRUE(dead.ok());
    EXPECT_TRUE(dead->has_value());
    auto gone = FileLock::try_existing(root / "missing.journal");
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->has_value());
    EXPECT_TRUE(sync_file_system(root).ok());
    EXPECT_TRUE(same_file_system(root, outside));
    EXPECT_FALSE(same_file_system(root, root / "missing"));
}

}  // namespace
}  // namespace velkin::platform::fs
