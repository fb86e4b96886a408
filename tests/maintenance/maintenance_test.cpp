/*
 * Exercises the maintenance commands through the CommandTest fixture's call and call_json helpers:
 * exporting diagnostics, clearing the app cache and resetting app state, plus the RunRegistry
 * quiet hold that keeps installs and resets apart. Each test arranges files, environment variables
 * and saved state under the fixture's temporary root, issues a command by name, then checks the
 * reply (message, path, count or error text) and what changed on disk. Export tests pin which
 * candidate folder wins, the stamped file name, the body's key order and which log files are
 * carried. The fixture's autostart stub records calls and can be told to fail, which the reset
 * tests use to show that disabling it comes before any other change.
 */
#include "maintenance/maintenance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "fixtures/command_fixture.hpp"
#include "fixtures/wait.hpp"
#include "core/log.hpp"
#include "core/registries.hpp"
#include "model/text.hpp"
#include "model/time.hpp"

namespace velkin::maintenance {
namespace {


namespace fs = std::filesystem;
using namespace velkin::state;
using test_support::read_file;
using test_support::touch;
using test_support::write_file;
using test_support::tracked_record;

// Counts only the entries directly inside dir, without recursing. With the error_code overload, a
// missing or unlistable folder yields an end iterator, so the count is 0 instead of an exception.
std::size_t entries_in(const fs::path& dir) {
    std::error_code ec;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir, ec), fs::directory_iterator()));
}

// Adds the two folders these tests inspect: the "logs" folder under the fixture's cache folder,
// which exports read, and the home Downloads folder, which exports prefer.
class Maintenance : public test_support::CommandTest {
protected:
    fs::path log_folder() const { return cache_folder() / "logs"; }
    fs::path downloads() const { return env.home / "Downloads"; }
};

TEST_F(Maintenance, ExportGoesToDownloadsWithTheStampedName) {
    // All three candidate folders exist, so the test shows Downloads wins over the others. The
    // Desktop and Documents count then confirms that nothing was written anywhere else.
    for (const char* d : {"Downloads", "Desktop", "Documents"}) fs::create_directories(env.home / d);
    auto reply = call_json("export_logs");
    EXPECT_EQ(reply["message"], "Diagnostics were exported successfully.");
    // count is the number of log files the export carried, and no log folder exists yet.
    EXPECT_EQ(reply["count"], 0);
    fs::path file = reply["path"].get<std::string>();
    EXPECT_EQ(file.parent_path(), downloads());
    // The name is the fixed prefix, an eight-digit date and a six-digit time, the same form
    // diagnostics_file_name produces later in this file.
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(velkin-diagnostics-\d{8}-\d{6}\.json)")));
    EXPECT_EQ(entries_in(env.home / "Desktop") + entries_in(env.home / "Documents"), 0u);

    // No state file: defaults, empty lists, and no state file made.
    const std::string text = read_file(file);
    // The written text ends at the closing brace, with no newline after it.
    EXPECT_NE(text.back(), '\n');
    auto body = json::Value::parse(text);
    std::vector<std::string> keys;
    // The expected key list is in sorted order, so the export must write its top-level members
    // sorted.
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"exportedAt", "installHistory", "installedPlugins", "logFiles",
                                              "obsDetection", "settings"}));
    // Keys in byte order within the whole text too.
    EXPECT_LT(text.find("\"exportedAt\""), text.find("\"installHistory\""));
    // Comparing offsets in the raw text checks the order the writer used, here for two keys nested
    // inside obsDetection as well as two top-level ones.
    EXPECT_LT(text.find("\"checkedPaths\""), text.find("\"validationKind\""));
    // The text opens with "{", a newline and a two-space indent, so the body is indented and
    // exportedAt comes first.
    EXPECT_EQ(text.rfind("{\n  \"exportedAt\": \"", 0), 0u);
    // Timestamps carry an explicit +00:00 offset, and the fraction of a second is optional.
    EXPECT_TRUE(std::regex_match(body["exportedAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
    EXPECT_EQ(body["installHistory"], json::Value::array());
    EXPECT_EQ(body["installedPlugins"], json::Value::array());
    EXPECT_EQ(body["logFiles"], json::Value::array());
    // Reading the settings member back through read_tree gives the defaults, because no state file
    // exists.
    EXPECT_EQ(model::read_tree<model::AppSettings>(body["settings"]).value(), model::AppSettings::make_default());
    EXPECT_EQ(body["obsDetection"]["platform"], "windows");
    // Reading state for the export must not create the state file as a side effect.
    EXPECT_FALSE(fs::exists(env.state_file()));
}

TEST_F(Maintenance, ExportCarriesStateAndReadableLogFiles) {
    model::PersistedState s;
    s.settings.theme = "light";
    // b-plugin is added before a-plugin, yet a-plugin is expected at index 0 of the export.
    s.installedPlugins["b-plugin"] = tracked_record("b-plugin", env.root, {"x.dll"});
    s.installedPlugins["a-plugin"] = tracked_record("a-plugin", env.root, {"y.dll"});
    model::InstallHistoryEntry h;
    h.pluginId = "a-plugin";
    h.pluginName = "A";
    h.message = "ok";
    h.timestamp = "2024-01-01T00:00:00+00:00";
    append_install_history(s, h);
    save_state(s);

    touch(log_folder() / "velkin.log", "line one\n");
    touch(log_folder() / "velkin.1.log", "older\n");
    // Only velkin.log and velkin.1.log are carried. bad.log holds bytes that are not valid UTF-8
    // text, "sub" is a directory, and linked.log is a link to a file outside the folder, so each
    // of them is left out of the export.
    touch(log_folder() / "bad.log", std::string("\xff\xfe not text", 11));
    fs::create_directories(log_folder() / "sub");
    touch(env.root / "secret.txt", "not a log");
    fs::create_symlink(env.root / "secret.txt", log_folder() / "linked.log");

    auto reply = call_json("export_logs");
    // Both plain log files are counted, giving 2, while the three left-out entries add nothing.
    EXPECT_EQ(reply["count"], 2);
    auto body = json::Value::parse(read_file(reply["path"].get<std::string>()));
    std::map<std::string, std::string> logs;
    for (const auto& f : body["logFiles"]) logs[f["path"]] = f["contents"];
    // Each carried file is keyed by its full path, and its contents are kept byte for byte.
    EXPECT_EQ(logs, (std::map<std::string, std::string>{{(log_folder() / "velkin.1.log").string(), "older\n"},
                                                        {(log_folder() / "velkin.log").string(), "line one\n"}}));
    EXPECT_EQ(body["settings"]["theme"], "light");
    ASSERT_EQ(body["installedPlugins"].size(), 2u);
    EXPECT_EQ(body["installedPlugins"][0]["pluginId"], "a-plugin");
    // Each carried record must equal the to_tree form of the saved record.
    EXPECT_EQ(body["installedPlugins"][0], model::to_tree(s.installedPlugins["a-plugin"]));
    EXPECT_EQ(body["installHistory"][0], model::to_tree(h));
}

TEST_F(Maintenance, ExportReadsNoLogsFolderThatIsALink) {
    touch(env.root / "elsewhere" / "velkin.log", "not ours\n");
    fs::create_directories(log_folder().parent_path());
    // The logs folder itself is a directory link to a folder outside the cache. The export reads
    // nothing through it, so count is 0 and logFiles is empty.
    fs::create_directory_symlink(env.root / "elsewhere", log_folder());
    auto reply = call_json("export_logs");
    EXPECT_EQ(reply["count"], 0);
    auto body = json::Value::parse(read_file(reply["path"].get<std::string>()));
    EXPECT_EQ(body["logFiles"], json::Value::array());
}

// Without HOME the export goes to the log folder, whose files the next export
// collects: the earlier exports are left out there, or each export would carry
// all the ones before it. Other files stay in, however close their names.
TEST_F(Maintenance, ExportsSavedInTheLogFolderLeaveEachOtherOut) {
    // With HOME unset, the cache comes from XDG_CACHE_HOME, and the logs live under
    // com.velkin.desktop/logs inside it.
    const fs::path cache = env.root / "cache", logs = cache / "com.velkin.desktop/logs";
    env.set("HOME", std::nullopt);
    env.set("XDG_CACHE_HOME", cache.string());
    env.set("XDG_DATA_HOME", (env.root / "data").string());
    touch(logs / "velkin.log", "a line\n");
    // This file already has the exact form of an export, so it is left out like any earlier
    // export.
    touch(logs / "velkin-diagnostics-20200101-000000.json", "{\"logFiles\":[]}");
    // Each kept name misses the export form in one way: an extra suffix, digits grouped
    // differently, a word where the stamp goes, or a capital first letter. velkin.log is an
    // ordinary log.
    const std::set<std::string> kept{"velkin.log", "velkin-diagnostics-20200101-000000.json.bak",
                                     "velkin-diagnostics-2020010-1000000.json", "velkin-diagnostics-notes.json",
                                     "Velkin-diagnostics-20200101-000000.json"};
    for (const auto& name : kept)
        if (name != "velkin.log") touch(logs / name, "kept\n");

    std::uintmax_t first_size = 0;
    // Eight exports run back to back. Each one must still collect exactly the kept files, so
    // exports written earlier in this loop never pile up inside later ones.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        auto reply = call_json("export_logs");
        const fs::path file = reply["path"].get<std::string>();
        ASSERT_EQ(file.parent_path(), logs);
        // kept has five names, so every export reports 5 however many exports sit beside them.
        EXPECT_EQ(reply["count"], kept.size());
        const auto body = json::Value::parse(read_file(file));
        std::set<std::string> collected;
        for (const auto& f : body["logFiles"])
            collected.insert(fs::path(f["path"].get<std::string>()).filename().string());
        EXPECT_EQ(collected, kept);
        // Only exportedAt's fraction of a second (none to ".123456789") may differ.
        const auto size = fs::file_size(file);
        if (i == 0) first_size = size;
        // The bound of 10 bytes covers exportedAt gaining a fraction such as ".123456789". A
        // larger size would mean an earlier export had been carried along.
        EXPECT_LE(size, first_size + 10);
    }
}

TEST_F(Maintenance, ExportFailuresAreTheirOwnTexts) {
    // Without HOME no candidate folder resolves.
    env.set("HOME", std::nullopt);
    // With no HOME, no export folder can be resolved, and the reply is the fixed
    // kNoExportFolderMessage.
    Reply r = call("export_logs");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, kNoExportFolderMessage);

    // A file where the folder must go: the system's text alone.
    env.set("HOME", env.home.string());
    // A regular file sits where the Downloads folder would be, and the reply is the system's error
    // text followed by "(os error N)".
    touch(downloads(), "a file");
    r = call("export_logs");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(std::regex_match(r.body, std::regex(R"(.+ \(os error \d+\))"))) << r.body;
}

// The reply names the export and the page reveals it: a folder whose path is
// not UTF-8 gives way to the next one, and with none left the export is
// refused, naming the first, rather than named with a byte changed.
TEST_F(Maintenance, ExportFoldersThatAreNotUtf8AreSkipped) {
    // user-dirs.dirs points the download folder at a name that is not valid UTF-8. The export
    // moves on to Desktop and never creates that folder.
    const std::string latin = "T\xE9l\xE9" "chargements";
    write_file(config_home() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/" + latin + "\"\n");
    auto reply = call_json("export_logs");
    EXPECT_EQ(fs::path(reply["path"].get<std::string>()).parent_path(), env.home / "Desktop");
    EXPECT_FALSE(fs::exists(env.home / latin));

    // Home itself is not valid UTF-8, so no candidate is usable. The refusal names the first
    // candidate, Downloads, passed through text::escape_controls, and home is never created.
    const fs::path home = env.root / "caf\xE9";
    env.set("HOME", home.string());
    Reply r = call("export_logs");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Could not export diagnostics: the folder \"" +
                          text::escape_controls((home / "Downloads").native()) + "\" has a path that is not valid UTF-8 and no other export folder could be used, so the "
                          "reply could not name the file exactly. Nothing was written.");
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(Maintenance, ExportsInOneSecondShareAFile) {
    fs::create_directories(downloads());
    auto first = call_json("export_logs");
    auto second = call_json("export_logs");
    // Two exports in the same second share a stamped name, and the second replaces the first.
    // Either way, there is one file per distinct name.
    if (first["path"] == second["path"]) EXPECT_EQ(entries_in(downloads()), 1u);
    else EXPECT_EQ(entries_in(downloads()), 2u);
}

TEST_F(Maintenance, ExportReplacesAFilePlantedAtItsNameNeverWritingIntoIt) {
    fs::create_directories(downloads());
    touch(env.root / "other.txt", "keep\n");
    // Second names of another file at the stamped names of this second and the next ones.
    const auto now = std::chrono::system_clock::now();
    for (int s = 0; s < 3; ++s)
        fs::create_hard_link(env.root / "other.txt",
                             downloads() / diagnostics_file_name(model::file_time_stamp(now + std::chrono::seconds(s))));
    auto reply = call_json("export_logs");
    const fs::path file = reply["path"].get<std::string>();
    EXPECT_EQ(read_file(env.root / "other.txt"), "keep\n");
    EXPECT_EQ(fs::hard_link_count(file), 1u);
    EXPECT_TRUE(json::Value::parse(read_file(file)).is_object());
}

TEST_F(Maintenance, ClearCacheCountsTopLevelEntries) {
    auto reply = call_json("clear_app_cache");
    // When there is nothing to clear, the reply still names the cache folder, with count 0.
    EXPECT_EQ(reply, json::Value::parse(R"({"message":"The app cache was already empty.","path":")" +
                                        cache_folder().string() + R"(","count":0})"));

    touch(cache_folder() / "one.bin");
    reply = call_json("clear_app_cache");
    // A count of one takes the singular "item".
    EXPECT_EQ(reply["message"], "Cleared 1 cached item.");
    EXPECT_EQ(reply["count"], 1);

    // After the earlier clear, the top level holds file.bin, web and empty, which gives a count of
    // 3. Everything nested inside web goes with it without being counted.
    touch(cache_folder() / "file.bin");
    touch(cache_folder() / "web/deep/x.bin");
    fs::create_directories(cache_folder() / "empty");
    // A link inside goes as a link; what it points at stays.
    touch(env.root / "outside/keep.txt");
    // A directory link inside the cache is removed as a link, so the folder it points at keeps its
    // file.
    fs::create_directory_symlink(env.root / "outside", cache_folder() / "web/out");
    reply = call_json("clear_app_cache");
    EXPECT_EQ(reply["message"], "Cleared 3 cached items.");
    EXPECT_EQ(reply["count"], 3);
    // The cache folder itself survives, emptied.
    EXPECT_TRUE(fs::exists(cache_folder()));
    EXPECT_EQ(entries_in(cache_folder()), 0u);
    EXPECT_TRUE(fs::exists(env.root / "outside/keep.txt"));
}

TEST_F(Maintenance, ClearCacheAndResetRemoveTheLogsWhileTheLogServiceRuns) {
    // Each command runs with the log service writing into the logs folder. Afterwards that folder
    // is gone, and the next log::info recreates velkin.log holding only "after". init and shutdown
    // bracket each pass.
    for (const char* command : {"clear_app_cache", "reset_app_state"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(log::init({.folder = log_folder(), .to_stdout = false}));
        log::info("velkin::test", "before");
        touch(log_folder() / "velkin.1.log", "older\n");
        ASSERT_TRUE(fs::exists(log_folder() / "velkin.log"));

        EXPECT_TRUE(call(command).ok);
        EXPECT_FALSE(fs::exists(log_folder()));

        log::info("velkin::test", "after");
        EXPECT_EQ(read_file(log_folder() / "velkin.log").find("before"), std::string::npos);
        EXPECT_NE(read_file(log_folder() / "velkin.log").find("after"), std::string::npos);
        log::shutdown();
    }
}

TEST_F(Maintenance, EmptyDirectoryReportsListingFailures) {
    // A missing folder counts as already empty, giving 0. A plain file cannot be listed, so the
    // error display starts with "I/O error: ".
    EXPECT_EQ(empty_directory(env.root / "missing").value(), 0u);
    touch(env.root / "plain-file");
    auto r = empty_directory(env.root / "plain-file");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display().rfind("I/O error: ", 0), 0u);
}

TEST_F(Maintenance, ResetRestoresDefaultsAndLeavesObsFilesAlone) {
    // Three tracked add-ons whose files live in an OBS folder.
    fs::path obs_files = env.root / "obs/data/plugins";
    model::PersistedState s;
    s.settings.theme = "light";
    s.settings.launchOnStartup = true;
    for (const char* id : {"a", "b", "c"}) {
        touch(obs_files / (std::string(id) + ".dll"));
        s.installedPlugins[id] = tracked_record(id, obs_files, {std::string(id) + ".dll"});
        model::InstallHistoryEntry h;
        h.pluginId = id;
        h.pluginName = id;
        h.timestamp = "2024-01-01T00:00:00+00:00";
        s.installHistory.push_back(h);
    }
    save_state(s);
    autostart->enabled = true;
    touch(cache_folder() / "c1");
    touch(cache_folder() / "c2/x");
    touch(data_folder() / "install-backups/a/20240101-000000/a.dll");
    touch(data_folder() / "managed-tools/tool/tool.exe");

    // The reset clears the cache (c1 and c2, count 2), disables autostart because launchOnStartup
    // was true, and saves a default state.
    auto reply = call_json("reset_app_state");
    EXPECT_EQ(reply["message"],
              "App settings and tracked install history were reset. Existing OBS files were left untouched.");
    EXPECT_EQ(reply["path"], cache_folder().string());
    EXPECT_EQ(reply["count"], 2);

    EXPECT_EQ(autostart->calls, std::vector<std::string>{"disable"});
    EXPECT_FALSE(autostart->enabled);
    // load_state equals a default-constructed PersistedState, and the state file still exists, so
    // defaults are written, not deleted.
    EXPECT_EQ(load_state(), model::PersistedState{});
    EXPECT_TRUE(fs::exists(env.state_file()));
    EXPECT_EQ(entries_in(cache_folder()), 0u);
    // install-backups is removed, managed-tools is kept, and the tracked add-on files outside the
    // app folders are left in place.
    EXPECT_FALSE(fs::exists(data_folder() / "install-backups"));
    EXPECT_TRUE(fs::exists(data_folder() / "managed-tools/tool/tool.exe"));
    for (const char* f : {"a.dll", "b.dll", "c.dll"}) EXPECT_TRUE(fs::exists(obs_files / f)) << f;
}

TEST_F(Maintenance, ResetSkipsAutostartWhenOffAndStopsWhenItFails) {
    model::PersistedState s;
    s.settings.launchOnStartup = false;
    s.settings.theme = "light";
    save_state(s);
    // With launchOnStartup false, autostart is never called. The cache is empty, so count is 0.
    auto reply = call_json("reset_app_state");
    EXPECT_EQ(reply["count"], 0);
    EXPECT_TRUE(autostart->calls.empty());

    // The saved defaults turn launch at login on, so a second reset disables
    // again; when that fails nothing else changes.
    s = load_state();
    s.settings.theme = "light";
    save_state(s);
    touch(cache_folder() / "c1");
    autostart->failure = "no session bus";
    Reply r = call("reset_app_state");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Could not disable launch on startup: no session bus");
    EXPECT_EQ(load_state().settings.theme, "light");
    EXPECT_TRUE(fs::exists(cache_folder() / "c1"));
}

TEST_F(Maintenance, RefusedWhileAnInstallRuns) {
    model::PersistedState s;
    s.settings.theme = "light";
    save_state(s);
    touch(cache_folder() / "c1");
    touch(data_folder() / "install-backups/p/x.dll");
    // A registered install named "p" makes both commands refuse with their own messages, before
    // touching state, cache, backups or autostart.
    CancelFlag flag = app.runs().register_install("p");

    Reply reset = call("reset_app_state");
    EXPECT_FALSE(reset.ok);
    EXPECT_EQ(reset.body, kResetWhileInstallingMessage);
    Reply clear = call("clear_app_cache");
    EXPECT_FALSE(clear.ok);
    EXPECT_EQ(clear.body, kClearWhileInstallingMessage);
    EXPECT_EQ(load_state().settings.theme, "light");
    EXPECT_TRUE(fs::exists(cache_folder() / "c1"));
    EXPECT_TRUE(fs::exists(data_folder() / "install-backups/p/x.dll"));
    EXPECT_TRUE(autostart->calls.empty());

    // Once it is unregistered with the same flag, reset proceeds and removes the backups.
    app.runs().unregister("p", flag);
    EXPECT_TRUE(call("reset_app_state").ok);
    EXPECT_FALSE(fs::exists(data_folder() / "install-backups"));
}

// An install that starts while a reset runs waits for it instead of
// writing into a state the reset is about to replace.
TEST(QuietHold, NewInstallsWaitUntilReleased) {
    // try_hold_quiet succeeds while no install is registered. The thread's try_register_install
    // then blocks until release_quiet, and waiting_for_quiet counts it as blocked. After release
    // it registers, and while it is registered a new hold is refused.
    RunRegistry registry;
    ASSERT_TRUE(registry.try_hold_quiet());
    std::atomic<bool> registered{false};
    std::thread install([&] {
        CancelFlag flag = registry.try_register_install("p");
        registered = flag != nullptr;
    });
    // The install is inside the wait, not merely not started yet.
    EXPECT_TRUE(test_support::wait_until([&] { return registry.waiting_for_quiet() == 1; }));
    EXPECT_FALSE(registered.load());
    registry.release_quiet();
    install.join();
    EXPECT_TRUE(registered.load());
    EXPECT_FALSE(registry.try_hold_quiet());  // an install now runs
}

TEST_F(Maintenance, UnresolvableCacheFolderIsUnknownPath) {
    model::PersistedState s;
    s.settings.theme = "light";
    save_state(s);
    // The state folder still resolves; only the cache folder does not.
    env.set("XDG_DATA_HOME", (env.home / ".local/share").string());
    env.set("HOME", std::nullopt);
    for (const char* command : {"clear_app_cache", "reset_app_state"}) {
        Reply r = call(command);
        EXPECT_FALSE(r.ok) << command;
        EXPECT_EQ(r.body, "unknown path") << command;
    }
    // Reset got as far as saving the defaults.
    EXPECT_EQ(load_state(), model::PersistedState{});
}

}  // namespace
}  // namespace velkin::maintenance
