// Installs that die part way: a real child process (velkin-invoke) is
// killed at each stage of an overwriting install, and the next start must
// leave the OBS tree as it was before, or as the finished install left it
// when its record was saved, with no backup, journal or temporary file left
// behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installs/apply/journal.hpp"
#include "installs/install_fixture.hpp"

namespace velkin::test_support {
namespace {

namespace fs = std::filesystem;

const std::string kId = "move-transition";

// Runs velkin-invoke --install-folder in a child; the wait status.
int run_child_install(const fs::path& package, const std::optional<std::string>& kill_at) {
    pid_t pid = fork();
    if (pid == 0) {
        if (kill_at) ::setenv("VELKIN_TEST_KILL_AT", kill_at->c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        execl(VELKIN_INVOKE_PATH, VELKIN_INVOKE_PATH, "--install-folder", kId.c_str(), package.c_str(), "--overwrite",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class InstallJournalTest : public InstallTest {
protected:
    InstallJournalTest() { configure_obs(); }

    fs::path module_dir() const { return portable_plugins() / kId; }
    fs::path backups() const { return data_folder() / "install-backups" / kId; }
    fs::path journals() const { return data_folder() / "install-journals"; }

    // Four files: the DLL and en-US.ini replace hand-installed copies, the
    // PDB and de-DE.ini are new.
    fs::path package(const std::string& tag) {
        const fs::path root = env.root / ("pkg-" + tag);
        const fs::path m = root / kId;
        write_file(m / "bin/64bit/move-transition.dll", "dll " + tag);
        write_file(m / "bin/64bit/move-transition.pdb", "pdb " + tag);
        write_file(m / "data/locale/de-DE.ini", "de " + tag);
        write_file(m / "data/locale/en-US.ini", "en " + tag);
        return root;
    }

    // A hand-installed copy in the OBS tree and no record; with `update`,
    // a finished install of the first package on top of it.
    void prepare(bool update) {
        fs::remove_all(module_dir());
        fs::remove_all(data_folder() / "install-backups");
        fs::remove_all(journals());
        auto s = load_state();
        s.installedPlugins.clear();
        save_state(s);
        write_file(module_dir() / "bin/64bit/move-transition.dll", "hand-installed dll");
        write_file(module_dir() / "data/locale/en-US.ini", "hand-installed en");
        if (update) ASSERT_EQ(run_child_install(package("one"), std::nullopt), 0);
    }

    void expect_nothing_left_behind() {
        EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
        EXPECT_EQ(names_in(env.root / "tmp"), std::vector<std::string>{});
    }
};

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
