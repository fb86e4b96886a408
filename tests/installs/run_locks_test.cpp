// Runs in different processes (the window, velkin-invoke and the test
// bridge share the app data folder). The run locks are open-file locks, so
// one taken here by the test stands for another process's; one case forks
// to show it across a real process boundary and a holder that is killed.

#include "installs/apply/run_locks.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "fixtures/wait.hpp"
#include "installs/apply/journal.hpp"
#include "installs/install_fixture.hpp"
#include "maintenance/maintenance.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::lock_request_waits_on;
using test_support::names_in;
using test_support::touch;
using test_support::wait_until;

constexpr const char* kBeingInstalled =
    "This plugin could not be removed automatically. It is being installed right now; wait for that install to "
    "finish, then try again.";

class RunLocks : public test_support::InstallTest {
protected:
    RunLocks() { configure_obs(); }
    fs::path journals() const { return data_folder() / "install-journals"; }
    fs::path loc() const { return env.root / "obs/plugins"; }
    void track(const std::string& id) {
        touch(loc() / (id + ".dll"));
        auto s = load_state();
        s.installedPlugins[id] = test_support::tracked_record(id, loc(), {id + ".dll"});
        save_state(s);
    }
    // "p" is in no catalogue: a run that gets through ends at once, with no download.
    json::Value install(const std::string& id) {
        Reply r = call("install_plugin", json::Value{{"request", {{"pluginId", id}}}});
        EXPECT_TRUE(r.ok) << r.body;
        return json::Value::parse(r.body);
    }
    Reply uninstall(const std::string& id) { return call("uninstall_plugin", {{"pluginId", id}}); }
};

TEST(PluginLockName, EveryIdGetsItsOwnPlainFileName) {
    const std::string long_id(300, 'a');
    struct Case {
        std::string id, name;
    } cases[] = {
        {"move-transition", "plugin-move-transition.lock"},
        {"../x", "plugin-..%2Fx.lock"},
        {"a b%", "plugin-a%20b%25.lock"},
        {"", "plugin-.lock"},
        {"caf\xc3\xa9~", "plugin-caf%C3%A9%7E.lock"},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin_lock_name(c.id), c.name) << c.id;
    const std::string cut = plugin_lock_name(long_id);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_NE(cut, plugin_lock_name(long_id + "b"));
}

TEST_F(RunLocks, AnInstallInAnotherProcessRefusesInstallAndUninstallOfItsIdOnly) {
    track("p");
    {
        auto other = PluginRunLock::for_install(app, "p");
        ASSERT_FALSE(other.refused());
        auto second = install("p");
        EXPECT_EQ(second["code"], "INSTALL_IN_PROGRESS");
        EXPECT_EQ(second["message"], "p is already being installed. Wait for it to finish or cancel it first.");
        Reply r = uninstall("p");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.body, kBeingInstalled);
        EXPECT_TRUE(fs::exists(loc() / "p.dll"));
        EXPECT_TRUE(load_state().installedPlugins.count("p"));
        // Another id is not held up.
        EXPECT_EQ(install("q")["code"], "PLUGIN_NOT_FOUND");
    }
    EXPECT_TRUE(uninstall("p").ok);
    EXPECT_FALSE(fs::exists(loc() / "p.dll"));
    EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
}

TEST_F(RunLocks, RunsOfAnIdWaitWhileAnotherProcessUninstallsIt) {
    const fs::path lock_file = journals() / plugin_lock_name("p");
    for (bool installing : {true, false}) {
        SCOPED_TRACE(installing ? "install" : "uninstall");
        track("p");
        std::optional<PluginRunLock> other(PluginRunLock::for_uninstall(app, "p"));
        ASSERT_FALSE(other->refused());
        auto run = std::async(std::launch::async, [&] {
            return installing ? call("install_plugin", json::Value{{"request", {{"pluginId", "p"}}}}) : uninstall("p");
        });
        ASSERT_TRUE(wait_until([&] { return lock_request_waits_on(lock_file); }));
        EXPECT_TRUE(load_state().installedPlugins.count("p"));
        other.reset();
        Reply r = run.get();
        ASSERT_TRUE(r.ok) << r.body;
        if (installing) EXPECT_EQ(json::Value::parse(r.body)["code"], "PLUGIN_NOT_FOUND");
        else EXPECT_FALSE(load_state().installedPlugins.count("p"));
        EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
    }
}

// A real second process holds the lock, then is killed: its lock ends with
// it, and the file it leaves is taken over and removed by the next run.
TEST_F(RunLocks, AHolderInAnotherProcessRefusesUntilItIsKilled) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = PluginRunLock::for_install(app, "p");
        (void)!::write(ready[1], held.refused() ? "n" : "y", 1);
        for (;;) ::pause();
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    EXPECT_EQ(install("p")["code"], "INSTALL_IN_PROGRESS");

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(names_in(journals()), std::vector<std::string>{plugin_lock_name("p")});
    EXPECT_EQ(install("p")["code"], "PLUGIN_NOT_FOUND");
    EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
}

TEST_F(RunLocks, ResetIsRefusedWhileAnotherProcessHasALiveJournal) {
    auto s = load_state();
    s.settings.theme = "light";
    save_state(s);
    touch(cache_folder() / "c1");
    touch(data_folder() / "install-backups/p/20240101-000000/p/x.dll");
    JournalContent c;
    c.pluginId = "p";
    c.installRoot = portable_plugins();
    auto live = InstallJournal::begin(app, c);
    ASSERT_TRUE(live.ok());

    Reply r = call("reset_app_state");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, maintenance::kResetWhileInstallingMessage);
    EXPECT_EQ(load_state().settings.theme, "light");
    EXPECT_TRUE(fs::exists(cache_folder() / "c1"));
    EXPECT_TRUE(fs::exists(data_folder() / "install-backups/p/20240101-000000/p/x.dll"));
    EXPECT_EQ(names_in(journals()).size(), 1u);

    live.value()->finish();
    EXPECT_TRUE(call("reset_app_state").ok);
    EXPECT_FALSE(fs::exists(data_folder() / "install-backups"));
    EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
}

// Neither misses the other: a journal waits for a running reset, and a
// reset waits for a journal being started, then sees it.
TEST_F(RunLocks, AJournalAndAResetInTwoProcessesTakeTurns) {
    const fs::path reset_lock = journals() / "reset.lock";
    std::vector<JournalOperation> ops{{portable_plugins() / "p/p.dll", "p/p.dll", true}};
    touch(portable_plugins() / "p/p.dll");
    {
        std::optional<platform::fs::SlotLock> resetting(hold_runs_off_for_reset(app));
        ASSERT_TRUE(resetting.has_value());
        auto run = std::async(std::launch::async,
                              [&] { return start_journaled_run(app, "p", portable_plugins(), ops, true); });
        ASSERT_TRUE(wait_until([&] { return lock_request_waits_on(reset_lock); }));
        EXPECT_EQ(names_in(journals()), std::vector<std::string>{"reset.lock"});
        EXPECT_FALSE(fs::exists(data_folder() / "install-backups"));
        resetting.reset();
        auto started = run.get();
        auto* ok = std::get_if<StartedRun>(&started);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(ok->backupRoot.has_value());
        EXPECT_TRUE(fs::is_directory(*ok->backupRoot));
        ok->journal->finish();
    }
    auto s = load_state();
    s.settings.theme = "light";
    save_state(s);
    std::optional<platform::fs::SlotLock> starting(wait_for_reset(app));
    ASSERT_TRUE(starting.has_value());
    auto reset = std::async(std::launch::async, [&] { return call("reset_app_state"); });
    ASSERT_TRUE(wait_until([&] { return lock_request_waits_on(reset_lock); }));
    JournalContent c;
    c.pluginId = "p";
    c.installRoot = portable_plugins();
    auto live = InstallJournal::begin(app, c);
    ASSERT_TRUE(live.ok());
    starting.reset();
    Reply r = reset.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, maintenance::kResetWhileInstallingMessage);
    EXPECT_EQ(load_state().settings.theme, "light");
    live.value()->finish();
}

// A journal that recovery keeps (here: a restore that cannot be made) names
// backups that may hold the user's only copy: reset leaves both.
TEST_F(RunLocks, ResetKeepsTheBackupsOfAJournalRecoveryKept) {
    const fs::path backups = data_folder() / "install-backups";
    const fs::path kept = backups / "p/20240101-000000";
    touch(kept / "mod/x.dll", "original");
    touch(backups / "p/20230101-000000/mod/x.dll");
    touch(backups / "q/20230101-000000/q.dll");
    touch(portable_plugins() / "mod", "a file where the folder was");
    JournalContent c;
    c.pluginId = "p";
    c.installRoot = portable_plugins();
    c.backupRoot = kept;
    c.operations.push_back({portable_plugins() / "mod/x.dll", "mod/x.dll", true});
    touch(journals() / "run-1.journal", write_journal_text(c));

    Reply r = call("reset_app_state");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(names_in(journals()), std::vector<std::string>{"run-1.journal"});
    EXPECT_EQ(test_support::read_file(kept / "mod/x.dll"), "original");
    EXPECT_EQ(names_in(backups), std::vector<std::string>{"p"});
    EXPECT_EQ(names_in(backups / "p"), std::vector<std::string>{"20240101-000000"});
}

}  // namespace
}  // namespace velkin::installs
