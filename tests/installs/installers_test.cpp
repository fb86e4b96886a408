/*
 * Tests for the install-apply layer: managed plugin installs, themes, OBS scripts, standalone
 * tools and folder installs, run against the fixture's OBS folder and state file. The Installers
 * fixture builds a small package with one DLL and one locale file, and its install_plugin copies
 * the package's bin and data folders into the portable plugins folder under package id "pkg-1",
 * sharing one cancel flag. Many tests swap the file operations through ScopedFileOps for a
 * FailingFileOps subclass that injects failures, cancels or records steps. They then compare
 * snapshot_tree of the OBS folder and the state file's bytes from before and after, to show a
 * failed run changed nothing. The tests that use run_invoke go through the command-line entry
 * points from end to end.
 */
#include "installs/apply/installers.hpp"

#include <cstdio>

#include "installs/install_fixture.hpp"
#include "installs/apply/journal.hpp"
#include "installs/apply/uninstall.hpp"
#include "installs/records/tracked_paths.hpp"
#include "catalog/catalog.hpp"
#include "model/text.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using model::InstallHistoryAction;
using test_support::read_file;
using test_support::run_invoke;
using test_support::snapshot_tree;
using test_support::touch;

// Builds the smallest catalogue entry the installers need. moduleName equals the id, so the
// plugin's folder is named by the id. The "Nice " prefix is what the messages show, as in "Nice
// mod was installed successfully.". Passing "v1.0.0" instead of the default "1.0.0" counts as a
// new version (see HistoryActionRules).
model::PluginCatalogEntry make_entry(const std::string& id, const std::string& version = "1.0.0") {
    model::PluginCatalogEntry e;
    e.id = id;
    e.moduleName = id;
    e.name = "Nice " + id;
    e.version = version;
    return e;
}

// Every test starts with a configured OBS folder that already holds another plugin's file beside
// mod's. The tree comparisons therefore also cover a file the runs must leave alone.
class Installers : public test_support::InstallTest {
protected:
    Installers() {
        configure_obs();
        touch(portable_plugins() / "other/bin/64bit/other.dll", "other");
        // The package starts as dll-1 and ini-1. Later tests rewrite mod.dll to dll-2, so a repair
        // really overwrites it and its backup can be checked to hold "dll-1".
        touch(pkg / "mod/bin/64bit/mod.dll", "dll-1");
        touch(pkg / "mod/data/locale/en-US.ini", "ini-1");
    }
    // Two whole-folder copies. The record lists the files found below them relative to the plugins
    // folder, for example "mod/bin/64bit/mod.dll".
    std::vector<InstallCopyEntry> plugin_entries() {
        return {{pkg / "mod/bin", portable_plugins() / "mod/bin"}, {pkg / "mod/data", portable_plugins() / "mod/data"}};
    }
    // Without overwrite, files already present give a FILE_CONFLICT result. The "pkg-1" argument
    // reappears as the record's packageId, and the shared flag lets armed hooks cancel the run
    // mid-copy.
    Result<model::InstallPluginResponse> install_plugin(const model::PluginCatalogEntry& e, bool overwrite) {
        return install_managed_plugin(app, e, plugin_entries(), portable_plugins(), "Portable OBS plugin folder",
                                      overwrite, std::string("pkg-1"), flag);
    }
    // The plugin's own backups folder under the data folder. Rollback and uninstall tests expect
    // it not to exist afterwards.
    fs::path backups() const { return data_folder() / "install-backups/mod"; }

    fs::path pkg = env.root / "pkg";
    // Shared so that lambdas stored in FailingFileOps can set it during a copy. Each case resets
    // it to false first.
    CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(Installers, PluginInstallRepairUpdateAndUninstallBackToTheStart) {
    // Taken before any install, so the final uninstall can be checked against the untouched tree.
    const auto start = snapshot_tree(obs_root);
    auto first = install_plugin(make_entry("mod"), false);
    ASSERT_TRUE(first.ok()) << first.error().display();
    const auto& r = first.value();
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "Nice mod was installed successfully.");
    EXPECT_TRUE(r.requiresRestart);
    // A managed install that succeeds carries no download path, no result code and no conflict
    // list.
    EXPECT_FALSE(r.downloadPath || r.code || r.conflicts);
    const auto& rec = *r.installedPlugin;
    EXPECT_EQ(rec.installedFiles, (std::vector<std::string>{"mod/bin/64bit/mod.dll", "mod/data/locale/en-US.ini"}));
    EXPECT_EQ(rec.installLocation, portable_plugins().string());
    EXPECT_EQ(rec.packageId, "pkg-1");
    EXPECT_EQ(rec.installMethod, model::InstallMethod::Managed);
    EXPECT_EQ(rec.verificationStatus, model::VerificationStatus::Verified);
    // The first install overwrote nothing, so it has no backup.
    EXPECT_FALSE(rec.backup);
    EXPECT_TRUE(rec.installedAt.ends_with("+00:00"));
    const auto& done = events->last();
    EXPECT_EQ(done["stage"], "completed");
    EXPECT_EQ(done["terminal"], true);
    EXPECT_EQ(done["message"], "Nice mod installed successfully");
    EXPECT_EQ(done["detail"], "Restart OBS Studio so the new plugin loads cleanly.");
    auto s = load_state();
    // The record saved in the state equals the one in the reply.
    EXPECT_EQ(s.installedPlugins.at("mod"), rec);
    ASSERT_EQ(s.installHistory.size(), 1u);
    EXPECT_EQ(s.installHistory[0].action, InstallHistoryAction::Install);
    EXPECT_EQ(s.installHistory[0].message, "Managed OBS plugin install completed and verification passed.");
    EXPECT_EQ(s.installHistory[0].fileCount, 2u);
    EXPECT_FALSE(s.installHistory[0].backupRoot);

    // Same version again: a conflict, then a repair with a backup.
    auto conflict = install_plugin(make_entry("mod"), false);
    // A conflict is returned as a successful Result whose value carries the code, not as an error.
    EXPECT_EQ(conflict.value().code, "FILE_CONFLICT");
    touch(pkg / "mod/bin/64bit/mod.dll", "dll-2");
    auto repair = install_plugin(make_entry("mod"), true);
    ASSERT_TRUE(repair.ok());
    const auto& backup1 = repair.value().installedPlugin->backup;
    ASSERT_TRUE(backup1);
    // Both placed files count as overwritten, 2, even though the locale file's content ("ini-1")
    // did not change.
    EXPECT_EQ(backup1->overwrittenFiles.size(), 2u);
    EXPECT_EQ(read_file(fs::path(backup1->backupRoot) / "mod/bin/64bit/mod.dll"), "dll-1");
    EXPECT_EQ(load_state().installHistory.back().action, InstallHistoryAction::Repair);
    EXPECT_EQ(load_state().installHistory.back().backupRoot, backup1->backupRoot);

    // A new catalogue version: an update; the previous backup folder goes.
    auto update = install_plugin(make_entry("mod", "v1.0.0"), true);
    ASSERT_TRUE(update.ok());
    EXPECT_EQ(load_state().installHistory.back().action, InstallHistoryAction::Update);
    EXPECT_FALSE(fs::exists(backup1->backupRoot));
    // The update's own backup stays until the plugin is uninstalled.
    EXPECT_TRUE(fs::exists(update.value().installedPlugin->backup->backupRoot));

    // Anything the uninstall prints to stderr is captured and discarded.
    testing::internal::CaptureStderr();
    auto removed = uninstall_plugin(app, "mod");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(removed.ok());
    // The uninstall brings the tree back to how it was before the first install, including the
    // other plugin's file.
    EXPECT_SAME_TREE(start, snapshot_tree(obs_root));
    EXPECT_FALSE(fs::exists(update.value().installedPlugin->backup->backupRoot));
}

// The record names the backup folder: under a data folder whose path is not
// UTF-8 it could not, so a run that must back files up stops before it
// changes anything, and the state file never holds a byte changed.
TEST_F(Installers, ABackupFolderTheRecordCannotNameStopsTheRunBeforeAnyChange) {
    // The string is split after \xE9 because a following "e" is a hex digit and would otherwise
    // extend the escape. The lone 0xE9 byte makes the folder name invalid UTF-8.
    const fs::path data = env.root / "donn\xE9" "es";
    // This moves the data folder, and with it the state file and the backups folder, under the
    // non-UTF-8 name.
    env.set("XDG_DATA_HOME", data.string());
    configure_obs();
    const fs::path state_file = data / "com.velkin.desktop/state.json";
    // It succeeds despite the path because a first install needs no backup folder.
    auto first = install_plugin(make_entry("mod"), false);  // nothing to back up
    ASSERT_TRUE(first.ok()) << first.error().display();
    ASSERT_TRUE(first.value().success) << first.value().message;
    const std::string saved = read_file(state_file);
    const auto placed = snapshot_tree(obs_root);

    touch(pkg / "mod/bin/64bit/mod.dll", "dll-2");
    // Overwriting mod.dll now needs a backup, so the run fails with a BACKUP_FAILED result rather
    // than an error.
    auto repair = install_plugin(make_entry("mod"), true);
    ASSERT_TRUE(repair.ok()) << repair.error().display();
    EXPECT_EQ(repair.value().code, "BACKUP_FAILED");
    const std::string& message = repair.value().message;
    // The message names the folder with its bytes escaped, so the expected text is built through
    // the same escape_controls.
    const std::string backups = text::escape_controls((data / "com.velkin.desktop/install-backups/mod/").native());
    EXPECT_TRUE(message.starts_with("Could not create a safe backup workspace before overwriting files in ") &&
                message.find(": the folder \"" + backups) != std::string::npos &&
                message.ends_with("\" has a name that is not valid UTF-8, so Velkin's install record could not name it "
                                  "exactly and an uninstall could not remove it"))
        << message;
    EXPECT_EQ(read_file(state_file), saved);
    // The bytes EF BF BD are the UTF-8 for U+FFFD. Their absence shows the state never held a
    // lossy rendering of the path.
    EXPECT_EQ(saved.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_SAME_TREE(placed, snapshot_tree(obs_root));
    // Not even the plugin's backups folder was created before the refusal.
    EXPECT_FALSE(fs::exists(data / "com.velkin.desktop/install-backups/mod"));
}

// No previous record gives Install. The same version string gives Repair, and a different string
// gives Update, even when it differs only by "v". A previous record whose status is MissingFiles
// gives Repair even for a new version such as "2.0.0".
TEST_F(Installers, HistoryActionRules) {
    model::InstalledPluginRecord prev;
    prev.installedVersion = "1.0.0";
    EXPECT_EQ(choose_history_action(std::nullopt, "1.0.0"), InstallHistoryAction::Install);
    EXPECT_EQ(choose_history_action(prev, "1.0.0"), InstallHistoryAction::Repair);
    EXPECT_EQ(choose_history_action(prev, "v1.0.0"), InstallHistoryAction::Update);
    prev.status = model::InstalledPluginStatus::MissingFiles;
    EXPECT_EQ(choose_history_action(prev, "2.0.0"), InstallHistoryAction::Repair);
}

TEST_F(Installers, EveryInjectedFailureLeavesTreeAndStateAsTheyWere) {
    // An earlier install means the runs under test overwrite files and so must back them up.
    ASSERT_TRUE(install_plugin(make_entry("mod"), false).ok());
    touch(pkg / "mod/bin/64bit/mod.dll", "dll-2");
    // new.txt is a file the record does not yet hold, so a rollback must remove a placed file as
    // well as restore overwritten ones.
    touch(pkg / "mod/data/new.txt", "new");
    // code is the result code expected. An empty code means the call itself returns an error. arm
    // sets up the one failure for its case.
    struct Case {
        std::string name, code;
        void (*arm)(test_support::FailingFileOps&, CancelFlag&);
    };
    // The numbers pick which call of that kind is made to fail. For before_copy, the hook receives
    // a count n and sets the cancel flag when n reaches 2 or 3.
    const std::vector<Case> cases{
        {"copy 1", "INSTALL_FAILED", [](auto& o, auto&) { o.fail_copy = 1; }},
        {"copy 3", "INSTALL_FAILED", [](auto& o, auto&) { o.fail_copy = 3; }},
        // The backups' own folders come first (the base and two parents).
        {"folder", "INSTALL_FAILED", [](auto& o, auto&) { o.fail_mkdir = 4; }},
        {"backup copy", "BACKUP_FAILED", [](auto& o, auto&) { o.fail_entry_copy = 2; }},
        {"backup folder", "BACKUP_FAILED", [](auto& o, auto&) { o.fail_backup_dir = 1; }},
        {"cancel during copy", "CANCELED",
         [](auto& o, auto& f) { o.before_copy = [&f](int n) { if (n == 2) f->store(true); }; }},
        {"cancel before verification", "CANCELED",
         [](auto& o, auto& f) { o.before_copy = [&f](int n) { if (n == 3) f->store(true); }; }},
        {"state save", "", [](auto& o, auto&) { o.fail_state = true; }},
    };
    // All three snapshots come from before the loop. Every case must leave them exactly as they
    // were, so each case starts from the same point.
    const auto tree = snapshot_tree(obs_root);
    const auto state = read_file(env.state_file());
    const auto backups_before = snapshot_tree(backups());
    for (const auto& c : cases) {
        // The cancel cases leave the flag set, so it must be cleared before the next case runs.
        flag->store(false);
        test_support::FailingFileOps ops;
        c.arm(ops, flag);
        ScopedFileOps scope(ops);
        // Cleared so the event checks see only this run's events.
        events->payloads.clear();
        // "2.0.0" differs from the recorded "1.0.0", so every case is an overwriting update that
        // needs backups.
        auto r = install_plugin(make_entry("mod", "2.0.0"), true);
        // A failed state save surfaces as an error carrying the device-full text and the rollback
        // note. It sends neither an error event nor a completed event.
        if (c.code.empty()) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().display(),
                      "I/O error: No space left on device (os error 28) Changes from this run were rolled back.");
            EXPECT_TRUE(events->of_stage("error").empty() && events->of_stage("completed").empty());
        } else {
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(r.value().code, c.code) << c.name << ": " << r.value().message;
            // A backup folder failing at the first file has nothing to roll back.
            if (c.name != "backup folder") {
                EXPECT_TRUE(r.value().message.ends_with(" Changes from this run were rolled back.")) << r.value().message;
            }
            // Failures reported as a result code still end with a terminal event.
            EXPECT_TRUE(events->last()["terminal"].get<bool>());
        }
        EXPECT_SAME_TREE(tree, snapshot_tree(obs_root));
        EXPECT_EQ(read_file(env.state_file()), state) << c.name;
        EXPECT_SAME_TREE(backups_before, snapshot_tree(backups()));
        // Not even the plugin's own backups folder is left, empty.
        EXPECT_FALSE(fs::exists(backups())) << c.name;
    }
    // The messages of the two post-copy cancel checks.
    test_support::FailingFileOps ops;
    // Cancels at the third copy on a fresh repair, to check the wording of the cancel that is seen
    // before verification.
    ops.before_copy = [&](int n) { if (n == 3) flag->store(true); };
    ScopedFileOps scope(ops);
    flag->store(false);
    EXPECT_EQ(install_plugin(make_entry("mod"), true).value().message,
              "The install was canceled before verification completed. Changes from this run were rolled back.");
}

// A file system mounted inside the OBS folder (here at mod/data) holds the
// files placed there: before a record is saved or dropped, and before a
// run's backups or journal go, each file system holding a file that was
// placed, restored or removed is flushed, once.
TEST_F(Installers, EveryFileSystemHoldingAChangeIsFlushedOnceBeforeItCounts) {
    // Reports file system 2 for the mount point and everything strictly inside it, and 1
    // elsewhere. It passes on nullopt when the base operations cannot tell. Each sync and each
    // state save is appended to steps, so the test can check their order.
    struct TwoFileSystems : test_support::FailingFileOps {
        fs::path mounted;
        std::optional<std::uint64_t> file_system_of(const fs::path& dir) override {
            if (!InstallFileOps::file_system_of(dir)) return std::nullopt;
            return dir == mounted || platform::fs::is_strictly_inside(dir, mounted) ? 2 : 1;
        }
        Result<void> sync_file_system(const fs::path& path) override {
            // The recorded id comes from this override, so "sync 2" means the mounted file system
            // was flushed.
            steps.push_back("sync " + std::to_string(file_system_of(path).value_or(0)));
            return InstallFileOps::sync_file_system(path);
        }
        Result<void> update_state(AppContext& app,
                                  const std::function<Result<void>(model::PersistedState&)>& change) override {
            steps.push_back("save");
            // Goes through FailingFileOps, so fail_state still makes the save fail.
            return FailingFileOps::update_state(app, change);
        }
    };
    // keep.txt belongs to the mounted file system and is never placed by an install. It must
    // survive the uninstall, which is checked after the loop.
    const fs::path mount = portable_plugins() / "mod/data";
    touch(mount / "keep.txt", "the mounted file system's own");
    struct Case {
        std::string name;
        std::function<void(TwoFileSystems&)> run;
        std::vector<std::string> steps;
    };
    // The cases run in order on shared state: install, recovery of a simulated killed run, a
    // rollback, then uninstall. An install or uninstall syncs file system 1 (mod.dll) and then
    // file system 2 (the locale file) before the single save.
    const std::vector<Case> cases{
        {"install", [&](auto&) { ASSERT_TRUE(install_plugin(make_entry("mod"), false).ok()); },
         {"sync 1", "sync 2", "save"}},
        {"recovery of a killed update", [&](auto&) { installs::recover_interrupted_installs(app); },
         {"restore en-US.ini", "restore mod.dll", "sync 2", "sync 1", "remove tree"}},
        {"rollback when the record cannot be saved", [&](TwoFileSystems& ops) {
             // The save fails after the syncs, which forces the rollback whose steps are checked.
             ops.fail_state = true;
             ASSERT_FALSE(install_plugin(make_entry("mod", "2.0.0"), true).ok());
         },
         // The rollback syncs where it restored, in the order it restored, as recovery does.
         {"sync 1", "sync 2", "save", "restore en-US.ini", "restore mod.dll", "sync 2", "sync 1", "remove tree"}},
        {"uninstall", [&](auto&) { ASSERT_TRUE(uninstall_plugin(app, "mod").ok()); }, {"sync 1", "sync 2", "save"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A run killed after replacing both files, whose originals wait in its backups.
        if (c.name.starts_with("recovery"))
            leave_dead_run("mod", {{"mod/bin/64bit/mod.dll", true}, {"mod/data/locale/en-US.ini", true}}, "half-updated");
        // Fresh ops for each case, so steps starts empty.
        TwoFileSystems ops;
        ops.mounted = mount;
        ScopedFileOps scope(ops);
        testing::internal::CaptureStderr();
        c.run(ops);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ops.steps, c.steps);
    }
    // Only data remains under mod, still holding the mount's keep.txt. Every placed file and empty
    // folder was removed.
    EXPECT_EQ(test_support::names_in(portable_plugins() / "mod"), std::vector<std::string>{"data"});
    EXPECT_FALSE(fs::exists(backups()));
}

// A placed file that is gone is missing; one that cannot be looked up (here
// a link round to itself) is not called missing, but is not confirmed
// either: both fail the verification, each named as what it is.
TEST_F(Installers, VerificationFailureRollsBack) {
    // After a normal copy, it finishes the placement and then deletes the named file. For the
    // looping name it puts back a symlink that points at its own name, so any lookup of it fails
    // with ELOOP.
    struct Vanishing : test_support::FailingFileOps {
        std::string gone, looping;
        Result<void> copy_file(const fs::path& from, const fs::path& to, platform::fs::FilePlacer& placer) override {
            auto r = InstallFileOps::copy_file(from, to, placer);
            const auto name = to.filename().string();
            if ((name == gone || name == looping) && placer.finish().ok()) fs::remove(to);
            if (name == looping) fs::create_symlink(name, to);
            return r;
        }
    };
    const std::string lead = "The install finished copying files, but verification failed.";
    // Built from AppError::io_errno(ELOOP), so the expected text matches the platform's own
    // wording for that error.
    const std::string loop = " (" + AppError::io_errno(ELOOP).detail() + ")";
    struct Case {
        const char* gone;
        const char* looping;
        std::string message;
    };
    // The three cases are: missing only, unreadable only, and both. When both occur, the missing
    // list comes first and the two parts are joined by ". ".
    for (const Case& c : {Case{"en-US.ini", "", lead + " Missing files: mod/data/locale/en-US.ini"},
                          Case{"", "en-US.ini", lead + " Could not look up: mod/data/locale/en-US.ini" + loop},
                          Case{"en-US.ini", "mod.dll",
                               lead + " Missing files: mod/data/locale/en-US.ini. Could not look up: "
                                      "mod/bin/64bit/mod.dll" + loop}}) {
        SCOPED_TRACE(c.message);
        Vanishing ops;
        ops.gone = c.gone;
        ops.looping = c.looping;
        ScopedFileOps scope(ops);
        // Taken per case, because each failed verification must roll back to exactly this tree.
        const auto tree = snapshot_tree(obs_root);
        auto r = install_plugin(make_entry("mod"), false);
        EXPECT_EQ(r.value().code, "INSTALL_VERIFY_FAILED");
        EXPECT_EQ(r.value().message, c.message + " Changes from this run were rolled back.");
        EXPECT_SAME_TREE(tree, snapshot_tree(obs_root));
    }
}

TEST_F(Installers, LegacyThemeCheck) {
    const fs::path themes = obs_root / "data/obs-studio/themes";
    // For the "windows-portable" layout, the themes folder is data/obs-studio/themes under the OBS
    // root.
    auto themes_dir = resolve_obs_themes_dir(obs_root, "windows-portable");
    ASSERT_TRUE(themes_dir.ok());
    EXPECT_EQ(themes_dir.value(), themes);
    touch(pkg / "Foo.qss", "qss");
    struct Case {
        std::optional<std::string> version;
        bool followup;
    };
    for (const auto& c : std::vector<Case>{{"30.2.0", true}, {"30.1.2", false}, {std::nullopt, false},
                                           {"v31.0.0", true}, {"30.2.0.1", false}, {"30.2.0-beta1", false}}) {
        auto e = make_entry("foo-theme");
        auto r = install_theme(app, e, {{pkg / "Foo.qss", themes / "Foo.qss"}}, themes, c.version, true, std::nullopt,
                               flag);
        ASSERT_TRUE(r.ok() && r.value().success) << (c.version ? *c.version : "none");
        const auto& rec = *r.value().installedPlugin;
        const std::string label = c.version.value_or("none");
        // A follow-up means ManualStep, Guided and Unverified. Without one, the theme is
        // Installed, Full and Verified.
        EXPECT_EQ(rec.status, c.followup ? model::InstalledPluginStatus::ManualStep
                                         : model::InstalledPluginStatus::Installed)
            << label;
        EXPECT_EQ(rec.installKind, c.followup ? model::InstallKind::Guided : model::InstallKind::Full) << label;
        EXPECT_EQ(rec.verificationStatus,
                  c.followup ? model::VerificationStatus::Unverified : model::VerificationStatus::Verified);
        EXPECT_FALSE(r.value().requiresRestart);
        // The last event's detail repeats the reply's message in both branches.
        EXPECT_EQ(events->last()["detail"], r.value().message);
        if (c.followup) {
            EXPECT_EQ(r.value().message, compose_legacy_theme_message("Nice foo-theme", themes.string(), *c.version));
            EXPECT_EQ(events->last()["message"], "Nice foo-theme installed with follow-up required");
        } else {
            EXPECT_EQ(r.value().message, "Nice foo-theme was installed as an OBS theme into " + themes.string() +
                                             ". Open OBS Settings -> General to select it.");
        }
    }

    // What makes a package legacy, by the files it places: a .qss directly in
    // the themes folder (any letter case) and no .obt/.ovt anywhere.
    struct Package {
        std::vector<std::string> files;
        bool legacy;
    };
    for (const auto& p : std::vector<Package>{{{"Bar.QSS"}, true},
                                              {{"Bar/Bar.qss"}, false},
                                              {{"Baz.qss", "Baz/Baz.ovt"}, false},
                                              {{"Qux.qss", "Qux.obt"}, false}}) {
        // The package folder keeps earlier cases' files, but only this package's files are copied,
        // so each case is judged on its own list.
        std::vector<InstallCopyEntry> copies;
        for (const auto& f : p.files) {
            touch(pkg / f, "theme");
            copies.push_back({pkg / f, themes / f});
        }
        // The version is fixed at "30.2.0", which the loop above showed needs a follow-up when the
        // theme is legacy.
        auto r = install_theme(app, make_entry("foo-theme"), copies, themes, std::string("30.2.0"), true,
                               std::nullopt, flag);
        ASSERT_TRUE(r.ok() && r.value().success) << p.files[0];
        EXPECT_EQ(r.value().installedPlugin->status == model::InstalledPluginStatus::ManualStep, p.legacy)
            << p.files[0];
    }
}

TEST_F(Installers, ScriptGoesIntoItsOwnFolderOfTheScriptsFolder) {
    // With the portable marker and the OBS data folder removed, the script is expected under
    // user_scripts() rather than inside the OBS folder.
    fs::remove(obs_root / "portable_mode.txt");
    fs::remove_all(obs_root / "data");
    configure_obs(false);
    touch(env.root / "work/clock.lua", "lua");
    auto e = make_entry("clock");
    // The folder is named by moduleName, "clock-source", not by the id "clock".
    e.moduleName = "clock-source";
    auto r = install_obs_script(app, e, env.root / "work/clock.lua", "clock.lua", false, flag);
    ASSERT_TRUE(r.ok() && r.value().success) << (r.ok() ? r.value().message : r.error().display());
    const fs::path dest = user_scripts() / "clock-source/clock.lua";
    EXPECT_EQ(read_file(dest), "lua");
    const auto& rec = *r.value().installedPlugin;
    EXPECT_EQ(rec.installedFiles, std::vector<std::string>{"clock-source/clock.lua"});
    EXPECT_EQ(rec.status, model::InstalledPluginStatus::ManualStep);
    EXPECT_EQ(rec.sourceType, model::InstalledPluginSourceType::Script);
    // Both the record and the reply point at the placed file itself, the one the user must pick in
    // OBS.
    EXPECT_EQ(rec.downloadPath, dest.string());
    // No package id was given for a script, so none is recorded.
    EXPECT_FALSE(rec.packageId);
    EXPECT_EQ(r.value().downloadPath, dest.string());
    EXPECT_EQ(r.value().message, "Nice clock was installed as an OBS Script at " + dest.string() +
                                     ". In OBS, open Tools -> Scripts, click \"+\", and select that exact file.");
    EXPECT_EQ(events->last()["detail"], compose_script_attach_detail(dest.string()));
    EXPECT_EQ(compose_script_attach_detail("P"),
              "Installed OBS Script:\nP\n\nEnable it in OBS:\n1. Open OBS\n2. Go to Tools -> Scripts\n3. Click \"+\"\n"
              "4. Select this file: P");
    // A second install without overwrite conflicts. With overwrite it runs as a Repair, because
    // the version is unchanged.
    EXPECT_EQ(install_obs_script(app, e, env.root / "work/clock.lua", "clock.lua", false, flag).value().code,
              "FILE_CONFLICT");
    ASSERT_TRUE(install_obs_script(app, e, env.root / "work/clock.lua", "clock.lua", true, flag).value().success);
    EXPECT_EQ(load_state().installHistory.back().action, InstallHistoryAction::Repair);
}

TEST_F(Installers, ToolsAndBundlesNeedNoObsFolder) {
    // The OBS path is cleared from the saved state, so these installs run with no OBS folder
    // known.
    auto s = load_state();
    s.settings.obsPath.reset();
    save_state(s);
    touch(pkg / "tool/tool.exe", "exe");
    touch(pkg / "tool/res/a.html", "html");
    auto bundle = make_entry("dock");
    // A dock bundle is placed in managed-tools/<id> and recorded as ManualStep and Guided, with a
    // history note that OBS setup is still required.
    bundle.resourceInstallType = model::ResourceInstallType::DockBundle;
    auto r = install_standalone_package(app, bundle, pkg / "tool", false, std::nullopt, flag);
    ASSERT_TRUE(r.ok() && r.value().success) << (r.ok() ? r.value().message : r.error().display());
    const fs::path tool_dir = data_folder() / "managed-tools/dock";
    EXPECT_EQ(read_file(tool_dir / "tool.exe"), "exe");
    const auto& rec = *r.value().installedPlugin;
    EXPECT_EQ(rec.status, model::InstalledPluginStatus::ManualStep);
    EXPECT_EQ(rec.installKind, model::InstallKind::Guided);
    EXPECT_EQ(rec.sourceType, model::InstalledPluginSourceType::StandaloneTool);
    EXPECT_EQ(rec.installLocation, tool_dir.string());
    EXPECT_EQ(rec.downloadPath, tool_dir.string());
    EXPECT_EQ(r.value().message, "Nice dock was installed into the managed desktop tools library.");
    EXPECT_EQ(load_state().installHistory.back().message,
              "Managed bundle install completed. Follow-up OBS setup is still required.");

    auto tool = make_entry("tool");
    // With primary entry files, the message ends by listing their full paths joined by " | ", in
    // the entry's order.
    tool.obsFollowupSteps = {"one", "two"};
    tool.primaryEntryFiles = {{"main", "Main", "tool.exe"}, {"page", "Page", "res/a.html"}};
    r = install_standalone_package(app, tool, pkg / "tool", false, std::nullopt, flag);
    ASSERT_TRUE(r.ok() && r.value().success);
    const fs::path t = data_folder() / "managed-tools/tool";
    EXPECT_TRUE(r.value().message.ends_with(" Key files: " + (t / "tool.exe").string() + " | " +
                                            (t / "res/a.html").string() + "."))
        << r.value().message;

    // An entry that is neither a bundle nor has follow-up steps is recorded as Installed and Full.
    auto plain = make_entry("plain");
    r = install_standalone_package(app, plain, pkg / "tool", false, std::nullopt, flag);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().installedPlugin->status, model::InstalledPluginStatus::Installed);
    EXPECT_EQ(r.value().installedPlugin->installKind, model::InstallKind::Full);
}

// The developer entry point runs the same path as the archive flow after
// its extraction; uninstall through the real command restores the tree.
TEST_F(Installers, InstallFolderEntryPointAndUninstallCommand) {
    const auto start = snapshot_tree(obs_root);
    touch(env.root / "pkgdir/move-transition/bin/64bit/move-transition.dll", "dll");
    touch(env.root / "pkgdir/move-transition/data/locale/en-US.ini", "ini");
    const std::string package = (env.root / "pkgdir").string();
    // The folder given holds move-transition/. The JSON reply is read from stdout, and the
    // progress events, including the installing and completed stages, from stderr.
    auto installed = run_invoke({"--install-folder", "move-transition", package});
    auto out = json::Value::parse(installed.out);
    EXPECT_EQ(out["success"], true) << out.dump();
    EXPECT_TRUE(fs::exists(portable_plugins() / "move-transition/bin/64bit/move-transition.dll"));
    EXPECT_NE(installed.err.find("\"stage\":\"installing\""), std::string::npos);
    EXPECT_NE(installed.err.find("\"stage\":\"completed\""), std::string::npos);
    // Running the same folder again without --overwrite conflicts. With --overwrite it succeeds.
    auto again = json::Value::parse(run_invoke({"--install-folder", "move-transition", package}).out);
    EXPECT_EQ(again["code"], "FILE_CONFLICT");
    out = json::Value::parse(run_invoke({"--install-folder", "move-transition", package, "--overwrite"}).out);
    EXPECT_EQ(out["success"], true);
    out = json::Value::parse(run_invoke({"uninstall_plugin", R"({"pluginId":"move-transition"})"}).out);
    // The command removes exactly the two placed files.
    EXPECT_EQ(out["removedFiles"], 2) << out.dump();
    EXPECT_SAME_TREE(start, snapshot_tree(obs_root));
}

// Each name beside a file of the user's: one the record could not hold as it
// is on disk is refused before anything changes, naming it with its bytes
// escaped; a newline is held as it is (JSON escapes it) and removed exactly,
// and so is a name of the whole 255 bytes a name may take.
TEST_F(Installers, FolderInstallsOnlyWhatTheRecordNamesExactly) {
    // Taken from the real catalogue, because the refusal messages name the plugin by its catalogue
    // name.
    const std::string name = catalog::find_plugin(catalog::load_plugin_catalog().value(), "move-transition")->name;
    const std::string why_tail =
        ", so Velkin's install record could not name it exactly and an uninstall could not remove it. Nothing was "
        "changed.";
    const std::string lossy = "\xEF\xBF\xBD";  // U+FFFD, as a lossy record would read the name
    struct Case {
        std::string file, users;  // below move-transition/data/
        std::string error;        // empty: installed and removed
    };
    // users is the user's own file at the spot a misread name would point to. For the bad bytes it
    // is their lossy reading, for the backslash it is the folder split, for the newline it is the
    // text before the break, and for the last case (251 + ".ini" = 255 bytes) it is an unrelated
    // file.
    const std::vector<Case> cases = {
        {"\xFF\xFE-caf\xE9.ini", lossy + lossy + "-caf" + lossy + ".ini",
         "Could not install " + name +
             ": the file \"move-transition/data/\\xFF\\xFE-caf\\xE9.ini\" has a name that is not valid UTF-8" + why_tail},
        {"x\\y", "x/y",
         "Could not install " + name +
             ": the file \"move-transition/data/x\\y\" has a backslash in its name, which the record would read as a "
             "folder separator" + why_tail},
        {"line\nbreak.ini", "line", ""},
        {std::string(251, 'n') + ".ini", "mine.ini", ""},
    };
    configure_obs();
    for (const auto& c : cases) {
        SCOPED_TRACE(escaped_path(c.file));
        // Each case starts from an empty plugin folder and an empty package.
        fs::remove_all(portable_plugins() / "move-transition");
        fs::remove_all(pkg);
        touch(pkg / "move-transition/bin/64bit/move-transition.dll", "dll");
        touch(pkg / "move-transition/data" / c.file, "theirs");
        touch(portable_plugins() / "move-transition/data" / c.users, "mine");
        const auto before = snapshot_tree(obs_root);
        const std::string state_before = read_file(env.state_file());

        auto run = run_invoke({"--install-folder", "move-transition", pkg.string()});
        auto reply = json::Value::parse(run.out);
        if (!c.error.empty()) {
            EXPECT_EQ(reply["success"], false);
            // A refusal starting with "Could not install" gives INSTALL_FAILED, exactly this
            // message, and a state file left byte for byte.
            if (c.error.starts_with("Could not install")) {
                EXPECT_EQ(reply["code"], "INSTALL_FAILED");
                EXPECT_EQ(reply["message"], c.error);
                EXPECT_EQ(read_file(env.state_file()), state_before);
            } else {
                EXPECT_NE(reply["message"].get<std::string>().find(c.error), std::string::npos) << reply.dump();
                EXPECT_FALSE(load_state().installedPlugins.count("move-transition"));
            }
            EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
            continue;
        }
        ASSERT_EQ(reply["success"], true) << reply.dump();
        // The record holds the name exactly as on disk, for example with its newline.
        const auto recorded = load_state().installedPlugins.at("move-transition").installedFiles;
        EXPECT_EQ(recorded, (std::vector<std::string>{"move-transition/bin/64bit/move-transition.dll",
                                                      "move-transition/data/" + c.file}));
        EXPECT_EQ(read_file(portable_plugins() / "move-transition/data" / c.file), "theirs");
        auto removed = json::Value::parse(run_invoke({"uninstall_plugin", R"({"pluginId":"move-transition"})"}).out);
        // Only the two placed files go. The user's file stays, so the tree matches the one before
        // the install.
        EXPECT_EQ(removed["removedFiles"], 2) << removed.dump();
        EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
    }
}

}  // namespace
}  // namespace velkin::installs

namespace velkin::installs {
namespace {

// The tool folder must be exactly one folder directly inside managed-tools. Empty names, "." and
// "..", names with a separator of either kind, absolute paths and drive-style names are all
// refused with the same wording.
TEST_F(Installers, ManagedToolFolderIsOneFolderInsideTheLibrary) {
    auto ok = managed_tool_dir(app, "obs-tool");
    ASSERT_TRUE(ok) << ok.error().display();
    EXPECT_EQ(ok.value(), data_folder() / "managed-tools/obs-tool");
    for (const char* name : {"", ".", "..", "../outside", "a/b", "a\\b", "/etc", "C:x"}) {
        auto refused = managed_tool_dir(app, name);
        ASSERT_FALSE(refused) << name;
        EXPECT_NE(refused.error().display().find("is not a safe folder name"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace velkin::installs
