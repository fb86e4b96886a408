// Uninstalls refused, whole or for a path: records without a safe file list
// or folder, tampered paths, and files reached through a link.

#include "installs/apply/uninstall.hpp"

#include "installs/apply/file_ops.hpp"
#include "installs/uninstall_fixture.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::touch;
using test_support::tracked_record;
using test_support::Uninstall;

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

}  // namespace
}  // namespace velkin::installs
