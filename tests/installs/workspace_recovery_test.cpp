#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/loopback_server.hpp"
#include "installs/apply/journal.hpp"
#include "installs/journal_fixture.hpp"
#include "installs/sources/workspace.hpp"

// Workspaces and staging folders left by dead runs: what recovery removes,
// and what it leaves because it is not the program's.

namespace velkin::test_support {
namespace {

TEST_F(InstallJournalTest, AWorkspaceRemovalKilledAtAnyStepIsFinishedByTheNextStart) {
    LoopbackServer srv;
    // The catalogue's ZIP of the add-on, whatever its release: bytes that are no archive.
    srv.server().Get(R"(/.*\.zip)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(4096, 'x'), "application/zip");
    });
    srv.start();
    env.set("VELKIN_HOST_OVERRIDES", "github.com=" + srv.base() + ",api.github.com=" + srv.base());
    const fs::path tmp = env.root / "tmp";
    auto dead_workspace = [&] {
        const fs::path ws = tmp / "velkin-move-transition-Dd42Xy";
        write_file(ws / ".velkin-workspace.lock", "");
        write_file(ws / "move-transition.zip", "package");
        write_file(ws / "extracted/move-transition/bin/64bit/move-transition.dll", "dll");
        write_file(ws / "zz-last", "after the lock file");
    };
    struct Case {
        std::string name, command, args;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"a failed install's clean-up", "install_plugin",
         R"({"request":{"pluginId":"move-transition","packageId":"windows-zip"}})", [] {}},
        {"a recovery's removal of a dead workspace", "uninstall_plugin", R"({"pluginId":"move-transition"})",
         dead_workspace},
    };
    for (const auto& c : cases) {
        int steps = 0;
        for (int at = 1; at < 20; ++at) {
            SCOPED_TRACE(c.name + ", killed before step " + std::to_string(at));
            fs::remove_all(tmp);
            fs::create_directories(tmp);
            c.arrange();
            const int status = run_child_command(c.command, c.args, "workspace-removal-" + std::to_string(at));
            if (!killed(status)) break;
            ++steps;
            EXPECT_NE(names_in(tmp), std::vector<std::string>{});
            installs::recover_interrupted_installs(app);
            EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
            installs::recover_interrupted_installs(app);
            EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
        }
        // Each entry, the rename to the staging name, the lock file, the folder.
        EXPECT_GE(steps, 4) << c.name;
        EXPECT_EQ(names_in(tmp), std::vector<std::string>{}) << c.name;
    }
}

// A folder of a staging workspace's name holds only the lock file the
// program puts there, or nothing: one that holds anything else, whose lock
// file is a link or a FIFO, or that is another user's, is not the program's,
// and stays as it is, said once in the log. So do links and foreign folders
// of a workspace's name.
TEST_F(InstallJournalTest, FoldersNamedLikeWorkspacesThatAreNotTheProgramsStay) {
    start_log();
    const fs::path tmp = env.root / "tmp", elsewhere = env.root / "elsewhere";
    write_file(elsewhere / "target.txt", "someone's");
    write_file(elsewhere / "folder/.velkin-workspace.lock", "");
    write_file(tmp / ".velkin-new-move-transition-Th3sis/thesis.txt", "chapter one");
    write_file(tmp / ".velkin-new-move-transition-Th3sis/drafts/two.txt", "chapter two");
    write_file(tmp / ".velkin-new-move-transition-Both11/.velkin-workspace.lock", "");
    write_file(tmp / ".velkin-new-move-transition-Both11/notes.txt", "mine");
    fs::create_directories(tmp / ".velkin-new-move-transition-Link22");
    fs::create_symlink(elsewhere / "target.txt", tmp / ".velkin-new-move-transition-Link22/.velkin-workspace.lock");
    fs::create_directories(tmp / ".velkin-new-move-transition-Fifo33");
    ASSERT_EQ(::mkfifo((tmp / ".velkin-new-move-transition-Fifo33/.velkin-workspace.lock").c_str(), 0600), 0);
    fs::create_directory_symlink(elsewhere / "folder", tmp / ".velkin-new-move-transition-Dir44x");
    fs::create_directory_symlink(elsewhere / "folder", tmp / "velkin-move-transition-Dir55x");
    write_file(tmp / "velkin-move-transition-Fifo66/keep.txt", "");
    ASSERT_EQ(::mkfifo((tmp / "velkin-move-transition-Fifo66/.velkin-workspace.lock").c_str(), 0600), 0);
    std::vector<std::string> kept{".velkin-new-move-transition-Both11", ".velkin-new-move-transition-Dir44x",
                                  ".velkin-new-move-transition-Fifo33",
                                  ".velkin-new-move-transition-Link22", ".velkin-new-move-transition-Th3sis"};
    if (::geteuid() == 0) {
        // Another user's, world-writable, in a shared temporary folder.
        for (const std::string name : {".velkin-new-move-transition-Usr77x", "velkin-move-transition-Usr88x"}) {
            write_file(tmp / name / ".velkin-workspace.lock", "");
            write_file(tmp / name / "theirs.txt", "theirs");
            for (const auto& p : {tmp / name, tmp / name / ".velkin-workspace.lock", tmp / name / "theirs.txt"})
                ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0);
            fs::permissions(tmp / name, fs::perms::all);
        }
        write_file(tmp / ".velkin-new-move-transition-Usr99x/.velkin-workspace.lock", "");
        ASSERT_EQ(::lchown((tmp / ".velkin-new-move-transition-Usr99x").c_str(), 65534, 65534), 0);
        kept.push_back(".velkin-new-move-transition-Usr77x");
        kept.push_back(".velkin-new-move-transition-Usr99x");
    }
    const auto before = snapshot_tree(tmp), other = snapshot_tree(elsewhere);

    installs::recover_interrupted_installs(app);
    installs::recover_interrupted_installs(app);

    EXPECT_SAME_TREE(before, snapshot_tree(tmp));
    EXPECT_SAME_TREE(other, snapshot_tree(elsewhere));
    const std::string text = log_text();
    for (const auto& name : kept) {
        const std::string line = "left " + (tmp / name).string() + " in place";
        const auto first = text.find(line);
        EXPECT_NE(first, std::string::npos) << name;
        EXPECT_EQ(text.find(line, first + 1), std::string::npos) << name;
    }
}

TEST_F(InstallJournalTest, LeftOversOfDeadRunsGoAndLiveOnesStay) {
    const fs::path tmp = env.root / "tmp", vendor = env.home / "Downloads/Velkin";
    write_file(tmp / "velkin-move-transition-aB3dE9/.velkin-workspace.lock", "");
    write_file(tmp / "velkin-move-transition-aB3dE9/.pkg.zip.part-Qw12Er", "half");
    write_file(tmp / "velkin-bench-chromium-Xy12Z9/profile", "another program's");
    // Killed while its workspace was being made: before its lock file
    // existed, and before it was locked.
    fs::create_directories(tmp / ".velkin-new-move-transition-Kd82Lm");
    write_file(tmp / ".velkin-new-move-transition-Pq34Rs/.velkin-workspace.lock", "");
    // Another program's empty folder that only looks like a workspace.
    fs::create_directories(tmp / "velkin-chromium-Ab12Cd");
    auto live = installs::InstallWorkspace::create(kId);
    ASSERT_TRUE(live.ok());
    write_file(vendor / ".obs-tool.exe.part-a1B2c3", "half");
    write_file(vendor / ".other.exe.part-q9w8e7", "being written");
    write_file(vendor / "obs-tool.exe", "whole");
    auto held = platform::fs::FileLock::try_existing(vendor / ".other.exe.part-q9w8e7");
    ASSERT_TRUE(held.ok() && held.value().has_value());
    write_file(data_folder() / ".state.json.4242-0.tmp", "{");

    installs::recover_interrupted_installs(app);

    EXPECT_EQ(names_in(tmp), (std::vector<std::string>{"velkin-bench-chromium-Xy12Z9", "velkin-chromium-Ab12Cd",
                                                       live.value().path().filename().string()}));
    EXPECT_EQ(names_in(vendor), (std::vector<std::string>{".other.exe.part-q9w8e7", "obs-tool.exe"}));
    EXPECT_FALSE(fs::exists(data_folder() / ".state.json.4242-0.tmp"));
    EXPECT_TRUE(fs::exists(data_folder() / "state.json"));
    EXPECT_FALSE(fs::exists(journals()));
}

}  // namespace
}  // namespace velkin::test_support
