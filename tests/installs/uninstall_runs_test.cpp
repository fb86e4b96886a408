// An uninstall beside installs of its id, and runs that fail part way: a
// removal or a folder refused, the flush before the record goes, rights
// missing.

#include "installs/apply/uninstall.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "installs/apply/file_ops.hpp"
#include "installs/uninstall_fixture.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::touch;
using test_support::tracked_record;
using test_support::Uninstall;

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

// The files go before the record: when the state cannot be saved then, the
// refusal says the files went and the record stays, which the next uninstall
// that can save drops. An add-on the catalogue does not know is named by its id.
TEST_F(Uninstall, AStateThatCannotBeSavedKeepsTheRecordAndSaysTheFilesWent) {
    struct Unsaved : InstallFileOps {
        bool fail = true;
        Result<void> update_state(AppContext& app,
                                  const std::function<Result<void>(model::PersistedState&)>& change) override {
            if (fail) return AppError::message("Could not save Velkin's state: could not write \"/data/state.json\": " +
                                               AppError::io_errno(ENOSPC).detail());
            return InstallFileOps::update_state(app, change);
        }
    };
    touch(loc() / "mod/a.dll");
    store(tracked_record("p", loc(), {"mod/a.dll"}));
    const std::string kept = ", but could not save Velkin's state, so it still lists p until the state can be saved: "
                             "could not write \"/data/state.json\": No space left on device (os error 28)";
    Unsaved ops;
    ScopedFileOps scope(ops);
    Reply r = run("p");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Removed p's files" + kept);
    EXPECT_NE(err.find("[uninstall] plugin=p state_save_failed error=could not write"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(loc() / "mod"));
    EXPECT_TRUE(load_state().installedPlugins.count("p"));
    r = run("p");
    EXPECT_EQ(r.body, "p's files were already gone" + kept);
    ops.fail = false;
    EXPECT_EQ(ok("p")["message"],
              "The tracked install record was removed. No files were deleted because they were already missing.");
    EXPECT_FALSE(load_state().installedPlugins.count("p"));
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
        test_support::give_to(env.root, test_support::kNobody);
        auto installed = test_support::run_invoke({"--install-folder", "move-transition", pkg.string()}, {}, {},
                                                  test_support::kNobody);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        ASSERT_NE(installed.out.find("\"success\":true"), std::string::npos) << installed.out;
        for (const auto& m : mine) touch(plugins / m, "mine");
        test_support::give_to(plugins, test_support::kNobody);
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
