// Runs in different processes (the window, velkin-invoke and the test
// bridge share the app data folder). The run locks are open-file locks, so
// one taken here by the test stands for another process's. Where a real
// process boundary matters (a holder that is killed, a recovery held up
// inside its restore), the other process forks from the test and runs the
// test's own code, which velkin-invoke cannot be made to do.

#include "installs/apply/run_locks.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>

#include "fixtures/invoke_run.hpp"
#include "fixtures/wait.hpp"
#include "installs/apply/journal.hpp"
#include "installs/install_fixture.hpp"
#include "maintenance/maintenance.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::lock_request_waits_on;
using test_support::names_in;
using test_support::read_file;
using test_support::snapshot_tree;
using test_support::TreeSnapshot;
using test_support::touch;
using test_support::wait_until;

// A real second process running `body`, killed and reaped when the test
// leaves it running. Bytes go up to the test and down to the process.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<void(int up, int down)>& body) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            body(up[1], down[0]);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        up_ = up[0];
        down_ = down[1];
    }
    ~OtherProcess() {
        if (pid_ > 0) kill();
        ::close(up_);
        ::close(down_);
    }
    char read() {
        char c = 0;
        return ::read(up_, &c, 1) == 1 ? c : 0;
    }
    void send(char c) { (void)!::write(down_, &c, 1); }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    pid_t pid_ = -1;
    int up_ = -1, down_ = -1;
};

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

    static std::string dll(const std::string& id) { return id + "/bin/64bit/" + id + ".dll"; }
    static std::string ini(const std::string& id) { return id + "/data/locale/en-US.ini"; }
    static std::string pdb(const std::string& id) { return id + "/bin/64bit/" + id + ".pdb"; }
    fs::path backups(const std::string& id) const { return data_folder() / "install-backups" / id; }
    std::size_t journal_count() const {
        auto names = names_in(journals());
        return std::count_if(names.begin(), names.end(), [](const auto& n) { return n.ends_with(".journal"); });
    }
    // An update of `id` killed part way: its record names v1, the two files
    // it replaced hold v2 (the v1 originals are in its backup folder), and
    // it made a file v1 did not have. What the OBS folder held before it.
    TreeSnapshot leave_dead_update(const std::string& id) {
        fs::remove_all(portable_plugins() / id);
        fs::remove_all(data_folder() / "install-backups");
        touch(portable_plugins() / dll(id), "v1 dll");
        touch(portable_plugins() / ini(id), "v1 ini");
        auto s = load_state();
        s.installedPlugins[id] = test_support::tracked_record(id, portable_plugins(), {dll(id), ini(id)});
        save_state(s);
        const auto before = snapshot_tree(obs_root);
        leave_dead_run(id, {{dll(id), true}, {ini(id), true}, {pdb(id), false}}, "v2", /*pid=*/1);
        return before;
    }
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
    OtherProcess holder([&](int up, int) {
        auto held = PluginRunLock::for_install(app, "p");
        (void)!::write(up, held.refused() ? "n" : "y", 1);
        for (;;) ::pause();
    });
    ASSERT_EQ(holder.read(), 'y');
    EXPECT_EQ(install("p")["code"], "INSTALL_IN_PROGRESS");

    holder.kill();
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

// A dead run's journal is undone only under its id's lock: while a live
// run of the id in another process holds it (an install its run slot, an
// uninstall its gate), the journal is that run's and nothing changes; once
// the holder is killed, the next recovery undoes it.
TEST_F(RunLocks, ADeadRunIsLeftAloneWhileALiveRunHoldsItsId) {
    for (bool installing : {true, false}) {
        SCOPED_TRACE(installing ? "an install holds it" : "an uninstall holds it");
        const auto before = leave_dead_update("p");
        const auto dead = snapshot_tree(obs_root);
        OtherProcess holder([&](int up, int) {
            auto held = installing ? PluginRunLock::for_install(app, "p") : PluginRunLock::for_uninstall(app, "p");
            (void)!::write(up, held.refused() ? "n" : "y", 1);
            for (;;) ::pause();
        });
        ASSERT_EQ(holder.read(), 'y');
        recover_interrupted_installs(app);
        EXPECT_SAME_TREE(dead, snapshot_tree(obs_root));
        EXPECT_EQ(journal_count(), 1u);

        holder.kill();
        recover_interrupted_installs(app);
        EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
        EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
        // Its backup folder went, and the plugin's backups folder it left empty.
        EXPECT_FALSE(fs::exists(backups("p")));
    }
}

// A command undoes its own id's dead run under the lock it holds, before it
// looks at the files: it never leaves that journal alone and works over it.
TEST_F(RunLocks, ACommandUndoesADeadRunOfItsOwnIdFirst) {
    for (bool installing : {true, false}) {
        SCOPED_TRACE(installing ? "install" : "uninstall");
        const auto before = leave_dead_update("p");
        if (installing) {
            EXPECT_EQ(install("p")["code"], "PLUGIN_NOT_FOUND");
            EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
            EXPECT_TRUE(load_state().installedPlugins.count("p"));
        } else {
            Reply r = uninstall("p");
            ASSERT_TRUE(r.ok) << r.body;
            // The file the dead run made went with its undoing; v1's with the uninstall.
            EXPECT_FALSE(fs::exists(portable_plugins() / "p"));
            EXPECT_FALSE(load_state().installedPlugins.count("p"));
        }
        EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(backups("p")));
    }
}

// Another process undoes a dead run of the id, held up inside its first
// restore; a command for that id started meanwhile waits for it, then meets
// the undone tree: the uninstall removes v1 for good, the install replaces
// v1 and keeps v1 as its backup.
TEST_F(RunLocks, ACommandForAnIdWaitsWhileAnotherProcessUndoesADeadRunOfIt) {
    const std::string id = "move-transition";
    const fs::path package = env.root / "pkg";
    for (const auto& rel : {dll(id), ini(id), pdb(id)}) touch(package / rel, "v3 " + rel);
    for (bool installing : {true, false}) {
        SCOPED_TRACE(installing ? "install" : "uninstall");
        leave_dead_update(id);
        OtherProcess recovering([&](int up, int down) {
            struct HeldUp : InstallFileOps {
                int up = -1, down = -1;
                Result<void> restore_entry(const fs::path& backup, const fs::path& to) override {
                    if (up >= 0) {
                        char c = 'r';
                        (void)!::write(up, &c, 1);
                        (void)!::read(down, &c, 1);
                        up = -1;
                    }
                    return InstallFileOps::restore_entry(backup, to);
                }
            } ops;
            ops.up = up;
            ops.down = down;
            ScopedFileOps scope(ops);
            recover_interrupted_installs(app);
        });
        ASSERT_EQ(recovering.read(), 'r');

        std::optional<test_support::InvokeProcess> installer;
        std::future<Reply> uninstalled;
        if (installing)
            installer.emplace(std::vector<std::string>{"--install-folder", id, package.string(), "--overwrite"});
        else
            uninstalled = std::async(std::launch::async, [&] { return uninstall(id); });
        ASSERT_TRUE(wait_until([&] { return lock_request_waits_on(journals() / plugin_lock_name(id)); }));
        recovering.send('g');
        EXPECT_EQ(recovering.wait(), 0);

        if (installing) {
            EXPECT_EQ(installer->finish().wait_status, 0);
            for (const auto& rel : {dll(id), ini(id), pdb(id)})
                EXPECT_EQ(read_file(portable_plugins() / rel), "v3 " + rel) << rel;
            const auto record = load_state().installedPlugins.at(id);
            ASSERT_TRUE(record.backup.has_value());
            EXPECT_EQ(read_file(fs::path(record.backup->backupRoot) / dll(id)), "v1 dll");
            EXPECT_EQ(read_file(fs::path(record.backup->backupRoot) / ini(id)), "v1 ini");
        } else {
            Reply r = uninstalled.get();
            ASSERT_TRUE(r.ok) << r.body;
            EXPECT_FALSE(fs::exists(portable_plugins() / id));
            EXPECT_FALSE(load_state().installedPlugins.count(id));
            EXPECT_FALSE(fs::exists(backups(id)));
        }
        EXPECT_EQ(names_in(journals()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace velkin::installs
