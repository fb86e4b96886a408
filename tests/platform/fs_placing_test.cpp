// Many files at once: the placer an install copies with, and presence checks.

#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/child_report.hpp"
#include "platform/fs_fixture.hpp"

namespace velkin::platform::fs {
namespace {

using namespace std::string_literals;
using test_support::FsLayer;

// In a reporting child: runs on as nobody, whom modes apply to (root reads
// and enters everything); a child that cannot says so and ends.
void become_nobody(int out) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
        velkin::test_support::say(out, "cannot become nobody");
        ::_exit(1);
    }
}

TEST_F(FsLayer, PlacedFilesGetTheirModeWhateverTheUmask) {
    put(root / "src.dll", "bytes");
    ::chmod((root / "src.dll").c_str(), 0444);
    const mode_t before = ::umask(077);
    {
        fs::FilePlacer p;
        EXPECT_FALSE(p.copy_file(root / "src.dll", root / "a" / "placed.dll", 0200).ok());  // no folder yet
        EXPECT_EQ(p.failed_target(), root / "a" / "placed.dll");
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
    EXPECT_EQ(p.failed_target(), root / "dir");  // the copy the failure is about, not the last handed over
    EXPECT_EQ(get(root / "first.dll"), "bytes");
    EXPECT_EQ(get(root / "dir" / "kept"), "kept");
    // No copy after the failed one, and no temporary file, is left.
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "first.dll", "src.dll"}));
}

// A name may take 255 bytes: its temporary beside it is cut to fit, and is
// still known as that name's by the pid it carries.
TEST_F(FsLayer, FilesWithNamesNearTheLimitArePlacedThroughTemporariesThatFit) {
    const std::string e_acute = "\xC3\xA9";
    std::string split_char(200, 'n');  // a two-byte character across the cut
    while (split_char.size() < 250) split_char += e_acute;
    for (const std::string& name : {std::string("short.dll"), std::string(200, 'a'), std::string(250, 'b'),
                                    std::string(255, 'c'), split_char}) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        for (std::uint64_t n : {std::uint64_t{0}, UINT64_MAX}) {
            const std::string temp = fs::temporary_name(name, 4194304, n);
            EXPECT_LE(temp.size(), 255u);
            EXPECT_TRUE(temp.starts_with("." + name.substr(0, 8)));
            EXPECT_EQ(fs::temporary_pid(temp, name), 4194304);
            EXPECT_EQ(fs::temporary_pid(temp, "other.dll"), std::nullopt);
        }
        put(root / "src.dll", "new");
        put(root / "over" / name, "old");
        for (const char* dir : {"new", "copied", "written"}) stdfs::create_directory(root / dir);
        {
            fs::FilePlacer p;
            ASSERT_TRUE(p.copy_file(root / "src.dll", root / "new" / name).ok());
            ASSERT_TRUE(p.copy_file(root / "src.dll", root / "over" / name).ok());
            ASSERT_TRUE(p.finish().ok());
        }
        ASSERT_TRUE(fs::copy_file(root / "src.dll", root / "copied" / name).ok());
        ASSERT_TRUE(fs::write_file_atomically(root / "written" / name, "new").ok());
        for (const char* dir : {"new", "over", "copied", "written"}) {
            SCOPED_TRACE(dir);
            EXPECT_EQ(get(root / dir / name), "new");
            EXPECT_EQ(list_directory(root / dir).value(), std::vector<std::string>{name});  // no temporary left
            stdfs::remove_all(root / dir);
        }
    }
}

// More copies than the placer's queue holds (it waits for room) all reach
// their place, in the order they came: a later copy to a target wins. In a
// child, so a placer that never moves fails the test instead of hanging it.
TEST_F(FsLayer, MoreCopiesThanThePlacerQueuesAreAllPlacedInOrder) {
    constexpr int kFiles = 600, kAgain = 40;
    put(root / "first.dll", "first");
    put(root / "again.dll", "again");
    stdfs::create_directory(root / "out");
    auto report = velkin::test_support::run_reporting_child(
        [&](int out) {
            fs::FilePlacer p;
            int copied = 0;
            for (int i = 0; i < kFiles; ++i)
                copied += p.copy_file(root / "first.dll", root / "out" / (std::to_string(i) + ".dll")).ok();
            for (int i = 0; i < kAgain; ++i)
                copied += p.copy_file(root / "again.dll", root / "out" / (std::to_string(i) + ".dll")).ok();
            velkin::test_support::say(out, "copied=" + std::to_string(copied));
            velkin::test_support::say(out, "placed=" + std::to_string(p.finish().ok()));
            ::_exit(0);
        },
        std::chrono::seconds(60));
    ASSERT_FALSE(report.gave_up) << "the placer stopped moving";
    EXPECT_EQ(report.text, "copied=" + std::to_string(kFiles + kAgain) + "\nplaced=1\n");
    const auto names = list_directory(root / "out").value();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles));  // no temporary left
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(get(root / "out" / (std::to_string(i) + ".dll")), i < kAgain ? "again" : "first") << i;
}

// A lookup's answer as text: the type's number, or "error" and its errno.
std::string shown(const Result<EntryType>& t) {
    return t ? std::to_string(static_cast<int>(t.value())) : "error " + std::to_string(t.error().os_error());
}

// A copy's data is written, and its blocks marked so, before its rename
// shows it: a power cut just after never leaves zeros where a file was.
// Seen afterwards in each file's extents, which stay delayed (not yet
// written out) or unwritten (the write not yet ended) until then.
TEST_F(FsLayer, APlacedCopyIsWrittenBeforeItIsShown) {
    put(root / "src.dll", std::string(2 << 20, 'v'));
    std::vector<stdfs::path> placed;
    for (int i = 0; i < 16; ++i) {
        placed.push_back(root / ("placed-" + std::to_string(i) + ".dll"));
        if (i % 2) put(placed.back(), "old");
    }
    fs::FilePlacer p;
    for (const auto& to : placed) ASSERT_TRUE(p.copy_file(root / "src.dll", to).ok());
    ASSERT_TRUE(p.finish().ok());
    for (const auto& to : placed) {
        SCOPED_TRACE(to.filename().string());
        const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<char> buf(sizeof(fiemap) + 16 * sizeof(fiemap_extent));
        auto* map = reinterpret_cast<fiemap*>(buf.data());
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_extent_count = 16;
        const int asked = ::ioctl(fd, FS_IOC_FIEMAP, map);
        const int err = errno;
        ::close(fd);
        if (asked != 0 && err == EOPNOTSUPP) GTEST_SKIP() << "the file system does not map extents";
        ASSERT_EQ(asked, 0) << std::strerror(err);
        EXPECT_GT(map->fm_mapped_extents, 0u);
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
            EXPECT_EQ(map->fm_extents[i].fe_flags & (FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNWRITTEN), 0u);
    }
}

// The placer reads its copy back to start the write-out; one its owner may
// not read is placed all the same, beside a file and over one. Placed as
// another user, since root reads every file.
TEST_F(FsLayer, ACopyItsOwnerMayNotReadIsPlacedAllTheSame) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to place as a user that modes apply to";
    put(root / "src.dll", "bytes");
    ::chmod((root / "src.dll").c_str(), 0004);  // read by the user below as anyone else
    put(root / "out" / "old.dll", "old");
    ASSERT_EQ(::chown((root / "out").c_str(), 65534, 65534), 0);
    auto report = velkin::test_support::run_reporting_child(
        [&](int out) {
            become_nobody(out);
            fs::FilePlacer p;
            for (const char* name : {"new.dll", "old.dll"}) {
                auto copied = p.copy_file(root / "src.dll", root / "out" / name, 0200);
                velkin::test_support::say(out, std::string(name) + " copied=" + std::to_string(copied.ok()));
            }
            velkin::test_support::say(out, "placed=" + std::to_string(p.finish().ok()));
            ::_exit(0);
        },
        std::chrono::seconds(60));
    ASSERT_FALSE(report.gave_up);
    EXPECT_EQ(report.text, "new.dll copied=1\nold.dll copied=1\nplaced=1\n");
    for (const char* name : {"new.dll", "old.dll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get(root / "out" / name), "bytes");
        struct stat st {};
        ASSERT_EQ(::stat((root / "out" / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0204u);
    }
    EXPECT_EQ(list_directory(root / "out").value(), (std::vector<std::string>{"new.dll", "old.dll"}));
}

TEST_F(FsLayer, PresenceChecksListEachFolderOnceAndAnswerAsAStatWould) {
    put(root / "file", "x");
    stdfs::create_directory(root / "dir");
    stdfs::create_symlink(root / "file", root / "good-link");
    stdfs::create_symlink(root / "gone", root / "dangling");
    stdfs::create_symlink(root / "loop", root / "loop");
    fs::PresenceCheck check;
    const Result<EntryType> missing = EntryType::Missing, link = EntryType::Link;
    struct Case {
        const char* name;
        Result<EntryType> type, resolved;
    };
    for (const auto& c : std::vector<Case>{{"file", EntryType::File, EntryType::File},
                                           {"dir", EntryType::Directory, EntryType::Directory},
                                           {"good-link", link, EntryType::File},
                                           {"dangling", link, missing},  // a link is there, leading nowhere
                                           // A link that leads round and round is no missing file.
                                           {"loop", link, AppError::io_errno(ELOOP)},
                                           {"missing", missing, missing},
                                           {"no-folder/file", missing, missing},
                                           {"file/below-a-file", missing, missing}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(check.type(root / c.name)), shown(c.type));
        EXPECT_EQ(shown(check.resolved(root / c.name)), shown(c.resolved));
        EXPECT_EQ(shown(look_up_resolved(root / c.name)), shown(c.resolved));
    }
}

// Only a path that is not there is missing. One behind a folder that may not
// be entered may well be there: it is Unknown, counts as there for a name
// that must be free, and a presence check's type names the error, links
// followed or not. Asked as another user, since root enters every folder.
TEST_F(FsLayer, ALookupThatFailsIsNeverMissing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to ask as a user that modes apply to";
    put(root / "shut/in", "x");
    put(root / "listed/in", "x");
    put(root / "file", "x");
    stdfs::permissions(root / "shut", stdfs::perms::none);
    stdfs::permissions(root / "listed", stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
    auto report = velkin::test_support::run_reporting_child(
        [&](int out) {
            become_nobody(out);
            fs::PresenceCheck check;
            for (const char* name : {"shut/in", "shut/none", "listed/in", "listed/none", "none", "file/under"}) {
                const stdfs::path p = root / name;
                velkin::test_support::say(
                    out, std::string(name) + " type=" + std::to_string(static_cast<int>(entry_type(p))) +
                             " look_up=" + shown(look_up(p)) + " exists=" + std::to_string(fs::exists(p)) +
                             " present=" + shown(check.type(p)) + " resolved=" + shown(check.resolved(p)) +
                             " follows=" + std::to_string(static_cast<int>(resolved_type(p))));
            }
            ::_exit(0);
        },
        std::chrono::seconds(60));
    stdfs::permissions(root / "shut", stdfs::perms::owner_all);
    stdfs::permissions(root / "listed", stdfs::perms::owner_all);
    ASSERT_FALSE(report.gave_up);
    const int unknown = static_cast<int>(EntryType::Unknown), file = static_cast<int>(EntryType::File);
    const std::string eacces = "error " + std::to_string(EACCES);
    const auto u = std::to_string(unknown), f = std::to_string(file);
    EXPECT_EQ(report.text,
              "shut/in type=" + u + " look_up=" + eacces + " exists=1 present=" + eacces +
                  " resolved=" + eacces + " follows=" + u + "\n"
                  "shut/none type=" + u + " look_up=" + eacces + " exists=1 present=" + eacces +
                  " resolved=" + eacces + " follows=" + u + "\n"
                  // Listed, not entered: the listing tells what is there.
                  "listed/in type=" + u + " look_up=" + eacces + " exists=1 present=" + f +
                  " resolved=" + f + " follows=" + u + "\n"
                  "listed/none type=" + u + " look_up=" + eacces +
                  " exists=1 present=0 resolved=0 follows=" + u + "\n"
                  "none type=0 look_up=0 exists=0 present=0 resolved=0 follows=0\n"
                  "file/under type=0 look_up=0 exists=0 present=0 resolved=0 follows=0\n");
}

}  // namespace
}  // namespace velkin::platform::fs
