/*
 * Exercises the state store against a sandboxed home: where the state file lives, what a first
 * start, a save and a load do, and how unreadable files are handled. Loading falls back through
 * the legacy candidate files in a fixed order and copies the first readable one into the new file.
 * Any unparsable file is moved aside as a .invalid.json copy, so the next start is not stuck on
 * it. Updates are load, change and save steps that must not lose each other's changes across
 * threads or processes. A save refuses text that is not UTF-8, and a save interrupted before its
 * rename leaves the old file whole.
 */
#include "state/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/env_sandbox.hpp"
#include "platform/fs.hpp"

namespace velkin::state {
namespace {


namespace fs = std::filesystem;
using model::PersistedState;
using test_support::read_file;
using test_support::write_file;

// A default state with only the theme changed, so comparisons show which file a loaded state came
// from.
PersistedState state_with_theme(const std::string& theme) {
    PersistedState s;
    s.settings.theme = theme;
    return s;
}

// Every text field is filled with fixed values, so two entries with the same id compare equal.
model::InstallHistoryEntry entry(const std::string& id) {
    model::InstallHistoryEntry e;
    e.pluginId = id;
    e.pluginName = id;
    e.message = "ok";
    e.timestamp = "2024-01-01T00:00:00+00:00";
    return e;
}

// The parser's own detail for the given text, so the expected messages do not hard-code its
// wording.
std::string json_error(std::string_view text) {
    return model::read_text<PersistedState>(text).error().detail();
}

class StateStore : public ::testing::Test {
protected:
    test_support::EnvSandbox env;
    AppContext app;

    // Kept inside the sandbox root, so the APPDATA-based legacy paths stay within the test's
    // folder.
    fs::path appdata() const { return env.root / "AppData/Roaming"; }
    // Setting APPDATA adds the two APPDATA-based legacy candidates.
    void use_appdata() { env.set("APPDATA", appdata().string()); }
};

// With nothing on disk, a load is silent, returns defaults and creates neither the file nor its
// folder.
TEST_F(StateStore, FirstStartGivesDefaultsAndWritesNothing) {
    use_appdata();
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), PersistedState{});
    EXPECT_EQ(loaded.value().settings, model::AppSettings::make_default());
    EXPECT_FALSE(fs::exists(env.state_file()));
    EXPECT_FALSE(fs::exists(env.state_file().parent_path()));
}

// The saved text is the pretty form and reloads equal. The folder listing shows the write leaves
// only the file and its lock behind.
TEST_F(StateStore, SaveCreatesFolderAndWritesPrettyText) {
    auto state = state_with_theme("light");
    append_install_history(state, entry("a"));
    ASSERT_TRUE(save_persisted_state(app, state).ok());
    EXPECT_EQ(read_file(env.state_file()), model::to_pretty(state));
    auto loaded = load_persisted_state(app);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), state);
    // No temporary file is left beside it (the lock file stays).
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(env.state_file().parent_path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"state.json", "state.json.lock"}));
}

// The file goes under XDG_DATA_HOME, in a folder named by the app identifier.
TEST_F(StateStore, XdgDataHomeMovesTheStateFile) {
    env.set("XDG_DATA_HOME", (env.root / "data").string());
    auto path = state_file_path(app);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path.value(), env.root / "data/com.velkin.desktop/state.json");
}

// Without HOME no folder can be found, so load and save both fail with the PathResolution kind.
TEST_F(StateStore, UnresolvableFolderIsPathResolutionError) {
    env.set("HOME", std::nullopt);
    auto loaded = load_persisted_state(app);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().display(), "Path resolution failed");
    auto saved = save_persisted_state(app, PersistedState{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind(), AppError::Kind::PathResolution);
}

// The first load copies the legacy state into the new file in pretty form, prints one line and
// leaves the legacy file in place. The second load reads the new file and prints nothing, so the
// migration happens once.
TEST_F(StateStore, MigratesLegacyConfigOnce) {
    use_appdata();
    const fs::path legacy = appdata() / "tarnwick/config.json";
    const auto legacy_state = state_with_theme("legacy");
    write_file(legacy, model::to_compact(legacy_state));

    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Migrated legacy desktop state from " + legacy.string() + ".\n");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), legacy_state);
    EXPECT_EQ(read_file(env.state_file()), model::to_pretty(legacy_state));
    EXPECT_TRUE(fs::exists(legacy));

    testing::internal::CaptureStderr();
    auto again = load_persisted_state(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), legacy_state);
}

// Two candidates under the home folder come first, then two under APPDATA.
TEST_F(StateStore, LegacyCandidatesInOrder) {
    use_appdata();
    auto c = legacy_state_candidates();
    std::vector<fs::path> expected{env.home / "Library/Application Support/tarnwick/velkin.json",
                                   env.home / ".config/tarnwick/velkin.json", appdata() / "tarnwick/config.json",
                                   appdata() / "tarnwick/velkin.json"};
    EXPECT_EQ(c, expected);

    // With this APPDATA value its two candidates drop out, leaving only the home ones.
    env.set("APPDATA", std::string("\xff\xfe"));
    EXPECT_EQ(legacy_state_candidates().size(), 2u);
    // Without HOME, only the APPDATA pair remains.
    env.set("HOME", std::nullopt);
    env.set("APPDATA", appdata().string());
    EXPECT_EQ(legacy_state_candidates(), (std::vector<fs::path>{expected[2], expected[3]}));
}

// The first candidate is absent and the second readable. Migration stops at the second, so the
// broken third file is neither reported nor moved.
TEST_F(StateStore, DotConfigCandidateWinsAndLaterOnesAreNotRead) {
    use_appdata();
    write_file(env.home / ".config/tarnwick/velkin.json", model::to_compact(state_with_theme("two")));
    write_file(appdata() / "tarnwick/config.json", "{ not json");
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value().settings.theme, "two");
    EXPECT_EQ(err.find("Ignoring"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(appdata() / "tarnwick/config.json"));
}

// An unparsable candidate is reported, moved to velkin.invalid.json beside it, and the search goes
// on. The absent second candidate is skipped and the third migrates.
TEST_F(StateStore, UnparsableLegacyIsSetAsideThenNextMigrates) {
    use_appdata();
    const fs::path first = env.home / "Library/Application Support/tarnwick/velkin.json";
    const fs::path third = appdata() / "tarnwick/config.json";
    write_file(first, "[1,");
    write_file(third, model::to_compact(state_with_theme("three")));
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value().settings.theme, "three");
    EXPECT_EQ(err, "Ignoring unreadable desktop state at " + first.string() + ": " + json_error("[1,") +
                       "\nMigrated legacy desktop state from " + third.string() + ".\n");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(read_file(first.parent_path() / "velkin.invalid.json"), "[1,");
}

// An unparsable state file is moved to state.invalid.json, overwriting an earlier one there.
// Defaults come back, and no new state.json is written in its place.
TEST_F(StateStore, UnparsableStateIsSetAsideReplacingOlderOne) {
    write_file(env.state_file(), "{");
    const fs::path aside = env.state_file().parent_path() / "state.invalid.json";
    write_file(aside, "older");
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ignoring unreadable desktop state at " + env.state_file().string() + ": " + json_error("{") + "\n");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), PersistedState{});
    EXPECT_FALSE(fs::exists(env.state_file()));
    EXPECT_EQ(read_file(aside), "{");
}

// Text that is not valid UTF-8 is handled like unparsable JSON, with its own detail text, so it is
// set aside instead of failing every later load.
TEST_F(StateStore, NonUtf8StateIsSetAsideInsteadOfFailingForever) {
    const std::string bad = "{\"settings\":{\"theme\":\"\xff\"}}";
    write_file(env.state_file(), bad);
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Ignoring unreadable desktop state at " +
                                                          env.state_file().string() +
                                                          ": stream did not contain valid UTF-8\n");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value(), PersistedState{});
    EXPECT_EQ(read_file(env.state_file().parent_path() / "state.invalid.json"), bad);
    // The program recovers: the next save and load work.
    ASSERT_TRUE(save_persisted_state(app, state_with_theme("light")).ok());
    EXPECT_EQ(load_persisted_state(app).value().settings.theme, "light");
}

// Once the bad state file is moved aside, the load carries on to the legacy candidates, and the
// second load reads the migrated value.
TEST_F(StateStore, UnparsableStateWithLegacyInPlaceMigratesAgain) {
    use_appdata();
    const fs::path legacy = appdata() / "tarnwick/velkin.json";
    write_file(legacy, model::to_compact(state_with_theme("legacy")));
    write_file(env.state_file(), "nope");
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ignoring unreadable desktop state at " + env.state_file().string() + ": " + json_error("nope") +
                  "\nMigrated legacy desktop state from " + legacy.string() + ".\n");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(load_persisted_state(app).value().settings.theme, "legacy");
}

// A failure to read, here because the path is a folder, is an I/O error rather than a parse
// failure: nothing is moved, migrated or printed.
TEST_F(StateStore, UnreadableStateFailsWithIoErrorAndStopsMigration) {
    use_appdata();
    fs::create_directories(env.state_file());  // a folder named state.json
    write_file(appdata() / "tarnwick/config.json", model::to_compact(state_with_theme("legacy")));
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().display(), "I/O error: Is a directory (os error 21)");
}

// A migrated state that cannot be saved is still returned for this run, with one line naming both
// paths and the save error.
TEST_F(StateStore, LegacyStateThatCannotBeSavedIsStillReturned) {
    use_appdata();
    const fs::path legacy = appdata() / "tarnwick/config.json";
    write_file(legacy, model::to_compact(state_with_theme("legacy")));
    // The data home is a file, so the state folder cannot be created.
    write_file(env.root / "blocked", "");
    env.set("XDG_DATA_HOME", (env.root / "blocked").string());
    testing::internal::CaptureStderr();
    auto loaded = load_persisted_state(app);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value().settings.theme, "legacy");
    EXPECT_EQ(err, "Loaded legacy desktop state from " + legacy.string() +
                       " but could not persist it to the new location: Could not save Velkin's state: could not "
                       "create the folder \"" + (env.root / "blocked").string() + "\": Not a directory (os error 20)\n");
}

// The history keeps the newest 200 after appending. From 250 entries plus the new one, the 51
// oldest go, so entry "51" is first. From 200, only "0" goes; from 199, nothing goes.
TEST(InstallHistory, KeepsTheNewest200) {
    struct Case {
        std::size_t before;
        std::size_t kept;
        std::string first_kept;
    };
    for (const Case& c : {Case{0, 1, "new"}, Case{199, 200, "0"}, Case{200, 200, "1"}, Case{250, 200, "51"}}) {
        PersistedState s;
        for (std::size_t i = 0; i < c.before; ++i) s.installHistory.push_back(entry(std::to_string(i)));
        append_install_history(s, entry("new"));
        ASSERT_EQ(s.installHistory.size(), c.kept) << c.before;
        EXPECT_EQ(s.installHistory.front().pluginId, c.first_kept) << c.before;
        EXPECT_EQ(s.installHistory.back().pluginId, "new") << c.before;
    }
}

// An error from the change function leaves the file as it was, even though the state in memory was
// changed. A success saves the change and returns the function's value.
TEST_F(StateStore, UpdateSavesChangeOrNothingOnError) {
    ASSERT_TRUE(save_persisted_state(app, state_with_theme("before")).ok());
    const std::string original = read_file(env.state_file());

    auto failed = update_persisted_state(app, [](PersistedState& s) -> Result<void> {
        s.settings.theme = "changed";
        return AppError::message("stop");
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "stop");
    EXPECT_EQ(read_file(env.state_file()), original);

    auto value = update_persisted_state(app, [](PersistedState& s) -> Result<int> {
        s.settings.theme = "after";
        return 7;
    });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 7);
    EXPECT_EQ(load_persisted_state(app).value().settings.theme, "after");
}

// A value that is not UTF-8 would make the whole file unreadable on the next
// load (and set aside, every record with it): the save refuses it, naming it,
// and the file on disk stays as it was, whichever record holds the value.
TEST_F(StateStore, SaveRefusesAValueThatIsNotUtf8AndKeepsTheFile) {
    ASSERT_TRUE(save_persisted_state(app, state_with_theme("before")).ok());
    const std::string original = read_file(env.state_file());
    const std::string bad = "/home/caf\xE9/obs-studio";
    // The offending value is shown with its byte escaped, so the message itself stays valid text.
    const std::string refusal = "Could not save Velkin's state: the value \"/home/caf\\xE9/obs-studio\" is not valid "
                                "UTF-8, so the state file could not hold it exactly. Nothing was saved.";

    model::InstalledPluginRecord record;
    record.pluginId = "plugin";
    record.installLocation = "/plugins";
    // One change for each place a text value can sit: a setting, a record's folder, a backup
    // record's folder and a history entry.
    std::vector<std::pair<const char*, std::function<void(PersistedState&)>>> changes{
        {"obsPath", [&](PersistedState& s) { s.settings.obsPath = bad; }},
        {"a record's folder", [&](PersistedState& s) { s.installedPlugins["plugin"].installLocation = bad; }},
        {"a backup folder",
         [&](PersistedState& s) { s.installedPlugins["plugin"].backup = model::InstallBackupRecord{bad, {}, {}}; }},
        {"a history entry", [&](PersistedState& s) { s.installHistory.back().installLocation = bad; }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        PersistedState state = state_with_theme("after");
        state.installedPlugins["plugin"] = record;
        append_install_history(state, entry("plugin"));
        change(state);
        auto saved = save_persisted_state(app, state);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().display(), refusal);
        // An update that produces the same state fails with the same refusal, so both write paths
        // check.
        auto updated = update_persisted_state(app, [&](PersistedState& s) { s = state; });
        ASSERT_FALSE(updated.ok());
        EXPECT_EQ(updated.error().display(), refusal);
        EXPECT_EQ(read_file(env.state_file()), original);
    }
}

// Two writers changing different parts of the state never lose each other's
// changes.
TEST_F(StateStore, ConcurrentUpdatesLoseNothing) {
    // Each update reads, changes and saves the state. If two of these interleaved without being
    // serialised, one thread's change would vanish and a count below 60 would show it.
    constexpr int kEach = 60;
    std::thread plugins([&] {
        for (int i = 0; i < kEach; ++i) {
            auto r = update_persisted_state(app, [&](PersistedState& s) {
                model::InstalledPluginRecord rec;
                rec.pluginId = "p" + std::to_string(i);
                rec.installedVersion = "1.0";
                rec.installedAt = "2024-01-01T00:00:00+00:00";
                rec.installLocation = "/obs";
                s.installedPlugins[rec.pluginId] = rec;
            });
            ASSERT_TRUE(r.ok()) << r.error().display();
        }
    });
    std::thread history([&] {
        for (int i = 0; i < kEach; ++i) {
            auto r = update_persisted_state(
                app, [&](PersistedState& s) { append_install_history(s, entry("h" + std::to_string(i))); });
            ASSERT_TRUE(r.ok()) << r.error().display();
        }
    });
    plugins.join();
    history.join();
    auto loaded = load_persisted_state(app);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value().installedPlugins.size(), static_cast<std::size_t>(kEach));
    ASSERT_EQ(loaded.value().installHistory.size(), static_cast<std::size_t>(kEach));
    // Only this thread appends history, so the entries must also come in its order.
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(loaded.value().installHistory[i].pluginId, "h" + std::to_string(i));
}

// Separate processes on a brand-new home (no data folder yet) making their
// first changes at one moment: none undoes another's. With a legacy file in
// place, processes that only load (and so migrate it) start among them and
// never write the old record over a change.
TEST_F(StateStore, FirstChangesOfParallelProcessesOnANewHomeLoseNothing) {
    // Twelve writers each append one entry. In the legacy round, six more processes only load,
    // which migrates the legacy file.
    constexpr int kWriters = 12;
    constexpr int kReaders = 6;
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy file in place" : "nothing on disk");
        // Each round starts with no data folder, so the first writes race to create it.
        fs::remove_all(env.state_file().parent_path());
        if (legacy) {
            use_appdata();
            write_file(appdata() / "tarnwick/config.json", model::to_compact(state_with_theme("legacy")));
        }
        ASSERT_FALSE(fs::exists(env.state_file().parent_path()));

        // A pipe used as a start gate: every child blocks reading it until the parent closes both
        // ends.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kWriters + (legacy ? kReaders : 0); ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                // Children send stderr to /dev/null, so migration messages from several processes
                // stay out of the test output.
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 2);
                char c;
                (void)!::read(gate[0], &c, 1);  // end of file once the parent closes its end: all start together
                bool ok = i < kWriters ? update_persisted_state(app, [&](PersistedState& s) {
                                             append_install_history(s, entry("p" + std::to_string(i)));
                                         }).ok()
                                       : load_persisted_state(app).ok();
                ::_exit(ok ? 0 : 1);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // Each child must exit normally with status 0, meaning its update or load succeeded.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        auto loaded = load_persisted_state(app);
        ASSERT_TRUE(loaded.ok());
        std::vector<std::string> ids;
        for (const auto& e : loaded.value().installHistory) ids.push_back(e.pluginId);
        // Sorted because process order is unpredictable; every writer's entry must be there
        // exactly once.
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> expected;
        for (int i = 0; i < kWriters; ++i) expected.push_back("p" + std::to_string(i));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
        // In the legacy round, the migrated theme must survive all the writers' updates alongside
        // their entries.
        EXPECT_EQ(loaded.value().settings.theme, legacy ? "legacy" : model::AppSettings::make_default().theme);
    }
}

// A crash after the new text is written but before it replaces the old file
// leaves the old "state.json" whole.
TEST(StateStoreCrash, InterruptedSaveLeavesOldFileIntact) {
    // The sandbox outlives both AppContext objects, so the first save, the crashed save and the
    // final load share one home.
    test_support::EnvSandbox env;
    {
        AppContext app;
        ASSERT_TRUE(save_persisted_state(app, state_with_theme("old")).ok());
    }
    const std::string old_text = read_file(env.state_file());

    // EXPECT_EXIT runs the block in a child process, and the hook ends it with code 42 before the
    // temporary file is renamed over state.json.
    EXPECT_EXIT(
        {
            platform::fs::set_before_rename_hook([](const fs::path&) { ::_exit(42); });
            AppContext app;
            (void)save_persisted_state(app, state_with_theme(std::string(5000, 'n')));
        },
        ::testing::ExitedWithCode(42), "");

    EXPECT_EQ(read_file(env.state_file()), old_text);
    // The interrupted write is complete in its temporary file, never in state.json.
    std::size_t temporaries = 0;
    // Any entry besides the file and its lock is the temporary file; exactly one must exist,
    // holding the full new text.
    for (const auto& e : fs::directory_iterator(env.state_file().parent_path())) {
        if (e.path().filename() == "state.json" || e.path().filename() == "state.json.lock") continue;
        ++temporaries;
        EXPECT_EQ(read_file(e.path()), model::to_pretty(state_with_theme(std::string(5000, 'n'))));
    }
    EXPECT_EQ(temporaries, 1u);
    AppContext app;
    // A fresh context still loads the old theme, so the leftover temporary file is not read as the
    // state.
    EXPECT_EQ(load_persisted_state(app).value().settings.theme, "old");
}

}  // namespace
}  // namespace velkin::state
