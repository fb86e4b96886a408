// Installs that die part way: a real child process (velkin-invoke) is
// killed at each stage of an overwriting install, and the next start must
// leave the OBS tree as it was before, or as the finished install left it
// when its record was saved, with no backup, journal or temporary file left
// behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "installs/apply/journal.hpp"
#include "installs/journal_fixture.hpp"

namespace velkin::test_support {
namespace {

TEST_F(InstallJournalTest, AKilledInstallIsUndoneOrFinishedAtTheNextStart) {
    const std::vector<std::string> stages{"journal", "backups", "copied-1", "copied-2", "copied-4", "verified",
                                          "recorded"};
    for (bool update : {false, true}) {
        // What the finished install leaves, for the kill after the record.
        prepare(update);
        ASSERT_EQ(run_child_install(package("two"), std::nullopt), 0);
        const auto finished = snapshot_tree(obs_root);

        for (const auto& stage : stages) {
            SCOPED_TRACE(std::string(update ? "update, " : "over a hand-installed copy, ") + "killed at " + stage);
            prepare(update);
            const auto before = snapshot_tree(obs_root);
            const auto state_before = load_state();
            const auto backups_before = names_in(backups());

            const int status = run_child_install(package("two"), stage);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            // Beside the journal, the killed run's lock files, which recovery removes.
            auto left = names_in(journals());
            ASSERT_EQ(std::count_if(left.begin(), left.end(), [](const auto& n) { return n.ends_with(".journal"); }), 1);

            installs::recover_interrupted_installs(app);

            const auto state = load_state();
            if (stage == "recorded") {
                EXPECT_SAME_TREE(finished, snapshot_tree(obs_root));
                ASSERT_EQ(state.installedPlugins.count(kId), 1u);
                const auto& record = state.installedPlugins.at(kId);
                ASSERT_TRUE(record.backup.has_value());
                // Only the new run's backup remains: the one it superseded went.
                EXPECT_EQ(names_in(backups()),
                          std::vector<std::string>{fs::path(record.backup->backupRoot).filename().string()});
                EXPECT_EQ(read_file(fs::path(record.backup->backupRoot) / kId / "bin/64bit/move-transition.dll"),
                          update ? "dll one" : "hand-installed dll");
            } else {
                EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
                EXPECT_EQ(state.installedPlugins, state_before.installedPlugins);
                EXPECT_EQ(names_in(backups()), backups_before);
            }
            expect_nothing_left_behind();
        }
    }
}

// The data folder moved to another disk and linked back, or a link above
// it: links there are the user's arrangement. A killed install over a
// hand-installed file is undone, a finished one and its uninstall leave no
// backup, and no journal is set aside.
TEST_F(InstallJournalTest, BackupsBehindALinkedDataFolderAreRecoveredAndRemoved) {
    const fs::path disk = env.root / "other-disk", share = env.home / ".local/share";
    const std::vector<std::pair<std::string, std::function<void()>>> arrangements{
        {"no link", [] {}},
        {"the data folder a link",
         [&] {
             fs::create_directories(disk);
             fs::rename(data_folder(), disk / "com.velkin.desktop");
             fs::create_directory_symlink(disk / "com.velkin.desktop", data_folder());
         }},
        {"the folder above it a link",
         [&] {
             fs::create_directories(disk);
             fs::rename(share, disk / "share");
             fs::create_directory_symlink(disk / "share", share);
         }},
    };
    for (const auto& [name, arrange] : arrangements) {
        SCOPED_TRACE(name);
        // The folders go back in place before each arrangement.
        if (fs::is_symlink(data_folder())) {
            fs::remove(data_folder());
            fs::rename(disk / "com.velkin.desktop", data_folder());
        } else if (fs::is_symlink(share)) {
            fs::remove(share);
            fs::rename(disk / "share", share);
        }
        prepare(false);
        arrange();
        const auto before = snapshot_tree(obs_root);

        ASSERT_TRUE(killed(run_child_install(package("two"), "verified")));
        ASSERT_NE(read_file(module_dir() / "bin/64bit/move-transition.dll"), "hand-installed dll");
        installs::recover_interrupted_installs(app);
        EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
        EXPECT_EQ(names_in(backups()), std::vector<std::string>{});
        expect_nothing_left_behind();

        ASSERT_EQ(run_child_install(package("two"), std::nullopt), 0);
        EXPECT_EQ(names_in(backups()).size(), 1u);
        auto removed = call_json("uninstall_plugin", {{"pluginId", kId}});
        EXPECT_TRUE(removed["success"].get<bool>()) << removed.dump();
        EXPECT_FALSE(fs::exists(backups()));
        expect_nothing_left_behind();
    }
}

// A workspace's removal cut before any of its steps, at the end of a failed
// install (a package that is no archive) and in a recovery removing a dead
// run's workspace: the next start leaves nothing in the temporary folder.
// A journal must not reach beyond its install folder and the plugin's own
// backups: one that does is set aside whole, with one line, and nothing else
// changes.
// A run that overwrites nothing makes no backup folder: only its time tells
// its record from the older one, so its kill before the save is undone, not
// taken for a finished run.
TEST_F(InstallJournalTest, AKilledRunThatReplacedNothingIsUndoneBesideAnOlderRecord) {
    prepare(true);
    fs::remove_all(module_dir());  // the recorded files are gone: the next run places only new ones
    const auto before = snapshot_tree(obs_root);
    const auto state_before = load_state();
    ASSERT_EQ(state_before.installedPlugins.count(kId), 1u);
    const auto backups_before = names_in(backups());

    const int status = run_child_install(package("two"), "verified");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(names_in(backups()), backups_before);  // nothing replaced, so no backup folder
    ASSERT_FALSE(the_journal().empty());

    installs::recover_interrupted_installs(app);

    EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
    EXPECT_EQ(load_state().installedPlugins, state_before.installedPlugins);
    expect_nothing_left_behind();
}

TEST_F(InstallJournalTest, AJournalThatReachesElsewhereIsSetAsideAndNothingChanges) {
    start_log();
    const fs::path elsewhere = env.root / "elsewhere";
    const fs::path dll = module_dir() / "bin/64bit/move-transition.dll";
    const std::string dll_tracked = kId + "/bin/64bit/move-transition.dll";
    // Made again before each case, so one failing case does not hide the next.
    auto victims = [&] {
        write_file(env.home / "notes.txt", "mine");
        write_file(dll, "hand-installed dll");
        write_file(elsewhere / "foreign.dll", "foreign");
        write_file(elsewhere / "stamp" / dll_tracked, "foreign");
        write_file(data_folder() / "install-backups/other/stamp" / dll_tracked, "another plugin's");
        fs::create_directories(elsewhere / "empty");
    };

    using C = installs::JournalContent;
    struct Case {
        std::string name;
        std::function<void(C&)> change;
        std::function<void()> arrange = [] {};
    };
    const fs::path stamp = backups() / "stamp";
    const std::vector<Case> cases{
        {"its folder is /", [&](C& c) { c.installRoot = "/"; c.operations = {{env.home / "notes.txt", "notes.txt", false}}; }},
        {"its folder is home", [&](C& c) { c.installRoot = env.home; c.operations = {{env.home / "notes.txt", "notes.txt", false}}; }},
        {"its folder is above home", [&](C& c) { c.installRoot = env.root; c.operations = {{env.home / "notes.txt", "home/notes.txt", false}}; }},
        {"its folder is app data",
         [&](C& c) { c.installRoot = data_folder(); c.operations = {{data_folder() / "state.json", "state.json", false}}; }},
        {"its folder is relative", [&](C& c) { c.installRoot = "obs-studio/data/plugins"; }},
        {"a file outside", [&](C& c) { c.operations.push_back({elsewhere / "foreign.dll", "x", false}); }},
        {"a file climbing out",
         [&](C& c) { c.operations.push_back({portable_plugins() / "../../../elsewhere/foreign.dll", "x", false}); }},
        {"a folder outside", [&](C& c) { c.createdDirectories.push_back(elsewhere / "empty"); }},
        {"backups outside install-backups", [&](C& c) { c.backupRoot = elsewhere / "stamp"; }},
        {"another plugin's backups", [&](C& c) { c.backupRoot = data_folder() / "install-backups/other/stamp"; }},
        {"a tracked path climbing out of the backups",
         [&](C& c) { c.operations[0].trackedPath = "../../../state.json"; }},
        {"a link on the way to the backups", [&](C&) {},
         [&] {
             fs::create_directories(backups().parent_path());
             fs::create_directory_symlink(elsewhere, backups());
         }},
        {"a backup folder that is a link", [&](C&) {},
         [&] {
             fs::create_directories(backups());
             fs::create_directory_symlink(elsewhere / "stamp", stamp);
         }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        C c;
        c.pluginId = kId;
        c.pid = 1;
        c.installedAt = "2024-05-01T00:00:00Z";
        c.installRoot = portable_plugins();
        c.backupRoot = stamp;
        c.operations = {{dll, dll_tracked, true}, {module_dir() / "bin/64bit/move-transition.pdb", kId + "/x.pdb", false}};
        cases[i].change(c);
        victims();
        cases[i].arrange();
        const fs::path journal = journals() / ("run-" + std::to_string(i) + ".journal");
        write_file(journal, installs::write_journal_text(c));
        const auto home = snapshot_tree(env.home), other = snapshot_tree(elsewhere), obs = snapshot_tree(obs_root);

        installs::recover_interrupted_installs(app);

        EXPECT_EQ(names_in(journals()), std::vector<std::string>{journal.filename().string() + ".invalid"});
        std::error_code ec;
        fs::rename(journals() / (journal.filename().string() + ".invalid"), journal, ec);
        EXPECT_SAME_TREE(home, snapshot_tree(env.home));
        EXPECT_SAME_TREE(other, snapshot_tree(elsewhere));
        EXPECT_SAME_TREE(obs, snapshot_tree(obs_root));
        const std::string text = log_text();
        std::size_t lines = 0;
        for (auto at = text.find("set aside as "); at != std::string::npos; at = text.find("set aside as ", at + 1))
            ++lines;
        EXPECT_EQ(lines, i + 1);
        EXPECT_NE(text.find(journal.filename().string() + ".invalid"), std::string::npos);
        fs::remove(journal, ec);
        fs::remove_all(backups());
    }
}

// A journal that cannot be renamed (something stands at its ".invalid"
// name) is left as it is, and the line says so without claiming it was set
// aside.
TEST_F(InstallJournalTest, AJournalThatCannotBeRenamedStaysAndSaysSo) {
    start_log();
    installs::JournalContent c;
    c.pluginId = kId;
    c.installRoot = portable_plugins();
    c.operations = {{env.root / "elsewhere/foreign.dll", "x", false}};
    const fs::path journal = journals() / "run-1.journal";
    write_file(journal, installs::write_journal_text(c));
    write_file(journals() / "run-1.journal.invalid/planted", "");

    installs::recover_interrupted_installs(app);

    EXPECT_EQ(names_in(journals()), (std::vector<std::string>{"run-1.journal", "run-1.journal.invalid"}));
    EXPECT_EQ(read_file(journal), installs::write_journal_text(c));
    const std::string text = log_text();
    EXPECT_EQ(text.find("set aside"), std::string::npos) << text;
    const std::string said = "install journal " + journal.string() + " could not be renamed to " + journal.string() +
                             ".invalid: I/O error: Is a directory";
    EXPECT_NE(text.find(said), std::string::npos) << text;
}

// A run whose folder is no install folder now (the OBS path was changed
// after the kill) may hold the only originals: its journal waits untouched
// and is recovered once the folder is a target again.
TEST_F(InstallJournalTest, AJournalOfAnotherTargetWaitsUntilItIsOneAgain) {
    prepare(false);
    const auto before = snapshot_tree(obs_root);
    const int status = run_child_install(package("two"), "copied-2");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const fs::path journal = the_journal();
    ASSERT_FALSE(journal.empty());
    const auto killed = snapshot_tree(obs_root), backups_killed = snapshot_tree(backups());

    const fs::path other = env.root / "other-obs";
    make_obs(other);
    auto s = load_state();
    s.settings.obsPath = other.string();
    save_state(s);
    installs::recover_interrupted_installs(app);
    EXPECT_EQ(the_journal(), journal);
    EXPECT_SAME_TREE(killed, snapshot_tree(obs_root));
    EXPECT_SAME_TREE(backups_killed, snapshot_tree(backups()));

    configure_obs();
    installs::recover_interrupted_installs(app);
    EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
    expect_nothing_left_behind();
}

// A restore skipped (a folder on the way became a link) or failed, or
// restores that cannot be made durable: the backup and the journal stay, the
// line names the file, and a later recovery finishes the job.
TEST_F(InstallJournalTest, ARestoreNotDoneKeepsTheBackupAndTheJournal) {
    start_log();
    const fs::path data = module_dir() / "data", moved = env.root / "moved-data";
    struct Case {
        std::string name, logged;
        std::function<void(test_support::FailingFileOps&)> arm;
        std::function<void()> undo = [] {};
    };
    const std::vector<Case> cases{
        {"a link on the way", "Could not restore " + kId + "/data/locale/en-US.ini from backup: a folder on the way",
         [&](auto&) {
             fs::rename(data, moved);
             fs::create_directory_symlink(moved, data);
         },
         [&] {
             fs::remove(data);
             fs::rename(moved, data);
         }},
        {"the restore fails", "from backup: Input/output error", [](auto& o) { o.fail_entry_copy = 1; }},
        {"the sync fails", "Could not make the restored files in ", [](auto& o) { o.fail_sync = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(false);
        const auto before = snapshot_tree(obs_root);
        ASSERT_TRUE(WIFSIGNALED(run_child_install(package("two"), "verified")));
        const fs::path journal = the_journal();
        {
            test_support::FailingFileOps ops;
            c.arm(ops);
            installs::ScopedFileOps scope(ops);
            installs::recover_interrupted_installs(app);
        }
        EXPECT_EQ(the_journal(), journal);
        EXPECT_EQ(names_in(backups()).size(), 1u);
        EXPECT_NE(log_text().find(c.logged), std::string::npos) << c.logged;

        c.undo();
        installs::recover_interrupted_installs(app);
        EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
        EXPECT_EQ(names_in(backups()), std::vector<std::string>{});
        expect_nothing_left_behind();
    }
}

// What runs killed before their journal existed leave (a workspace with
// the download, or still empty, a partial vendor download, a state save's
// temporary file) goes at the next recovery; what a live run holds, or
// another program made, stays.
TEST_F(InstallJournalTest, ALiveRunsJournalIsLeftAlone) {
    installs::JournalContent c;
    c.pluginId = kId;
    c.installRoot = portable_plugins();
    c.operations.push_back({module_dir() / "bin/64bit/move-transition.dll", kId + "/bin/64bit/move-transition.dll",
                            false});
    write_file(module_dir() / "bin/64bit/move-transition.dll", "being placed");
    auto live = installs::InstallJournal::begin(app, c);
    ASSERT_TRUE(live.ok());
    installs::recover_interrupted_installs(app);
    EXPECT_EQ(read_file(module_dir() / "bin/64bit/move-transition.dll"), "being placed");
    EXPECT_EQ(names_in(journals()).size(), 1u);
    live.value()->finish();
    EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
}

TEST(InstallJournalText, PathsWithAnyByteSurviveAndDamagedTextIsRefused) {
    installs::JournalContent c;
    c.pluginId = "p";
    c.pid = 42;
    c.installedAt = "2024-05-01T00:00:00Z";
    c.installRoot = "/obs/plugins";
    c.workspace = "/tmp/velkin-p-abc";
    c.backupRoot = "/data/install-backups/p/20240501-000000";
    c.previousBackupRoot = "/data/install-backups/p/old";
    c.createdDirectories = {"/obs/plugins/p", "/obs/plugins/p/tab\there"};
    c.operations = {{"/obs/plugins/p/new\nline%.dll", "p/new\nline%.dll", false},
                    {"/obs/plugins/p/\xff.ini", "p/\xff.ini", true}};
    const std::string text = installs::write_journal_text(c);
    auto back = installs::read_journal_text(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(installs::write_journal_text(*back), text);
    EXPECT_EQ(back->operations[0].destination, c.operations[0].destination);
    EXPECT_TRUE(back->operations[1].existed);
    EXPECT_EQ(back->createdDirectories, c.createdDirectories);
    // Cut short, or with an unknown field: no journal.
    EXPECT_FALSE(installs::read_journal_text(text.substr(0, text.size() - 4)).has_value());
    EXPECT_FALSE(installs::read_journal_text("velkin-install-journal 1\nodd\tx\nend\n").has_value());
}

TEST(InstallJournalFirstStart, WithNoJournalFolderNothingIsMadeOrPrinted) {
    EnvSandbox env;
    AppContext app;
    testing::internal::CaptureStderr();
    installs::recover_interrupted_installs(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(env.home / ".local/share/com.velkin.desktop"));
}

}  // namespace
}  // namespace velkin::test_support
