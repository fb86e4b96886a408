// The external scan of an OBS install's folders (its roots, the records it
// builds, the walk's bounds) and adoption of what it finds, through the
// command rows and in separate processes. The naming rules alone:
// scan_names_test.cpp.

#include "installs/records/external_scan.hpp"
#include "installs/records/adoption.hpp"
#include "obs/detection.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "catalog/catalog.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/invoke_run.hpp"
#include "installs/apply/run_records.hpp"
#include "installs/scan_fixture.hpp"

namespace velkin::installs {
namespace {

using namespace velkin::state;
using namespace velkin::obs;

namespace fs = std::filesystem;
using model::InstalledPluginRecord;
using model::PluginCatalogEntry;
using test_support::touch;

using namespace scan_fixture;

// obs_root sits under the test's env.root, so each test gets its own OBS folder.
class ExternalScan : public test_support::CommandTest {
protected:
    fs::path obs_root() const { return env.root / "obs"; }
    // A standard OBS install under the default "user" scope: the plugin
    // folder and scripts folder are in ~/.config/obs-studio.
    model::AppSettings use_obs() {
        test_support::make_obs(obs_root());
        model::PersistedState s = load_state();
        s.settings.obsPath = obs_root().string();
        save_state(s);
        return s.settings;
    }
};

// A matching file exists, yet no records come back without an obsPath or with a folder that is not
// OBS. Adoption then fails with kNothingToAdoptMessage.
TEST_F(ExternalScan, NothingWithoutAValidObsPath) {
    touch(user_plugins() / "scene-clock.dll");
    model::AppSettings settings;
    EXPECT_TRUE(scan_external_installs(settings, {entry("clock", "scene-clock")}, {}).empty());
    settings.obsPath = (env.root / "not-obs").string();
    EXPECT_TRUE(scan_external_installs(settings, {entry("clock", "scene-clock")}, {}).empty());
    Reply r = call("adopt_installation", {{"pluginId", "move-transition"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, kNothingToAdoptMessage);
}

// By default the plugins root comes first and the scripts root second. The presence of
// portable_mode.txt moves both roots under obs_root/data.
TEST_F(ExternalScan, RootsFollowTheLayout) {
    auto settings = use_obs();
    auto roots = external_scan_roots(settings);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].path, user_plugins());
    EXPECT_EQ(roots[1].path, user_scripts());

    touch(obs_root() / "portable_mode.txt");
    roots = external_scan_roots(settings);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].path, obs_root() / "data/plugins");
    EXPECT_EQ(roots[1].path, obs_root() / "data/obs-studio/scripts");
    EXPECT_EQ(resolve_obs_scripts_dir(obs_root(), "windows-portable").value(), obs_root() / "data/obs-studio/scripts");

    // With HOME unset, the standard layout cannot find its scripts folder, and the error text says
    // so.
    env.set("HOME", std::nullopt);
    EXPECT_EQ(resolve_obs_scripts_dir(obs_root(), "windows-standard").error().display(),
              "Could not resolve the system config directory.");
}

// The macOS-only entry and readme.txt produce nothing. The plugin entry records only plugin-folder
// files, as sorted relative paths. The script entry matches by its display name and takes files
// from both roots.
TEST_F(ExternalScan, PluginAndScriptRecords) {
    auto settings = use_obs();
    touch(user_plugins() / "obs-plugins/64bit/scene-clock.dll");
    touch(user_plugins() / "data/scene-clock/locale/en-US.ini");
    touch(user_plugins() / "readme.txt");
    touch(user_scripts() / "scene-clock.lua");                // plugin entries never look here
    touch(user_scripts() / "stream-timer/Stream Timer.lua");  // script entry by its name
    touch(user_scripts() / "stream-timer/stream timer.txt");  // wrong extension
    touch(user_plugins() / "stream-timer.py");                // a script entry takes both roots

    PluginCatalogEntry mac_only = entry("mac", "scene-clock");
    mac_only.supportedPlatforms = {model::PluginPlatform::Macos};
    auto records = scan_external_installs(
        settings, {entry("clock", "scene-clock"), script_entry("timer", "Stream Timer"), mac_only}, {});
    ASSERT_EQ(records.size(), 2u);

    const InstalledPluginRecord& clock = records[0];
    EXPECT_EQ(clock.pluginId, "clock");
    EXPECT_EQ(clock.installedVersion, "2.0.0");
    EXPECT_FALSE(clock.managed);
    EXPECT_EQ(clock.installLocation, user_plugins().string());
    EXPECT_EQ(clock.installedFiles,
              (std::vector<std::string>{"data/scene-clock/locale/en-US.ini", "obs-plugins/64bit/scene-clock.dll"}));
    EXPECT_EQ(clock.status, model::InstalledPluginStatus::Installed);
    EXPECT_EQ(clock.sourceType, model::InstalledPluginSourceType::Archive);
    EXPECT_EQ(clock.installKind, model::InstallKind::Full);
    EXPECT_FALSE(clock.downloadPath);
    EXPECT_FALSE(clock.packageId);
    EXPECT_FALSE(clock.backup);
    EXPECT_EQ(clock.installMethod, model::InstallMethod::External);
    EXPECT_EQ(clock.verificationStatus, model::VerificationStatus::Verified);
    EXPECT_TRUE(clock.lastVerifiedAt);

    const InstalledPluginRecord& timer = records[1];
    EXPECT_EQ(timer.pluginId, "timer");
    EXPECT_EQ(timer.status, model::InstalledPluginStatus::ManualStep);
    EXPECT_EQ(timer.sourceType, model::InstalledPluginSourceType::Script);
    // "stream-timer.py" (plugin folder) sorts first, so its root is the one
    // recorded; the scripts-folder file is left out rather than recorded
    // against the wrong folder.
    EXPECT_EQ(timer.installLocation, user_plugins().string());
    EXPECT_EQ(timer.installedFiles, std::vector<std::string>{"stream-timer.py"});
    EXPECT_EQ(timer.downloadPath, (user_plugins() / "stream-timer.py").string());
}

// The script's files lie in both roots. Only files in the root of the first sorted path
// ("clock-tool/a.lua", under the plugins folder) are kept, so every recorded path exists under
// installLocation.
TEST_F(ExternalScan, EveryRecordedFileResolvesAgainstItsLocation) {
    auto settings = use_obs();
    touch(user_plugins() / "clock-tool/a.lua");
    touch(user_scripts() / "clock-tool/b.lua");
    touch(user_scripts() / "clock-tool/c.py");
    auto records = scan_external_installs(settings, {script_entry("t", "Clock Tool")}, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].installedFiles, std::vector<std::string>{"clock-tool/a.lua"});
    for (const auto& file : records[0].installedFiles)
        EXPECT_TRUE(fs::exists(fs::path(records[0].installLocation) / file)) << file;
}

// The symlinked folder and the symlinked file at the root are not recorded. The path with 8 parts
// below the root is found, and the one with 9 parts is not.
TEST_F(ExternalScan, WalkStaysInsideTheRootAndItsDepth) {
    auto settings = use_obs();
    // A link to a folder outside the root, and a link to a file.
    touch(env.root / "elsewhere/scene-clock.dll");
    fs::create_directories(user_plugins() / "data/obs-plugins");
    fs::create_directory_symlink(env.root / "elsewhere", user_plugins() / "data/obs-plugins/scene-clock");
    fs::create_symlink(env.root / "elsewhere/scene-clock.dll", user_plugins() / "scene-clock.dll");
    // Eight levels below the root is the deepest file seen.
    touch(user_plugins() / "scene-clock/2/3/4/5/6/7/scene-clock.dll");
    touch(user_plugins() / "scene-clock/2/3/4/5/6/7/8/scene-clock.dll");
    auto records = scan_external_installs(settings, {entry("clock", "scene-clock")}, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].installedFiles, std::vector<std::string>{"scene-clock/2/3/4/5/6/7/scene-clock.dll"});
}

// The scan finds owners through an index of names; it must agree with
// weighing every entry's claim on every file, and leave out what another
// record tracks.
TEST_F(ExternalScan, IndexedMatchingAgreesWithTheTokenTest) {
    // The fixed seed 7 makes the 900 paths the same on every run, so a disagreement can be
    // reproduced.
    auto catalog = catalog::load_plugin_catalog();
    ASSERT_TRUE(catalog.ok());
    std::vector<ScanRoot> roots{{"/p", ScanRootKind::PluginFolder}, {"/s", ScanRootKind::ScriptsFolder}};
    std::vector<ScanCandidate> candidates;
    std::mt19937 rng(7);
    const auto& entries = catalog.value();
    const char* exts[] = {".dll", ".lua", ".py", ".ini", ".pdb", ""};
    auto some_name = [&] {
        const auto& e = entries[rng() % entries.size()];
        std::string name = (rng() % 3 == 0) ? e.name : e.moduleName;
        // A "fortunate-" prefix makes a name that contains another entry's name, which tests how
        // overlapping claims are settled.
        if (rng() % 5 == 0) name = "fortunate-" + name;  // holds another name
        return name;
    };
    for (int i = 0; i < 900; ++i) {
        std::string path;
        switch (rng() % 5) {
            case 0: path = "obs-plugins/64bit/" + some_name() + exts[rng() % std::size(exts)]; break;
            case 1: path = "data/obs-plugins/" + some_name() + "/locale/en-US" + exts[rng() % std::size(exts)]; break;
            case 2: path = some_name() + "/bin/64bit/" + some_name() + exts[rng() % std::size(exts)]; break;
            case 3: path = "mine/" + some_name() + "/" + some_name() + exts[rng() % std::size(exts)]; break;
            default: path = "misc/file" + std::to_string(i) + exts[rng() % std::size(exts)]; break;
        }
        std::size_t root = rng() % 2;
        candidates.push_back(make_scan_candidate(root, roots[root].kind, path));
    }
    // Another record tracks a folder below the plugin folder.
    TrackedRecords tracked{{"held", test_support::tracked_record("held", "/p", {"data/obs-plugins"})}};
    auto indexed = match_external_installs(roots, candidates, entries, tracked);

    // Each entry's tokens, when the scan looks at it, tried on every file.
    std::vector<std::optional<std::pair<bool, std::vector<EntryToken>>>> looked_at(entries.size());
    // Only entries the scan would look at get tokens, and each keeps its script flag for the root
    // rule.
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const bool script = is_script_entry(entries[e]);
        if (is_scannable_entry(entries[e], script))
            looked_at[e].emplace(script, ranked_entry_tokens(entries[e], script));
    }
    // For each file, an entry's claim is the lowest rank among its tokens that claim the file. The
    // lowest claim across entries wins. For example, with claims A = 2 and B = 1, B owns the file;
    // if C also claims 1, the tie leaves it unowned.
    std::vector<std::vector<const ScanCandidate*>> owned(entries.size());
    for (const auto& c : candidates) {
        std::optional<std::size_t> owner;
        int best = 0;
        bool tied = false;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (!looked_at[e] || !candidate_passes_root_rule(looked_at[e]->first, c)) continue;
            std::optional<int> claim;
            for (const auto& t : looked_at[e]->second)
                if (claims(c, t.text) && (!claim || t.rank < *claim)) claim = t.rank;
            if (!claim) continue;
            // A new best resets tied, so only a tie at the final best rank counts.
            if (!owner || *claim < best) {
                owner = e;
                best = *claim;
                tied = false;
            } else if (*claim == best) {
                tied = true;
            }
        }
        if (owner && !tied && !(c.root == 0 && c.relative_path.starts_with("data/obs-plugins/")))
            owned[*owner].push_back(&c);
    }
    // Each entry's files are stable-sorted by path. A path repeated across roots counts once, and
    // only files in the root of the first sorted path are kept. Entries are listed in catalogue
    // order, and any with no files are skipped.
    std::vector<std::pair<std::string, std::vector<std::string>>> brute;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        auto& hit = owned[e];
        if (hit.empty()) continue;
        std::stable_sort(hit.begin(), hit.end(),
                         [](auto* a, auto* b) { return a->relative_path < b->relative_path; });
        std::vector<std::string> files;
        std::size_t root = hit.front()->root;
        std::string last;
        for (auto* c : hit) {
            if (!files.empty() && c->relative_path == last) continue;
            last = c->relative_path;
            if (c->root == root) files.push_back(c->relative_path);
        }
        brute.emplace_back(entries[e].id, files);
    }
    ASSERT_EQ(indexed.size(), brute.size());
    // More than 50 matched entries show the sample exercised the matching, so the equality does
    // not pass on nearly empty results.
    EXPECT_GT(indexed.size(), 50u);
    for (std::size_t i = 0; i < indexed.size(); ++i) {
        EXPECT_EQ(indexed[i].pluginId, brute[i].first);
        EXPECT_EQ(indexed[i].installedFiles, brute[i].second) << brute[i].first;
    }
}

// Adopting sets managed, takes the version from the catalogue and adds one Adopt history entry
// describing the same record.
TEST_F(ExternalScan, AdoptionTracksTheRecordWithAHistoryEntry) {
    use_obs();
    touch(user_plugins() / "move-transition/bin/64bit/move-transition.dll");
    const auto entries = catalog::load_plugin_catalog().value();
    const auto found = catalog::find_plugin(entries, "move-transition");
    ASSERT_TRUE(found);

    auto reply = call_json("adopt_installation", {{"pluginId", "move-transition"}});
    auto adopted = model::read_tree<InstalledPluginRecord>(reply);
    ASSERT_TRUE(adopted.ok());
    const InstalledPluginRecord& r = adopted.value();
    EXPECT_TRUE(r.managed);
    EXPECT_EQ(r.installMethod, model::InstallMethod::Managed);
    EXPECT_EQ(r.installLocation, user_plugins().string());
    EXPECT_EQ(r.installedFiles, std::vector<std::string>{"move-transition/bin/64bit/move-transition.dll"});
    EXPECT_EQ(r.installedVersion, found->version);

    auto state = load_state();
    EXPECT_EQ(state.installedPlugins.at("move-transition"), r);
    ASSERT_EQ(state.installHistory.size(), 1u);
    const auto& h = state.installHistory.back();
    EXPECT_EQ(h.pluginId, "move-transition");
    EXPECT_EQ(h.pluginName, found->name);
    EXPECT_EQ(h.version, r.installedVersion);
    EXPECT_EQ(h.action, model::InstallHistoryAction::Adopt);
    EXPECT_TRUE(h.managed);
    EXPECT_EQ(h.installLocation, r.installLocation);
    EXPECT_EQ(h.message, kAdoptedMessage);
    EXPECT_EQ(h.message.size(), 61u);
    EXPECT_EQ(h.fileCount, 1u);
    EXPECT_FALSE(h.backupRoot);
    EXPECT_EQ(h.verificationStatus, model::VerificationStatus::Verified);

    // Adopting again returns the tracked record and writes nothing.
    const std::string before = test_support::read_file(env.state_file());
    auto again = call_json("adopt_installation", {{"pluginId", "move-transition"}});
    EXPECT_EQ(model::read_tree<InstalledPluginRecord>(again).value(), r);
    EXPECT_EQ(test_support::read_file(env.state_file()), before);

    // The adopted record is refreshed like any tracked one.
    auto payload = call_json("bootstrap");
    bool seen = false;
    for (const auto& item : payload["installedPlugins"])
        if (item["pluginId"] == "move-transition") {
            seen = true;
            EXPECT_EQ(item["managed"], true);
        }
    EXPECT_TRUE(seen);
}

// The history is filled to kInstallHistoryLimit. Adopting then drops the oldest entry, "old0", so
// "old1" leads and "tuna" is last.
TEST_F(ExternalScan, AdoptionKeepsTheHistoryCap) {
    use_obs();
    touch(user_plugins() / "tuna/bin/64bit/tuna.dll");
    model::PersistedState s = load_state();
    for (std::size_t i = 0; i < kInstallHistoryLimit; ++i) {
        model::InstallHistoryEntry e;
        e.pluginId = "old" + std::to_string(i);
        e.pluginName = e.pluginId;
        e.timestamp = "2024-01-01T00:00:00+00:00";
        s.installHistory.push_back(e);
    }
    save_state(s);
    ASSERT_TRUE(adopt_installation(app, "tuna").ok());
    auto state = load_state();
    ASSERT_EQ(state.installHistory.size(), kInstallHistoryLimit);
    EXPECT_EQ(state.installHistory.front().pluginId, "old1");
    EXPECT_EQ(state.installHistory.back().pluginId, "tuna");
}

// A file whose name the record could not hold as it is on disk (the scan
// shows it in a form an uninstall would read as another path, or not find)
// keeps the install from being adopted, named with its bytes escaped, and
// nothing is recorded; a newline is held as it is, and the uninstall then
// removes exactly the adopted files, not the user's file beside them.
TEST_F(ExternalScan, AdoptionOnlyOfNamesTheRecordHoldsExactly) {
    // Each case first sets up the plugin's files with one odd name, plus a user file placed where
    // that name could be misread.
    use_obs();
    const std::string name = catalog::find_plugin(catalog::load_plugin_catalog().value(), "move-transition")->name;
    const fs::path data = user_plugins() / "move-transition/data";
    const std::string tail =
        ", so Velkin's install record could not name it exactly and an uninstall could not remove it. Nothing was "
        "changed.";
    struct Case {
        std::string file;   // below the add-on's data folder
        std::string users;  // below the plugins folder: one the add-on's name does not match is no file of it
        std::string error;  // empty: adopted
    };
    const std::vector<Case> cases = {
        {"x\\y", "move-transition/data/x/y",
         "the file \"" + (data / "x\\y").string() +
             "\" has a backslash in its name, which the record would read as a folder separator"},
        {"\xFF\xFE-caf\xE9.ini", "move-transition/data/mine.ini",
         "the file \"" + data.string() + "/\\xFF\\xFE-caf\\xE9.ini\" has a name that is not valid UTF-8"},
        {"line\nbreak.ini", "mine/line", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.users);
        // Each case starts from a fresh add-on folder so the files of earlier cases cannot affect
        // it.
        fs::remove_all(user_plugins() / "move-transition");
        touch(user_plugins() / "move-transition/bin/64bit/move-transition.dll");
        touch(data / c.file, "theirs");
        touch(user_plugins() / c.users, "mine");
        // The state file is read first, so a refusal can be shown to have written nothing.
        const std::string before = test_support::read_file(env.state_file());
        Reply r = call("adopt_installation", {{"pluginId", "move-transition"}});
        if (!c.error.empty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.body, "Could not adopt " + name + ": " + c.error + tail);
            EXPECT_EQ(test_support::read_file(env.state_file()), before);
            continue;
        }
        ASSERT_TRUE(r.ok) << r.body;
        EXPECT_EQ(load_state().installedPlugins.at("move-transition").installedFiles,
                  (std::vector<std::string>{"move-transition/bin/64bit/move-transition.dll",
                                            "move-transition/data/" + c.file}));
        // The uninstall removes the newline-named file but leaves the user's "mine/line" file,
        // since only recorded names are removed.
        ASSERT_TRUE(call("uninstall_plugin", {{"pluginId", "move-transition"}}).ok);
        EXPECT_FALSE(fs::exists(data / c.file));
        EXPECT_EQ(test_support::read_file(user_plugins() / c.users), "mine");
    }
}

// A "\" is part of a file's name on this system: the snapshot lists the file
// by that name, beside the file that is really at a/b.ini, and adoption
// still refuses it in its own words.
TEST_F(ExternalScan, TheSnapshotListsAFileByTheNameItHas) {
    // A file named "a\b.ini" and the file at a/b.ini are created side by side.
    use_obs();
    const fs::path folder = user_plugins() / "move-transition";
    touch(folder / "bin/64bit/move-transition.dll");
    touch(folder / "data/locale/a\\b.ini", "backslash");
    touch(folder / "data/locale/a/b.ini", "folder");

    const json::Value payload = call_json("bootstrap");
    std::optional<json::Value> listed;
    for (const auto& item : payload["installedPlugins"])
        if (item["pluginId"] == "move-transition") listed = item["installedFiles"];
    ASSERT_TRUE(listed);
    // Both names are listed separately, "a/b.ini" before "a\b.ini" because "/" (0x2F) sorts before
    // "\" (0x5C).
    EXPECT_EQ(*listed, (json::Value{"move-transition/bin/64bit/move-transition.dll",
                                    "move-transition/data/locale/a/b.ini", "move-transition/data/locale/a\\b.ini"}));

    const std::string name = catalog::find_plugin(catalog::load_plugin_catalog().value(), "move-transition")->name;
    Reply r = call("adopt_installation", {{"pluginId", "move-transition"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Could not adopt " + name + ": the file \"" + (folder / "data/locale/a\\b.ini").string() +
                          "\" has a backslash in its name, which the record would read as a folder separator, so "
                          "Velkin's install record could not name it exactly and an uninstall could not remove it. "
                          "Nothing was changed.");
    // The refusal leaves no installed plugin in the state.
    EXPECT_TRUE(load_state().installedPlugins.empty());
}

// Separate processes on one home: the state lock reaches across them, so no
// adoption undoes another's.
TEST_F(ExternalScan, ParallelAdoptionsInSeparateProcessesKeepEveryRecord) {
    // Sixty entries get a plugin file, and the first 16 unmanaged records found are the ones
    // adopted.
    const auto settings = use_obs();
    const auto entries = catalog::load_plugin_catalog().value();
    for (std::size_t i = 0; i < entries.size() && i < 60; ++i)
        touch(user_plugins() / entries[i].id / "bin/64bit" / (entries[i].id + ".dll"));
    std::vector<std::string> ids;
    for (const auto& r : scan_external_installs(settings, entries, {}))
        if (!r.managed && ids.size() < 16) ids.push_back(r.pluginId);
    ASSERT_EQ(ids.size(), 16u);

    // A deque never relocates its elements when more are added, so each started process stays
    // where it is. All 16 children are started before any is finished, so the adoptions overlap.
    std::deque<test_support::InvokeProcess> children;
    for (const auto& id : ids)
        children.emplace_back(std::vector<std::string>{"adopt_installation", R"({"pluginId":")" + id + R"("})"});
    for (auto& child : children) EXPECT_EQ(child.finish().status, 0);

    auto state = load_state();
    std::vector<std::string> kept;
    for (const auto& [id, record] : state.installedPlugins)
        if (record.managed) kept.push_back(id);
    // ids is sorted to match the order in which kept is built from installedPlugins. Sixteen
    // managed records and 16 history entries show that no adoption overwrote another.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(kept, ids);
    EXPECT_EQ(state.installHistory.size(), 16u);
}

}  // namespace
}  // namespace velkin::installs
