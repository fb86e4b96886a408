// What an uninstall removes and prunes, and the reply and history entry it
// leaves.

#include "installs/apply/uninstall.hpp"

#include "installs/uninstall_fixture.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::touch;
using test_support::tracked_record;
using test_support::Uninstall;

// Tracks two files under mod, so pruning removes 64bit, bin, data and mod (four folders) and stops
// at the install location, leaving other.dll beside it.
TEST_F(Uninstall, ModuleFolderGoesUpToTheInstallLocation) {
    touch(loc() / "mod/bin/64bit/m.dll");
    touch(loc() / "mod/data/locale.ini");
    touch(loc() / "other.dll");
    // The backup named in the record is deleted with the install; its root path still goes into
    // the history entry, as checked below.
    const fs::path backup = data_folder() / "install-backups/p/20240101-000000";
    touch(backup / "mod/bin/64bit/m.dll");
    auto rec = tracked_record("p", loc(), {"mod/bin/64bit/m.dll", "mod/data/locale.ini"});
    rec.backup = model::InstallBackupRecord{backup.string(), {"mod/bin/64bit/m.dll"}, {}};
    store(rec);

    auto reply = ok("p");
    // The counts come from the example above: 2 tracked files, plus the 4 folders they left empty.
    EXPECT_EQ(reply.dump(), R"({"message":"Removed 2 tracked files and cleaned up 4 folders.","removedDirectories":4,"removedFiles":2,"success":true})");
    EXPECT_FALSE(fs::exists(loc() / "mod"));
    EXPECT_TRUE(fs::exists(loc() / "other.dll"));
    EXPECT_FALSE(fs::exists(backup));
    auto s = load_state();
    EXPECT_FALSE(s.installedPlugins.count("p"));
    ASSERT_EQ(s.installHistory.size(), 1u);
    const auto& h = s.installHistory.back();
    EXPECT_EQ(h.action, model::InstallHistoryAction::Uninstall);
    EXPECT_EQ(h.message, "Removed 2 tracked file(s) from the OBS install.");
    EXPECT_EQ(h.fileCount, 2u);
    EXPECT_EQ(h.backupRoot, backup.string());
    EXPECT_EQ(h.version, "1.0.0");
    // The history timestamp carries a UTC offset, so it always ends in +00:00.
    EXPECT_EQ(h.timestamp.substr(h.timestamp.size() - 6), "+00:00");
    EXPECT_NE(err.find("[uninstall] requested plugin=p install_location=" + loc().string() +
                       " managed=true source_type=Archive tracked_files=2\n"),
              std::string::npos);
    EXPECT_NE(err.find("[uninstall] plugin=p deleting target_path=" + (loc() / "mod/bin/64bit/m.dll").string()),
              std::string::npos);
    EXPECT_NE(err.find("[uninstall] plugin=p removed_files=2 removed_directories=4 remaining_tracked_files=0"),
              std::string::npos);
}

// Traced: a goes once both 1 and 3 are gone, and b once 2 is gone, giving 2 folders. c keeps its
// own file "keep", so c stays, and mod, which still holds c, stays too.
TEST_F(Uninstall, FoldersEmptiedOutOfOrderAreStillPruned) {
    // A folder's files need not be listed together; each folder goes once
    // its last file has gone, and a folder with a file of its own stays.
    for (const char* f : {"mod/a/1", "mod/b/2", "mod/a/3", "mod/c/4", "mod/c/keep"}) touch(loc() / f);
    store(tracked_record("p", loc(), {"mod/a/1", "mod/b/2", "mod/a/3", "mod/c/4"}));
    auto reply = ok("p");
    EXPECT_EQ(reply["removedFiles"], 4);
    EXPECT_EQ(reply["removedDirectories"], 2);
    EXPECT_FALSE(fs::exists(loc() / "mod/a"));
    EXPECT_FALSE(fs::exists(loc() / "mod/b"));
    EXPECT_TRUE(fs::exists(loc() / "mod/c/keep"));
}

// Only plain files are created here; "mod/tree" is tracked as a folder entry of its own.
TEST_F(Uninstall, PathsRemovedEarlierInTheRunAreMissingNotFailures) {
    // A folder listed between files inside it, and a file listed twice.
    touch(loc() / "mod/tree/a.dll");
    touch(loc() / "mod/tree/b.dll");
    touch(loc() / "mod/twice.dll");
    store(tracked_record("p", loc(), {"mod/tree/a.dll", "mod/tree", "mod/tree/b.dll", "mod/twice.dll", "mod/twice.dll"}));
    auto reply = ok("p");
    // The 3 removed entries are a.dll, the folder tree (taking b.dll with it), and the first
    // twice.dll. The one pruned folder is mod; b.dll and the second twice.dll are logged as
    // missing.
    EXPECT_EQ(reply["removedFiles"], 3);
    EXPECT_EQ(reply["removedDirectories"], 1);
    EXPECT_FALSE(fs::exists(loc() / "mod"));
    EXPECT_NE(err.find("[uninstall] plugin=p tracked_path_missing relative_path=mod/tree/b.dll"), std::string::npos);
    EXPECT_NE(err.find("[uninstall] plugin=p tracked_path_missing relative_path=mod/twice.dll"), std::string::npos);
}

// Three records share one install location and are uninstalled in turn, so each must remove only
// its own entries.
TEST_F(Uninstall, MessagesForOneFileAFolderAndNothing) {
    touch(loc() / "keep/a.dll");
    touch(loc() / "keep/b.dll");
    touch(loc() / "tree/x/y.txt");
    store(tracked_record("one", loc(), {"keep/a.dll"}));
    store(tracked_record("dir", loc(), {"tree"}));
    store(tracked_record("gone", loc(), {"nothing/here.dll"}));

    // With one file the message uses the singular "file". keep still holds b.dll, so no folder is
    // cleaned up.
    EXPECT_EQ(ok("one")["message"], "Removed 1 tracked file and cleaned up 0 folders.");
    EXPECT_TRUE(fs::exists(loc() / "keep/b.dll"));
    // A tracked folder is removed whole and counts as one removed file. No folder is pruned above
    // it, because its parent is the install location.
    auto dir = ok("dir");
    EXPECT_EQ(dir["removedFiles"], 1);
    EXPECT_EQ(dir["removedDirectories"], 0);
    EXPECT_FALSE(fs::exists(loc() / "tree"));
    // With no tracked entry present, the record still goes, and both the reply and the history
    // entry use the already-missing wording with fileCount 0.
    EXPECT_EQ(ok("gone")["message"],
              "The tracked install record was removed. No files were deleted because they were already missing.");
    EXPECT_NE(err.find("[uninstall] plugin=gone tracked_path_missing relative_path=nothing/here.dll"),
              std::string::npos);
    auto s = load_state();
    EXPECT_TRUE(s.installedPlugins.empty());
    EXPECT_EQ(s.installHistory.back().message,
              "Tracked install record removed after uninstall; files were already missing.");
    EXPECT_EQ(s.installHistory.back().fileCount, 0u);
}

// The record's location is scripts/clock, but its entry "clock/clock.lua" resolves against
// scripts. Pruning then removes clock and stops at scripts.
TEST_F(Uninstall, ScriptFoundBesideItsFolderPrunesUpToTheParent) {
    const fs::path scripts = env.root / "obs/scripts";
    touch(scripts / "clock/clock.lua");
    auto rec = tracked_record("clock", scripts / "clock", {"clock/clock.lua"});
    rec.sourceType = model::InstalledPluginSourceType::Script;
    store(rec);
    EXPECT_EQ(ok("clock")["removedDirectories"], 1);
    EXPECT_FALSE(fs::exists(scripts / "clock"));
    EXPECT_TRUE(fs::exists(scripts));
}

// The state starts with 200 entries, old0 to old199. Appending the uninstall makes 201, and the
// oldest is dropped.
TEST_F(Uninstall, HistoryKeepsTheNewest200) {
    auto s = load_state();
    for (int i = 0; i < 200; ++i) {
        model::InstallHistoryEntry e;
        e.pluginId = "old" + std::to_string(i);
        s.installHistory.push_back(e);
    }
    // The tracked file "a" is never created, so the run succeeds as an already-missing uninstall.
    s.installedPlugins["p"] = tracked_record("p", loc(), {"a"});
    save_state(s);
    ok("p");
    s = load_state();
    ASSERT_EQ(s.installHistory.size(), 200u);
    // old0, the oldest, was dropped, so old1 is now first.
    EXPECT_EQ(s.installHistory.front().pluginId, "old1");
    EXPECT_EQ(s.installHistory.back().pluginId, "p");
}

// A run cut short after removing files but before their folders: the
// entries are missing now, and the folders they left empty still go. Only a
// plain relative entry counts, and nothing is reached through a link.
TEST_F(Uninstall, MissingEntriesPruneTheFoldersTheyLeftEmpty) {
    // The symlink target sits outside the install folder. Every case checks that its sub folder
    // survives.
    const fs::path outside = env.root / "outside";
    struct Case {
        const char* name;
        std::vector<std::string> dirs, files;  // made below the install folder
        std::vector<std::string> tracked;
        std::uint64_t removed_files, removed_dirs;
        std::vector<std::string> kept;  // still there afterwards
    };
    // Each case lists tracked entries that do not exist. In "one removed, one missing", m.dll is
    // real and is deleted. In both of the first two cases, 64bit, bin, data and mod are pruned: 4
    // folders.
    const std::vector<Case> cases = {
        {"all missing", {"mod/bin/64bit", "mod/data"}, {}, {"mod/bin/64bit/m.dll", "mod/data/locale.ini"}, 0, 4, {}},
        {"one removed, one missing", {"mod/data"}, {"mod/bin/64bit/m.dll"},
         {"mod/bin/64bit/m.dll", "mod/data/locale.ini"}, 1, 4, {}},
        {"folder with other files stays", {"mod/bin"}, {"mod/keep.txt"}, {"mod/bin/m.dll"}, 0, 1, {"mod/keep.txt"}},
        {"refused forms", {"abs", "up", "drive"}, {},
         {(env.root / "obs/plugins/abs/x").string(), "../plugins/up/x", "C:up\\x", "C:\\drive\\x"}, 0, 0,
         {"abs", "up", "drive"}},
        {"through a link", {}, {}, {"link/sub/x"}, 0, 0, {"link"}},
        {"a file on the way", {}, {"m.dll"}, {"m.dll/sub/x"}, 0, 0, {"m.dll"}},
        {"never the install folder", {}, {}, {"x.dll"}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(loc());
        fs::remove_all(outside);
        fs::create_directories(loc());
        fs::create_directories(outside / "sub");
        // The link is recreated in every case, but only "through a link" tracks a path through it.
        fs::create_directory_symlink(outside, loc() / "link");
        for (const auto& d : c.dirs) fs::create_directories(loc() / d);
        for (const auto& f : c.files) touch(loc() / f);
        store(tracked_record("p", loc(), c.tracked));

        auto reply = ok("p");
        EXPECT_EQ(reply["removedFiles"], c.removed_files);
        EXPECT_EQ(reply["removedDirectories"], c.removed_dirs);
        EXPECT_TRUE(fs::is_directory(loc()));
        EXPECT_TRUE(fs::is_directory(outside / "sub"));
        // symlink_status checks the link itself rather than its target, so a kept link counts even
        // if it dangles.
        for (const auto& k : c.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(loc() / k))) << k;
        // Each folder made for the case must exist afterwards exactly when it is named in kept.
        for (const auto& d : c.dirs)
            EXPECT_EQ(fs::exists(loc() / d), std::find(c.kept.begin(), c.kept.end(), d) != c.kept.end()) << d;
    }
    // The lines and the reply stay those of missing files.
    fs::create_directories(loc() / "mod/bin");
    store(tracked_record("p", loc(), {"mod/bin/m.dll"}));
    auto reply = ok("p");
    EXPECT_EQ(reply["message"],
              "The tracked install record was removed. No files were deleted because they were already missing.");
    // Pruning bin and mod here must not change the missing-file log line or the reply.
    const auto missing = err.find("[uninstall] plugin=p tracked_path_missing relative_path=mod/bin/m.dll\n");
    EXPECT_NE(missing, std::string::npos) << err;
    // The summary line comes after the missing line and reports the 2 pruned folders, bin and mod.
    EXPECT_GT(err.find("[uninstall] plugin=p removed_files=0 removed_directories=2 remaining_tracked_files=0"),
              missing);
    // Pruned folders do not count toward the history entry's fileCount.
    EXPECT_EQ(load_state().installHistory.back().fileCount, 0u);
}

}  // namespace
}  // namespace velkin::installs
