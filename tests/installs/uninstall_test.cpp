#include "installs/apply/uninstall.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "installs/apply/file_ops.hpp"
#include "installs/install_fixture.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::touch;
using test_support::tracked_record;

class Uninstall : public test_support::InstallTest {
protected:
    fs::path loc() const { return env.root / "obs/plugins"; }
    void store(const model::InstalledPluginRecord& r) {
        auto s = load_state();
        s.installedPlugins[r.pluginId] = r;
        save_state(s);
    }
    // Runs the command, keeping its standard-error lines.
    Reply run(const std::string& id) {
        testing::internal::CaptureStderr();
        Reply r = call("uninstall_plugin", {{"pluginId", id}});
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    json::Value ok(const std::string& id) {
        Reply r = run(id);
        EXPECT_TRUE(r.ok) << r.body << "\n" << err;
        return r.ok ? json::Value::parse(r.body) : json::Value();
    }
    std::string err;
};

TEST_F(Uninstall, ModuleFolderGoesUpToTheInstallLocation) {
    touch(loc() / "mod/bin/64bit/m.dll");
    touch(loc() / "mod/data/locale.ini");
    touch(loc() / "other.dll");
    const fs::path backup = data_folder() / "install-backups/p/20240101-000000";
    touch(backup / "mod/bin/64bit/m.dll");
    auto rec = tracked_record("p", loc(), {"mod/bin/64bit/m.dll", "mod/data/locale.ini"});
    rec.backup = model::InstallBackupRecord{backup.string(), {"mod/bin/64bit/m.dll"}, {}};
    store(rec);

    auto reply = ok("p");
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
    EXPECT_EQ(h.timestamp.substr(h.timestamp.size() - 6), "+00:00");
    EXPECT_NE(err.find("[uninstall] requested plugin=p install_location=" + loc().string() +
                       " managed=true source_type=Archive tracked_files=2\n"),
              std::string::npos);
    EXPECT_NE(err.find("[uninstall] plugin=p deleting target_path=" + (loc() / "mod/bin/64bit/m.dll").string()),
              std::string::npos);
    EXPECT_NE(err.find("[uninstall] plugin=p removed_files=2 removed_directories=4 remaining_tracked_files=0"),
              std::string::npos);
}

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

TEST_F(Uninstall, PathsRemovedEarlierInTheRunAreMissingNotFailures) {
    // A folder listed between files inside it, and a file listed twice.
    touch(loc() / "mod/tree/a.dll");
    touch(loc() / "mod/tree/b.dll");
    touch(loc() / "mod/twice.dll");
    store(tracked_record("p", loc(), {"mod/tree/a.dll", "mod/tree", "mod/tree/b.dll", "mod/twice.dll", "mod/twice.dll"}));
    auto reply = ok("p");
    EXPECT_EQ(reply["removedFiles"], 3);
    EXPECT_EQ(reply["removedDirectories"], 1);
    EXPECT_FALSE(fs::exists(loc() / "mod"));
    EXPECT_NE(err.find("[uninstall] plugin=p tracked_path_missing relative_path=mod/tree/b.dll"), std::string::npos);
    EXPECT_NE(err.find("[uninstall] plugin=p tracked_path_missing relative_path=mod/twice.dll"), std::string::npos);
}

TEST_F(Uninstall, MessagesForOneFileAFolderAndNothing) {
    touch(loc() / "keep/a.dll");
    touch(loc() / "keep/b.dll");
    touch(loc() / "tree/x/y.txt");
    store(tracked_record("one", loc(), {"keep/a.dll"}));
    store(tracked_record("dir", loc(), {"tree"}));
    store(tracked_record("gone", loc(), {"nothing/here.dll"}));

    EXPECT_EQ(ok("one")["message"], "Removed 1 tracked file and cleaned up 0 folders.");
    EXPECT_TRUE(fs::exists(loc() / "keep/b.dll"));
    auto dir = ok("dir");
    EXPECT_EQ(dir["removedFiles"], 1);
    EXPECT_EQ(dir["removedDirectories"], 0);
    EXPECT_FALSE(fs::exists(loc() / "tree"));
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

TEST_F(Uninstall, GuidedRecordsWithoutFilesAreRefusedOthersRemoved) {
    auto ext = tracked_record("ext", loc(), {});
    ext.sourceType = model::InstalledPluginSourceType::ExternalInstaller;
    auto script = tracked_record("script", loc(), {});
    script.sourceType = model::InstalledPluginSourceType::Script;
    store(ext);
    store(script);
    Reply r = run("ext");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body,
              "This plugin could not be removed automatically. It was installed through a guided or manual flow, so you "
              "need to use the vendor uninstaller or remove it from OBS manually.");
    EXPECT_NE(err.find("[uninstall] blocked plugin=ext reason=manual-or-external-flow-without-safe-file-list"),
              std::string::npos);
    ok("script");
    auto s = load_state();
    EXPECT_TRUE(s.installedPlugins.count("ext"));
    EXPECT_FALSE(s.installedPlugins.count("script"));

    r = run("nobody");
    EXPECT_EQ(r.body, "That plugin is not currently tracked as installed.");
}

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

TEST_F(Uninstall, HistoryKeepsTheNewest200) {
    auto s = load_state();
    for (int i = 0; i < 200; ++i) {
        model::InstallHistoryEntry e;
        e.pluginId = "old" + std::to_string(i);
        s.installHistory.push_back(e);
    }
    s.installedPlugins["p"] = tracked_record("p", loc(), {"a"});
    save_state(s);
    ok("p");
    s = load_state();
    ASSERT_EQ(s.installHistory.size(), 200u);
    EXPECT_EQ(s.installHistory.front().pluginId, "old1");
    EXPECT_EQ(s.installHistory.back().pluginId, "p");
}

TEST_F(Uninstall, TamperedRecordsTouchNothingOutside) {
    const fs::path outside = env.root / "outside";
    touch(outside / "x");
    touch(outside / "secret/keep.txt");
    touch(env.root / "obs/x");
    fs::create_directories(loc() / "real");
    touch(loc() / "real/own.dll");
    touch(loc() / "shared.dll");
    fs::create_directory_symlink(outside, loc() / "linkdir");
    fs::create_directory_symlink(outside / "secret", loc() / "real/secretlink");
    const fs::path foreign_backup = outside / "secret";
    auto rec = tracked_record("p", loc(),
                              {"", ".", "./.", "../x", (outside / "x").string(), "C:\\x", "C:x",
                               "real/secretlink", "shared.dll", "real/own.dll"});
    rec.backup = model::InstallBackupRecord{foreign_backup.string(), {}, {}};
    store(rec);
    store(tracked_record("q", loc(), {"shared.dll"}));
    auto before = test_support::snapshot_tree(outside);

    auto reply = ok("p");
    EXPECT_EQ(reply["removedFiles"], 2) << err;  // own.dll and the link itself
    EXPECT_EQ(reply["message"],
              "Removed 2 tracked files and cleaned up 1 folder. Skipped 3 recorded paths that did not name a file or "
              "folder of the add-on.");
    EXPECT_SAME_TREE(before, test_support::snapshot_tree(outside));
    EXPECT_TRUE(fs::exists(loc()));
    EXPECT_TRUE(fs::exists(loc() / "shared.dll"));
    EXPECT_TRUE(fs::exists(env.root / "obs/x"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(loc() / "real")));
    for (const char* text : {"tracked_path_missing relative_path=../x", "tracked_path_missing relative_path=C:\\x",
                             "tracked_path_skipped relative_path=. reason=names-install-folder",
                             "kept_shared target_path=", "backup_kept backup_root="})
        EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
    EXPECT_TRUE(load_state().installedPlugins.count("q"));
}

// A recorded path that is still there, but only through a link on a folder
// on the way (the add-on's folder, one deeper, a script's folder, one
// leading out of the install folder), refuses the run before anything goes:
// the record stays, and the refusal names the link. Removing nothing
// through a link is right; dropping the record would leave the files
// untracked. A file another record lists stays whatever the way to it is.
TEST_F(Uninstall, FilesReachedOnlyThroughALinkRefuseTheRun) {
    const fs::path outside = env.root / "outside";
    const fs::path scripts = env.root / "obs/scripts";
    struct Case {
        const char* name;
        fs::path location;
        bool script;
        std::vector<std::string> tracked;
        fs::path link, to;  // the link made, and where it leads
        fs::path target;    // the path the refusal names; empty: the run succeeds
    };
    const std::vector<Case> cases = {
        {"the add-on's folder", loc(), false, {"mod/bin/m.dll", "mod/data/a.ini"}, loc() / "mod", loc() / "mod-real",
         loc() / "mod/bin/m.dll"},
        {"a folder deeper in", loc(), false, {"mod/bin/m.dll", "mod/data/a.ini"}, loc() / "mod/data",
         outside / "data", loc() / "mod/data/a.ini"},
        {"out of the install folder", loc(), false, {"own.dll", "linkdir/x"}, loc() / "linkdir", outside,
         loc() / "linkdir/x"},
        {"a script's folder", scripts, true, {"clock/clock.lua"}, scripts / "clock", outside / "clock",
         scripts / "clock/clock.lua"},
        {"a script's folder, found beside its own", scripts / "clock", true, {"clock/clock.lua"}, scripts / "clock",
         outside / "clock", scripts / "clock/clock.lua"},
        {"another record's file", loc(), false, {"own.dll", "shared/s.dll"}, loc() / "shared", outside / "shared", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(env.root / "obs");
        fs::remove_all(outside);
        touch(loc() / "own.dll");
        fs::create_directories(c.location);
        for (const auto& t : c.tracked) touch(fs::path(c.script ? scripts : loc()) / t, t);
        fs::create_directories(c.to.parent_path());
        fs::rename(c.link, c.to);
        fs::create_directory_symlink(c.to, c.link);
        auto rec = tracked_record("p", c.location, c.tracked);
        if (c.script) rec.sourceType = model::InstalledPluginSourceType::Script;
        store(rec);
        auto shared = tracked_record("q", loc(), {"shared/s.dll"});
        store(shared);
        const auto before = test_support::snapshot_tree(env.root / "obs");
        const auto outside_before = test_support::snapshot_tree(outside);
        const std::string state_before = test_support::read_file(env.state_file());

        Reply r = run("p");
        if (c.target.empty()) {
            EXPECT_TRUE(r.ok) << r.body << err;
            EXPECT_FALSE(fs::exists(loc() / "own.dll"));
            EXPECT_TRUE(fs::exists(outside / "shared/s.dll"));
            EXPECT_FALSE(load_state().installedPlugins.count("p"));
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body, std::string(kCannotRemove) + " " + c.target.string() + " is reached through the link " +
                              c.link.string() +
                              ", and Velkin removes nothing through a link. Put the folder itself back in place of "
                              "the link (or remove the link), then try again. Nothing was removed.");
        EXPECT_NE(err.find("[uninstall] plugin=p blocked target_path=" + c.target.string() + " link_path=" +
                           c.link.string() + " reason=link-on-the-way"),
                  std::string::npos)
            << err;
        EXPECT_SAME_TREE(before, test_support::snapshot_tree(env.root / "obs"));
        EXPECT_SAME_TREE(outside_before, test_support::snapshot_tree(outside));
        EXPECT_EQ(test_support::read_file(env.state_file()), state_before);

        // With the link gone the files are missing, and the run finishes.
        fs::remove(c.link);
        EXPECT_TRUE(run("p").ok) << err;
        EXPECT_FALSE(load_state().installedPlugins.count("p"));
        EXPECT_SAME_TREE(outside_before, test_support::snapshot_tree(outside));
    }
}

// The add-on's folder moved aside and a link put in its place (OBS still
// loads it), as a user does it, against an install velkin-invoke made: the
// uninstall fails naming the link and keeps the record; once the folder is
// back in its place, or the link is gone, the next one finishes.
TEST_F(Uninstall, AnAddOnFolderSwappedForALinkKeepsItsRecordUntilTheLinkGoes) {
    configure_obs();
    const fs::path pkg = env.root / "pkg";
    const fs::path plugins = portable_plugins();
    const std::vector<std::string> files = {"move-transition/bin/64bit/move-transition.dll",
                                            "move-transition/data/locale/en-US.ini"};
    for (const auto& f : files) touch(pkg / f, f);
    const std::string uninstall = R"({"pluginId":"move-transition"})";
    for (const bool put_back : {true, false}) {
        SCOPED_TRACE(put_back ? "folder put back" : "link removed");
        fs::remove_all(plugins);
        auto installed = test_support::run_invoke({"--install-folder", "move-transition", pkg.string()});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        fs::rename(plugins / "move-transition", plugins / "mt-real");
        fs::create_directory_symlink("mt-real", plugins / "move-transition");
        const auto before = test_support::snapshot_tree(plugins);

        auto first = test_support::run_invoke({"uninstall_plugin", uninstall});
        EXPECT_EQ(first.status, 1) << first.out << first.err;
        EXPECT_EQ(first.out, std::string(kCannotRemove) + " " + (plugins / files[0]).string() +
                                 " is reached through the link " + (plugins / "move-transition").string() +
                                 ", and Velkin removes nothing through a link. Put the folder itself back in place "
                                 "of the link (or remove the link), then try again. Nothing was removed.\n");
        EXPECT_EQ(first.err.find("tracked_path_skipped"), std::string::npos) << first.err;
        EXPECT_SAME_TREE(before, test_support::snapshot_tree(plugins));
        ASSERT_TRUE(load_state().installedPlugins.count("move-transition"));

        fs::remove(plugins / "move-transition");
        if (put_back) fs::rename(plugins / "mt-real", plugins / "move-transition");
        auto second = test_support::run_invoke({"uninstall_plugin", uninstall});
        EXPECT_EQ(second.status, 0) << second.out << second.err;
        EXPECT_FALSE(load_state().installedPlugins.count("move-transition"));
        if (put_back) {
            EXPECT_NE(second.out.find("Removed 2 tracked files"), std::string::npos) << second.out;
            EXPECT_FALSE(fs::exists(plugins / "move-transition"));
        } else {
            EXPECT_NE(second.out.find("already missing"), std::string::npos) << second.out;
            for (const auto& f : files)
                EXPECT_TRUE(fs::exists(plugins / "mt-real" / fs::path(f).lexically_relative("move-transition"))) << f;
        }
    }
}

TEST_F(Uninstall, UnsafeInstallLocationsAreRefusedWhole) {
    touch(env.home / "file.txt");
    // Every run takes its lock there; after any earlier run it exists.
    fs::create_directories(data_folder() / "install-journals");
    auto before = test_support::snapshot_tree(env.root);
    for (std::string location : {std::string("relative/dir"), std::string("/"), env.home.string(),
                                 env.home.parent_path().string(), std::string("")}) {
        store(tracked_record("p", location, {"file.txt", "home/file.txt"}));
        before = test_support::snapshot_tree(env.root);
        const auto state_before = test_support::read_file(env.state_file());
        Reply r = run("p");
        EXPECT_FALSE(r.ok) << location;
        EXPECT_NE(r.body.find("is not a folder Velkin can safely remove files from"), std::string::npos) << r.body;
        EXPECT_SAME_TREE(before, test_support::snapshot_tree(env.root));
        EXPECT_EQ(test_support::read_file(env.state_file()), state_before);
    }
}

TEST_F(Uninstall, RefusedWhileTheSameIdInstalls) {
    touch(loc() / "a.dll");
    store(tracked_record("p", loc(), {"a.dll"}));
    auto flag = app.runs().register_install("p");
    Reply r = run("p");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("being installed right now"), std::string::npos);
    EXPECT_TRUE(fs::exists(loc() / "a.dll"));
    app.runs().unregister("p", flag);
    EXPECT_TRUE(run("p").ok);
}

// An install of the id that starts while the uninstall runs waits for it
// to end, and a cancel finds nothing of it to stop.
TEST_F(Uninstall, HoldsItsIdAgainstInstallsForItsWholeRun) {
    touch(loc() / "a.dll");
    store(tracked_record("p", loc(), {"a.dll"}));
    struct PausingOps : InstallFileOps {
        std::promise<void> reached, go;
        Result<void> remove_file_at(platform::fs::FolderRemover& at, const fs::path& path) override {
            reached.set_value();
            go.get_future().wait();
            return InstallFileOps::remove_file_at(at, path);
        }
    } pausing;
    ScopedFileOps scope(pausing);
    auto uninstall = std::async(std::launch::async, [&] { return call("uninstall_plugin", {{"pluginId", "p"}}); });
    pausing.reached.get_future().wait();

    std::atomic<bool> registered{false};
    auto install = std::async(std::launch::async, [&] {
        auto flag = app.runs().try_register_install("p");
        registered = true;
        return flag;
    });
    EXPECT_EQ(install.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(registered);
    EXPECT_FALSE(app.runs().cancel("p"));
    EXPECT_TRUE(app.runs().try_register_install("other") != nullptr);

    pausing.go.set_value();
    EXPECT_TRUE(uninstall.get().ok);
    auto flag = install.get();
    EXPECT_TRUE(flag != nullptr);
    EXPECT_TRUE(load_state().installedPlugins.empty());
    app.runs().unregister("p", flag);
}

TEST_F(Uninstall, FailedDeleteRejectsAndKeepsTheRecord) {
    touch(loc() / "dir/a.dll");
    store(tracked_record("p", loc(), {"dir/a.dll"}));
    struct FailRemove : InstallFileOps {
        Result<void> remove_file_at(platform::fs::FolderRemover&, const fs::path&) override {
            return AppError::io_errno(EBUSY);
        }
    } ops;
    ScopedFileOps scope(ops);
    Reply r = run("p");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body.rfind("This plugin could not be removed automatically. Could not remove " +
                               (loc() / "dir/a.dll").string() + ": ",
                           0),
              0u);
    EXPECT_NE(err.find("delete_failed target_path="), std::string::npos);
    EXPECT_TRUE(load_state().installedPlugins.count("p"));
}

// A folder on the way swapped for a link once the run has begun (here just
// before the n-th removal, after every check of that path): nothing outside
// the install folder goes, neither a file nor a folder left empty. A folder
// not yet opened is refused, so the run stops and the record stays; one the
// run holds open is removed from where it was moved to.
TEST_F(Uninstall, FolderSwappedForALinkMidRunRemovesNothingOutside) {
    const fs::path outside = env.root / "outside";
    struct Case {
        const char* swapped;
        int before;  // the removal it is swapped before
        bool ok;
    };
    for (const Case& c : {Case{"mod/a", 2, true}, Case{"mod", 3, true}, Case{"mod/b", 3, false}}) {
        SCOPED_TRACE(c.swapped);
        fs::remove_all(env.root / "obs");
        fs::remove_all(outside);
        const std::vector<std::string> files = {"mod/a/1.dll", "mod/a/3.dll", "mod/b/2.dll"};
        for (const auto& f : files) {
            touch(loc() / f);
            touch(outside / f);
        }
        store(tracked_record("p", loc(), files));
        const auto before = test_support::snapshot_tree(outside);
        struct Swapping : InstallFileOps {
            fs::path from, moved, to;
            int before = 0, removals = 0;
            Result<void> remove_file_at(platform::fs::FolderRemover& at, const fs::path& path) override {
                if (++removals == before) {
                    fs::rename(from, moved);
                    fs::create_directory_symlink(to, from);
                }
                return InstallFileOps::remove_file_at(at, path);
            }
        } ops;
        ops.from = loc() / c.swapped;
        ops.moved = loc() / "moved";
        ops.to = outside / c.swapped;
        ops.before = c.before;
        ScopedFileOps scope(ops);

        Reply r = run("p");
        EXPECT_EQ(r.ok, c.ok) << r.body;
        EXPECT_SAME_TREE(before, test_support::snapshot_tree(outside));
        EXPECT_EQ(load_state().installedPlugins.count("p"), c.ok ? 0u : 1u);
        EXPECT_TRUE(fs::is_symlink(loc() / c.swapped));
        if (c.ok) {
            for (const auto& e : fs::recursive_directory_iterator(ops.moved)) EXPECT_FALSE(e.is_regular_file()) << e.path();
        } else {
            EXPECT_EQ(r.body.rfind(std::string(kCannotRemove) + " Could not remove " + (loc() / "mod/b/2.dll").string(), 0),
                      0u)
                << r.body;
        }
    }
}

// A run cut short after removing files but before their folders: the
// entries are missing now, and the folders they left empty still go. Only a
// plain relative entry counts, and nothing is reached through a link.
TEST_F(Uninstall, MissingEntriesPruneTheFoldersTheyLeftEmpty) {
    const fs::path outside = env.root / "outside";
    struct Case {
        const char* name;
        std::vector<std::string> dirs, files;  // made below the install folder
        std::vector<std::string> tracked;
        std::uint64_t removed_files, removed_dirs;
        std::vector<std::string> kept;  // still there afterwards
    };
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
        fs::create_directory_symlink(outside, loc() / "link");
        for (const auto& d : c.dirs) fs::create_directories(loc() / d);
        for (const auto& f : c.files) touch(loc() / f);
        store(tracked_record("p", loc(), c.tracked));

        auto reply = ok("p");
        EXPECT_EQ(reply["removedFiles"], c.removed_files);
        EXPECT_EQ(reply["removedDirectories"], c.removed_dirs);
        EXPECT_TRUE(fs::is_directory(loc()));
        EXPECT_TRUE(fs::is_directory(outside / "sub"));
        for (const auto& k : c.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(loc() / k))) << k;
        for (const auto& d : c.dirs)
            EXPECT_EQ(fs::exists(loc() / d), std::find(c.kept.begin(), c.kept.end(), d) != c.kept.end()) << d;
    }
    // The lines and the reply stay those of missing files.
    fs::create_directories(loc() / "mod/bin");
    store(tracked_record("p", loc(), {"mod/bin/m.dll"}));
    auto reply = ok("p");
    EXPECT_EQ(reply["message"],
              "The tracked install record was removed. No files were deleted because they were already missing.");
    const auto missing = err.find("[uninstall] plugin=p tracked_path_missing relative_path=mod/bin/m.dll\n");
    EXPECT_NE(missing, std::string::npos) << err;
    EXPECT_GT(err.find("[uninstall] plugin=p removed_files=0 removed_directories=2 remaining_tracked_files=0"),
              missing);
    EXPECT_EQ(load_state().installHistory.back().fileCount, 0u);
}

// rmdir may fail before it looks inside (a mount point, a parent we may not
// write to); the folder is then listed: one that holds anything ends the
// tidying, and only an empty one that stays, or one that cannot be listed,
// rejects. Tidying after an entry found missing never rejects: a folder
// that cannot go ends it, so a busy mount point emptied by an earlier run
// does not keep the record for ever.
TEST_F(Uninstall, FolderThatCannotBeRemovedIsListed) {
    struct StuckFolder : InstallFileOps {
        fs::path dir;
        int rmdir_error = 0, list_error = 0;
        bool remove_empty_directory_at(platform::fs::FolderRemover& at, const fs::path& d) override {
            if (d != dir) return InstallFileOps::remove_empty_directory_at(at, d);
            errno = rmdir_error;
            return false;
        }
        Result<bool> directory_is_empty_at(platform::fs::FolderRemover& at, const fs::path& d) override {
            if (list_error) return AppError::io_errno(list_error);
            return InstallFileOps::directory_is_empty_at(at, d);
        }
    };
    struct Case {
        int rmdir_error, list_error;
        bool other_file;  // the stuck folder holds a file of its own
        bool ok;
        bool missing = false;  // the tracked file is gone already; its folder is still there
    };
    for (const Case& c : {Case{EBUSY, 0, true, true}, Case{EACCES, 0, true, true}, Case{EACCES, 0, false, false},
                          Case{EBUSY, EACCES, true, false}, Case{EBUSY, 0, false, true, true},
                          Case{EBUSY, EACCES, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.rmdir_error << " " << c.list_error << " " << c.other_file << " "
                                        << c.missing);
        fs::remove_all(loc());
        if (c.missing) fs::create_directories(loc() / "mod/bin");
        else touch(loc() / "mod/bin/m.dll");
        if (c.other_file) touch(loc() / "mod/keep.txt");
        store(tracked_record("p", loc(), {"mod/bin/m.dll"}));
        StuckFolder ops;
        ops.dir = loc() / "mod";
        ops.rmdir_error = c.rmdir_error;
        ops.list_error = c.list_error;
        ScopedFileOps scope(ops);

        Reply r = run("p");
        EXPECT_EQ(r.ok, c.ok) << r.body;
        EXPECT_FALSE(fs::exists(loc() / "mod/bin"));
        EXPECT_EQ(load_state().installedPlugins.count("p"), c.ok ? 0u : 1u);
        if (c.ok) {
            EXPECT_EQ(json::Value::parse(r.body)["removedDirectories"], 1);
        } else {
            const int shown = c.list_error ? c.list_error : c.rmdir_error;
            EXPECT_EQ(r.body, std::string(kCannotRemove) + " Could not remove " + (loc() / "mod").string() + ": " +
                                  AppError::io_errno(shown).detail());
        }
    }
}

// The record goes only once its files' removal is on the disk: one flush of
// the install folder's file system after the last removal, before the save.
TEST_F(Uninstall, RemovalsAreFlushedBeforeTheRecordGoes) {
    struct Recording : InstallFileOps {
        std::vector<std::string> calls;
        bool fail_sync = false;
        Result<void> remove_file_at(platform::fs::FolderRemover& at, const fs::path& p) override {
            calls.push_back("remove " + p.filename().string());
            return InstallFileOps::remove_file_at(at, p);
        }
        bool remove_empty_directory_at(platform::fs::FolderRemover& at, const fs::path& d) override {
            const bool removed = InstallFileOps::remove_empty_directory_at(at, d);
            if (removed) calls.push_back("rmdir " + d.filename().string());
            return removed;
        }
        Result<void> sync_file_system(const fs::path& p) override {
            calls.push_back("sync " + p.string());
            if (fail_sync) return AppError::io_errno(EIO);
            return InstallFileOps::sync_file_system(p);
        }
        Result<void> update_state(AppContext& app,
                                  const std::function<Result<void>(model::PersistedState&)>& change) override {
            calls.push_back("save");
            return InstallFileOps::update_state(app, change);
        }
    };
    touch(loc() / "mod/a.dll");
    touch(loc() / "b.dll");
    store(tracked_record("p", loc(), {"mod/a.dll", "b.dll"}));
    {
        Recording ops;
        ops.fail_sync = true;
        ScopedFileOps scope(ops);
        Reply r = run("p");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body.rfind(std::string(kCannotRemove) + " Could not make the removals durable: ", 0), 0u) << r.body;
        EXPECT_NE(err.find("[uninstall] plugin=p sync_failed error="), std::string::npos) << err;
        EXPECT_TRUE(load_state().installedPlugins.count("p"));
        EXPECT_EQ(ops.calls,
                  (std::vector<std::string>{"remove a.dll", "rmdir mod", "remove b.dll", "sync " + loc().string()}));
    }
    // Run again: everything is missing now and nothing needs flushing.
    Recording ops;
    ScopedFileOps scope(ops);
    ok("p");
    EXPECT_EQ(ops.calls, std::vector<std::string>{"save"});
    EXPECT_FALSE(load_state().installedPlugins.count("p"));
}

// Hands everything below `root` (and it) to `user`, links as links.
void give_to(const fs::path& root, test_support::RunAs user) {
    ASSERT_EQ(::lchown(root.c_str(), user.uid, user.gid), 0) << root;
    for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), user.uid, user.gid), 0) << e.path();
}

// As a user who owns the OBS folder, for whom modes count (root passes every
// one, so velkin-invoke runs as nobody): a folder on the way that may not be
// entered, one that may only be listed, one that may be entered but not
// changed, and the add-on's whole folder shut or read-only. Nothing is taken for missing:
// the run fails naming the path and keeps the record, and the next run, once
// the rights are back, finishes it. Read-only files go at once. The user's
// own files beside them stay.
TEST_F(Uninstall, WithoutTheRightsTheRunFailsAndTheNextOneFinishes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run velkin-invoke as a user that modes apply to";
    configure_obs();
    const fs::path pkg = env.root / "pkg";
    const fs::path plugins = portable_plugins();
    const std::vector<std::string> files = {"move-transition/bin/64bit/move-transition.dll",
                                            "move-transition/data/locale/de-DE.ini",
                                            "move-transition/data/locale/en-US.ini"};
    for (const auto& f : files) touch(pkg / f, f);
    const std::vector<std::string> mine = {"move-transition/data/mine.txt", "move-transition/data/locale/mine.ini"};
    using P = fs::perms;
    struct Case {
        const char* name;
        std::vector<std::string> changed;  // below the plugins folder
        P mode;
        const char* blocked;  // the path the first run fails on; nullptr: it succeeds
    };
    const std::vector<Case> cases = {
        {"a folder that cannot be entered", {"move-transition/data/locale"}, P::none, files[1].c_str()},
        {"a folder that may only be listed", {"move-transition/data/locale"},
         P::owner_read | P::group_read | P::others_read, files[1].c_str()},
        {"a read-only folder", {"move-transition/data/locale"},
         P::owner_read | P::owner_exec | P::group_read | P::group_exec | P::others_read | P::others_exec,
         files[1].c_str()},
        {"the add-on's folder shut", {"move-transition"}, P::none, files[0].c_str()},
        // Its files go, but its emptied folder "bin" cannot.
        {"the add-on's folder read-only", {"move-transition"},
         P::owner_read | P::owner_exec | P::group_read | P::group_exec | P::others_read | P::others_exec,
         "move-transition/bin"},
        {"read-only files", {files[0], files[1], files[2]}, P::owner_read | P::group_read | P::others_read, nullptr},
    };
    const std::string uninstall = R"({"pluginId":"move-transition"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(plugins / "move-transition");
        give_to(env.root, test_support::kNobody);
        auto installed = test_support::run_invoke({"--install-folder", "move-transition", pkg.string()}, {}, {},
                                                  test_support::kNobody);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        ASSERT_NE(installed.out.find("\"success\":true"), std::string::npos) << installed.out;
        for (const auto& m : mine) touch(plugins / m, "mine");
        give_to(plugins, test_support::kNobody);
        for (const auto& p : c.changed) fs::permissions(plugins / p, c.mode);

        auto first = test_support::run_invoke({"uninstall_plugin", uninstall}, {}, {}, test_support::kNobody);
        for (const auto& p : c.changed)
            if (fs::is_directory(plugins / p))
                fs::permissions(plugins / p, P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec);
        if (c.blocked) {
            EXPECT_EQ(first.status, 1) << first.out;
            EXPECT_EQ(first.out, std::string(kCannotRemove) + " Could not remove " + (plugins / c.blocked).string() +
                                     ": Permission denied (os error 13)\n");
            EXPECT_EQ(first.err.find("tracked_path_missing"), std::string::npos) << first.err;
            ASSERT_TRUE(load_state().installedPlugins.count("move-transition"));
            EXPECT_TRUE(fs::exists(plugins / files[2]));
            first = test_support::run_invoke({"uninstall_plugin", uninstall}, {}, {}, test_support::kNobody);
        }
        EXPECT_EQ(first.status, 0) << first.out << first.err;
        EXPECT_NE(first.out.find("\"success\":true"), std::string::npos) << first.out;
        EXPECT_FALSE(load_state().installedPlugins.count("move-transition"));
        for (const auto& f : files) EXPECT_FALSE(fs::exists(plugins / f)) << f;
        for (const auto& m : mine) EXPECT_EQ(test_support::read_file(plugins / m), "mine") << m;
    }
}

}  // namespace
}  // namespace velkin::installs
