#pragma once
// Runs of velkin-invoke killed at a stage, and the sandbox their journals,
// backups and workspaces are checked in.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <optional>

#include "core/log.hpp"
#include "fixtures/invoke_run.hpp"
#include "installs/install_fixture.hpp"

namespace velkin::test_support {

namespace fs = std::filesystem;

inline const std::string kId = "move-transition";

// Runs velkin-invoke --install-folder, killed at `kill_at` when given; the wait status.
inline int run_child_install(const fs::path& package, const std::optional<std::string>& kill_at) {
    std::vector<std::string> env;
    if (kill_at) env.push_back("VELKIN_TEST_KILL_AT=" + *kill_at);
    return run_invoke({"--install-folder", kId, package.string(), "--overwrite"}, {}, env).wait_status;
}

// Runs `velkin-invoke COMMAND ARGS`, killed at `kill_at`; the wait status.
inline int run_child_command(const std::string& command, const std::string& args, const std::string& kill_at) {
    return run_invoke({command, args}, {}, {"VELKIN_TEST_KILL_AT=" + kill_at}).wait_status;
}

inline bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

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
        if (update) {
            ASSERT_EQ(run_child_install(package("one"), std::nullopt), 0);
        }
    }

    // The one journal left, by name (a killed run also leaves its lock files).
    fs::path the_journal() {
        auto names = names_in(journals());
        std::erase_if(names, [](const std::string& n) { return !n.ends_with(".journal"); });
        return names.size() == 1 ? journals() / names[0] : fs::path();
    }
    // Log lines of the recoveries, read from the log file.
    std::string log_text() {
        log::shutdown();
        std::string text = read_file(env.root / "logs/velkin.log");
        EXPECT_TRUE(log::init({.folder = env.root / "logs", .to_stdout = false}));
        return text;
    }
    void start_log() { ASSERT_TRUE(log::init({.folder = env.root / "logs", .to_stdout = false})); }
    ~InstallJournalTest() override { log::shutdown(); }

    void expect_nothing_left_behind() {
        EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
        EXPECT_EQ(names_in(env.root / "tmp"), std::vector<std::string>{});
    }
};

}  // namespace velkin::test_support
