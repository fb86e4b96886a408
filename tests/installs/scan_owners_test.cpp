// Which add-on a file found in the OBS folders belongs to, seen as a user
// meets it: the start-up snapshot, adoption and uninstall through
// velkin-invoke, with add-ons whose names hold one another, beside tracked
// ones, and with a folder for every module of the catalogue.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "catalog/catalog.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/invoke_run.hpp"
#include "installs/apply/uninstall.hpp"
#include "installs/records/adoption.hpp"
#include "installs/records/external_scan.hpp"
#include "model/text.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::touch;

class ScanOwners : public test_support::CommandTest {
protected:
    void SetUp() override {
        test_support::make_obs(env.root / "obs");
        model::PersistedState s = load_state();
        s.settings.obsPath = (env.root / "obs").string();
        save_state(s);
    }
    static std::string library(const std::string& module) { return module + "/bin/64bit/" + module + ".dll"; }

    // The records the snapshot lists, by id, as velkin-invoke prints them.
    std::map<std::string, model::InstalledPluginRecord> snapshot() {
        auto run = test_support::run_invoke({"bootstrap"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, model::InstalledPluginRecord> out;
        const auto reply = json::Value::parse(run.out);
        for (const auto& item : reply["installedPlugins"]) {
            auto record = model::read_tree<model::InstalledPluginRecord>(item);
            EXPECT_TRUE(record.ok());
            if (record.ok()) out.emplace(record.value().pluginId, record.value());
        }
        return out;
    }
    test_support::InvokeOutcome invoke(const std::string& command, const std::string& id) {
        return test_support::run_invoke({command, R"({"pluginId":")" + id + R"("})"});
    }
    std::vector<std::string> adopted_files(const std::string& id) {
        auto run = invoke("adopt_installation", id);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        if (run.status != 0) return {};
        return model::read_tree<model::InstalledPluginRecord>(json::Value::parse(run.out)).value().installedFiles;
    }
};

// No file in two records, and none of a record's files under another
// module's folder: in the snapshot, after adoptions, and after uninstalls.
void expect_each_file_once_in_its_own_folder(const std::map<std::string, model::InstalledPluginRecord>& records,
                                             const std::vector<model::PluginCatalogEntry>& entries) {
    std::map<std::string, std::string> claimed;
    for (const auto& [id, record] : records) {
        const auto* entry = catalog::find_plugin(entries, id);
        ASSERT_TRUE(entry) << id;
        for (const auto& file : record.installedFiles) {
            auto [at, added] = claimed.emplace(file, id);
            EXPECT_TRUE(added) << file << " in " << id << " and " << at->second;
            EXPECT_TRUE(file.starts_with(entry->moduleName + "/")) << id << " holds " << file;
        }
    }
}

TEST_F(ScanOwners, AFolderForEveryCatalogueModule) {
    const auto entries = catalog::load_plugin_catalog().value();
    for (const auto& e : entries) touch(user_plugins() / library(e.moduleName));
    touch(user_plugins() / library("fortunate-filter"));

    // Every entry the scan looks at for plugins finds its own folder, and
    // only that.
    std::set<std::string> expected;
    for (const auto& e : entries)
        if (!is_script_entry(e) && is_scannable_entry(e, false) && !name_tokens(e.moduleName).empty())
            expected.insert(e.id);
    auto records = snapshot();
    std::set<std::string> found;
    for (const auto& [id, record] : records) {
        found.insert(id);
        const auto* entry = catalog::find_plugin(entries, id);
        ASSERT_TRUE(entry) << id;
        EXPECT_EQ(record.installedFiles, std::vector<std::string>{library(entry->moduleName)}) << id;
        EXPECT_FALSE(record.managed);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.size(), 444u);
    expect_each_file_once_in_its_own_folder(records, entries);

    // Adopting takes what the snapshot showed; the names that hold other
    // add-ons' names take none of theirs.
    for (const char* id : {"tuna", "recorder", "noise", "now-playing", "streamfx"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(adopted_files(id), records.at(id).installedFiles);
    }
    records = snapshot();
    EXPECT_EQ(records.size(), 444u);
    EXPECT_TRUE(records.at("recorder").managed);
    expect_each_file_once_in_its_own_folder(records, entries);

    // The uninstall removes the add-on's own library and no other.
    for (const char* id : {"tuna", "recorder"}) {
        auto run = invoke("uninstall_plugin", id);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Removed 1 tracked file and cleaned up 3 folders."), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(user_plugins() / id));
    }
    for (const char* other : {"fortunate-filter", "atlas-auto-recorder", "nimble-auto-recorder", "obs-cursor-recorder"})
        EXPECT_TRUE(fs::exists(user_plugins() / library(other))) << other;
    EXPECT_EQ(snapshot().size(), 442u);
}

// A file another record tracks is that record's: the snapshot shows it in
// no scanned record, and no adoption takes it, whatever its name says. Each
// case is a tracked record (a managed install that placed the file, or an
// adoption made under an older rule) beside the add-on the name points to.
TEST_F(ScanOwners, FilesOtherRecordsTrackStayTheirs) {
    const auto entries = catalog::load_plugin_catalog().value();
    for (const char* module : {"tuna", "noise", "recorder", "move-transition"})
        touch(user_plugins() / library(module));
    touch(user_plugins() / "noise/data/locale/en-US.ini");
    touch(user_plugins() / library("fortunate-filter"));
    auto s = load_state();
    // Placed by move-transition's package, along with tuna's library.
    s.installedPlugins["move-transition"] = test_support::tracked_record(
        "move-transition", user_plugins(), {library("move-transition"), library("tuna")});
    // An older adoption holding a folder of noise's, and a file it never should have.
    s.installedPlugins["now-playing"] = test_support::tracked_record(
        "now-playing", user_plugins(), {"noise/data", library("fortunate-filter")});
    save_state(s);

    auto records = snapshot();
    EXPECT_FALSE(records.count("tuna"));
    ASSERT_TRUE(records.count("noise"));
    EXPECT_EQ(records.at("noise").installedFiles, std::vector<std::string>{library("noise")});
    EXPECT_FALSE(records.at("noise").managed);
    EXPECT_EQ(records.at("recorder").installedFiles, std::vector<std::string>{library("recorder")});
    EXPECT_EQ(records.at("move-transition").installedFiles,
              (std::vector<std::string>{library("move-transition"), library("tuna")}));

    auto refused = invoke("adopt_installation", "tuna");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, std::string(kNothingToAdoptMessage) + "\n");
    EXPECT_EQ(adopted_files("noise"), records.at("noise").installedFiles);
    EXPECT_EQ(load_state().installedPlugins.at("noise").installedFiles, std::vector<std::string>{library("noise")});

    // Removing noise leaves the folder the other record tracks.
    auto run = invoke("uninstall_plugin", "noise");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(user_plugins() / library("noise")));
    EXPECT_TRUE(fs::exists(user_plugins() / "noise/data/locale/en-US.ini"));
}

// Hand installs, in OBS's layouts: a Windows add-on in a folder of its own,
// a Linux one, the legacy layout (its library loose in obs-plugins/64bit, its
// data in data/obs-plugins/<module>), a script loose in the scripts folder
// and one in a folder of its own.
using Layout = std::vector<std::string> (*)(const std::string& module);
const Layout kPluginLayouts[] = {
    [](const std::string& m) -> std::vector<std::string> {
        return {m + "/bin/64bit/" + m + ".dll", m + "/bin/64bit/" + m + ".pdb", m + "/data/locale/en-US.ini",
                m + "/data/effects/" + m + ".effect"};
    },
    [](const std::string& m) -> std::vector<std::string> {
        return {m + "/bin/64bit/" + m + ".so", m + "/data/locale/en-US.ini"};
    },
    [](const std::string& m) -> std::vector<std::string> {
        return {"obs-plugins/64bit/" + m + ".dll", "obs-plugins/64bit/" + m + ".pdb",
                "data/obs-plugins/" + m + "/locale/en-US.ini", "data/obs-plugins/" + m + "/" + m + ".effect"};
    },
};
const Layout kScriptLayouts[] = {
    [](const std::string& m) -> std::vector<std::string> { return {m + ".lua"}; },
    [](const std::string& m) -> std::vector<std::string> { return {m + "/" + m + ".lua", m + "/util.py"}; },
};
// The user's own files, in folders of the user's own, named after an add-on:
// below the plugin folder, then below the scripts folder.
std::vector<std::string> users_plugin_files(const std::string& m) {
    return {"my-filters/data/effects/" + m + ".effect", "my-filters/bin/64bit/" + m + ".dll", "my-filters/" + m + ".lua",
            "my-notes/" + m + ".txt", "my-notes/" + m + "/" + m + ".so", "obs-plugins/64bit/my-tools/" + m + ".dll",
            "data/obs-plugins/my-pack/" + m + ".ini"};
}
std::vector<std::string> users_script_files(const std::string& m) {
    return {"my-scripts/" + m + ".lua", "my-scripts/" + m + "/" + m + ".py"};
}

std::set<fs::path> files_below(const std::vector<fs::path>& folders) {
    std::set<fs::path> out;
    for (const auto& folder : folders)
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.insert(e.path());
    return out;
}

// About thirty add-ons whose names hold one another, each in every layout
// over the rounds (the last in a portable OBS), beside the user's own
// folders holding files named after every one of them: the snapshot,
// adoption and the uninstall take each add-on's files whole and none of the
// user's.
TEST_F(ScanOwners, HandInstallsInEveryLayoutBesideTheUsersOwnFolders) {
    const auto entries = catalog::load_plugin_catalog().value();
    const std::vector<std::string> plugins = {
        "noise", "nimble-noise-gate", "orbit-noise-gate", "now-playing", "netease-now-playing", "now-playing-1160",
        "now-playing-1378", "recorder", "atlas-auto-recorder", "nimble-auto-recorder", "obs-shaderfilter",
        "obs-shaderfilter-1736", "obs-shaderfilter-plus", "obs-midi", "obs-midi-mg", "autostarter", "obs-autostarter",
        "obs-virtualcam", "obs-virtualcam-949", "scoreboard-assistant", "animating-streams-with-scoreboard-assistant",
        "tuna", "move-transition", "multiple-rtmp-output"};
    const std::vector<std::string> scripts = {
        "date-time", "date-time-906", "instant-replay", "instant-replay-vlc", "zoom-and-follow",
        "zoom-and-follow-mouse-and-more-by-edoardo-guzzi", "velvet-now-playing-text", "advanced-timer"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 2) touch(env.root / "obs/portable_mode.txt");
        const auto roots = external_scan_roots(load_state().settings);
        ASSERT_EQ(roots.size(), 2u);
        for (const auto& root : roots) fs::remove_all(root.path);

        // Each add-on's files and folder, by id.
        std::map<std::string, std::pair<fs::path, std::vector<std::string>>> expected;
        std::set<fs::path> users{roots[0].path / library("my-filters")};
        auto place = [&](const std::vector<std::string>& ids, std::size_t at, const Layout* layouts, int count) {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const auto* entry = catalog::find_plugin(entries, ids[i]);
                ASSERT_TRUE(entry) << ids[i];
                auto files = layouts[(i + round) % count](entry->moduleName);
                for (const auto& f : files) touch(roots[at].path / f, "theirs");
                std::sort(files.begin(), files.end());
                expected[ids[i]] = {roots[at].path, files};
                for (const auto& f : users_plugin_files(entry->moduleName)) users.insert(roots[0].path / f);
                for (const auto& f : users_script_files(entry->moduleName)) users.insert(roots[1].path / f);
            }
        };
        place(plugins, 0, kPluginLayouts, 3);
        place(scripts, 1, kScriptLayouts, 2);
        for (const auto& f : users) touch(f, "mine");

        const auto records = snapshot();
        EXPECT_EQ(records.size(), expected.size());
        for (const auto& [id, want] : expected) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(records.count(id));
            EXPECT_EQ(records.at(id).installLocation, want.first.string());
            EXPECT_EQ(records.at(id).installedFiles, want.second);
            EXPECT_EQ(adopted_files(id), want.second);
        }
        for (const auto& [id, want] : expected) {
            auto run = invoke("uninstall_plugin", id);
            EXPECT_EQ(run.status, 0) << id << run.out << run.err;
        }
        EXPECT_EQ(files_below({roots[0].path, roots[1].path}), users);
    }
}

// StreamFX's own layout and its legacy one, with its effects and shaders.
const std::vector<std::string> kStreamFxFiles = {
    "StreamFX/bin/64bit/StreamFX.dll",
    "StreamFX/data/effects/blur.effect",
    "StreamFX/data/locale/en-US.ini",
    "StreamFX/data/shaders/glow.shader",
    "data/obs-plugins/StreamFX/effects/blur.effect",
    "data/obs-plugins/StreamFX/shaders/glow.shader",
    "obs-plugins/64bit/StreamFX.dll",
};

// The user's own folder named by a resource folder's kind beside StreamFX's
// own layouts, in the XDG and the portable plugin folders, through
// velkin-invoke: alone it is no add-on's; beside StreamFX's files, StreamFX
// is found whole, with the effects and shaders inside its folders, and its
// uninstall leaves the user's folder as it was.
TEST_F(ScanOwners, AUsersShadersOrEffectsFolderIsNoAddOns) {
    const std::vector<std::string> users = {"shaders/my-blur.shader", "effects/my-glow.effect",
                                            "data/obs-plugins/shaders/my-blur.shader", "Effects/my-glow.effect"};
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "XDG");
        if (portable) touch(env.root / "obs/portable_mode.txt");
        const fs::path plugins = portable ? env.root / "obs/data/plugins" : user_plugins();
        ASSERT_EQ(external_scan_roots(load_state().settings).at(0).path, plugins);
        for (const auto& f : users) touch(plugins / f, "mine");

        auto refused = invoke("adopt_installation", "streamfx");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, std::string(kNothingToAdoptMessage) + "\n");
        EXPECT_TRUE(snapshot().empty());

        for (const auto& f : kStreamFxFiles) touch(plugins / f, "theirs");
        std::vector<std::string> sorted = kStreamFxFiles;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(snapshot().at("streamfx").installedFiles, sorted);
        EXPECT_EQ(adopted_files("streamfx"), sorted);
        auto run = invoke("uninstall_plugin", "streamfx");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Removed 7 tracked files"), std::string::npos) << run.out;
        for (const auto& f : kStreamFxFiles) EXPECT_FALSE(fs::exists(plugins / f)) << f;
        for (const auto& f : users) EXPECT_EQ(test_support::read_file(plugins / f), "mine") << f;
        fs::remove_all(plugins);
    }
}

// The user's own folders and files named by every common folder word (as
// it is and capitalised), wherever an add-on folder is read: below the
// plugin folder, then below the scripts folder.
std::vector<std::string> users_common_word_files(bool scripts) {
    std::vector<std::string> out;
    for (const std::string_view word : kCommonFolderWords) {
        const std::string w(word);
        std::string title = w;
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
        if (scripts)
            out.insert(out.end(), {w + "/" + w + ".lua", w + ".lua", title + "/main.py"});
        else
            out.insert(out.end(), {w + "/my-" + w + ".txt", title + "/my-" + w + ".txt", w + "/bin/64bit/" + w + ".dll",
                                   "data/obs-plugins/" + w + "/locale/en-US.ini",
                                   "obs-plugins/64bit/" + w + "/mine.dll", "obs-plugins/64bit/" + w + ".dll"});
    }
    return out;
}

// The user's folders named by every common folder word, in the XDG, the
// portable and the global plugin folders and in the scripts folder: beside
// StreamFX alone, the whole catalogue finds StreamFX's files and nothing
// else. Every entry whose names hold a common word (StreamFX's resource
// folders among them) installed beside them is adopted and uninstalled, and
// the user's files are all still there; beside an install of every catalogue
// entry, no record the scan builds (what an adoption takes) holds a file of
// the user's. Adopting every entry one by one, in every root, would take
// minutes on a busy machine.
TEST_F(ScanOwners, NoCommonFolderWordClaimsAUsersFolder) {
    const auto entries = catalog::load_plugin_catalog().value();
    std::set<std::string> look_alikes;
    for (const auto& e : entries) {
        std::vector<std::string> names{e.moduleName, e.name};
        if (e.installStrategy)
            for (const auto* list : {&e.installStrategy->moduleNameAliases, &e.installStrategy->binaryNameHints,
                                     &e.installStrategy->resourceDirHints})
                names.insert(names.end(), list->begin(), list->end());
        for (const auto& name : names)
            for (const std::string_view word : kCommonFolderWords)
                if (text::ascii_lower(name).find(word) != std::string::npos) look_alikes.insert(e.id);
    }
    ASSERT_TRUE(look_alikes.count("streamfx"));
    std::vector<std::string> streamfx = kStreamFxFiles;
    std::sort(streamfx.begin(), streamfx.end());

    enum class Root { Xdg, Portable, Global };
    for (const Root mode : {Root::Xdg, Root::Portable, Root::Global}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto state = load_state();
        state.settings.installScope = mode == Root::Global ? "global" : "user";
        save_state(state);
        if (mode == Root::Portable) touch(env.root / "obs/portable_mode.txt");
        else fs::remove(env.root / "obs/portable_mode.txt");
        if (mode == Root::Global) env.set("ProgramData", (env.root / "ProgramData").string());
        const auto settings = load_state().settings;
        const auto roots = external_scan_roots(settings);
        ASSERT_EQ(roots.size(), 2u);
        const fs::path& plugins = roots[0].path;
        const fs::path& scripts = roots[1].path;
        ASSERT_EQ(plugins, mode == Root::Xdg        ? user_plugins()
                           : mode == Root::Portable ? env.root / "obs/data/plugins"
                                                    : env.root / "ProgramData/obs-studio/plugins");

        std::set<fs::path> users;
        for (const auto& f : users_common_word_files(false)) users.insert(plugins / f);
        for (const auto& f : users_common_word_files(true)) users.insert(scripts / f);
        for (const auto& f : users) touch(f, "mine");
        for (const auto& f : kStreamFxFiles) touch(plugins / f, "theirs");
        auto scanned = scan_external_installs(settings, entries, {});
        ASSERT_EQ(scanned.size(), 1u);
        EXPECT_EQ(scanned[0].pluginId, "streamfx");
        EXPECT_EQ(scanned[0].installedFiles, streamfx);

        // Each entry's own install: a library in its folder, and a script's file.
        auto install = [&](const model::PluginCatalogEntry& e) {
            if (e.moduleName.empty()) return;
            touch(plugins / library(e.moduleName), "theirs");
            if (is_script_entry(e)) touch(scripts / (e.moduleName + ".lua"), "theirs");
        };
        auto expect_no_users_file = [&](const model::InstalledPluginRecord& r) {
            for (const auto& file : r.installedFiles)
                EXPECT_FALSE(users.count(fs::path(r.installLocation) / file)) << r.pluginId << " " << file;
        };

        // The look-alikes installed: each adopted and uninstalled (in the
        // other roots StreamFX alone: the rule does not depend on the root).
        for (const auto& e : entries)
            if (look_alikes.count(e.id)) install(e);
        std::vector<model::InstalledPluginRecord> adopted;
        for (const auto& r : scan_external_installs(settings, entries, {})) {
            expect_no_users_file(r);
            if (mode != Root::Xdg && r.pluginId != "streamfx") continue;
            auto taken = adopt_installation(app, r.pluginId);
            ASSERT_TRUE(taken.ok()) << r.pluginId;
            EXPECT_EQ(taken.value().installedFiles, r.installedFiles) << r.pluginId;
            adopted.push_back(taken.value());
        }
        EXPECT_GT(adopted.size(), mode == Root::Xdg ? 50u : 0u);
        for (const auto& r : adopted) {
            Reply run = call("uninstall_plugin", {{"pluginId", r.pluginId}});
            EXPECT_TRUE(run.ok) << r.pluginId << " " << run.body;
            for (const auto& file : r.installedFiles)
                EXPECT_FALSE(fs::exists(fs::path(r.installLocation) / file)) << r.pluginId << " " << file;
        }

        // Every entry installed: no record holds a file of the user's.
        for (const auto& e : entries) install(e);
        scanned = scan_external_installs(settings, entries, {});
        EXPECT_GT(scanned.size(), 400u);
        for (const auto& r : scanned) expect_no_users_file(r);
        EXPECT_TRUE(load_state().installedPlugins.empty());
        for (const auto& f : users) EXPECT_EQ(test_support::read_file(f), "mine") << f;
        fs::remove_all(plugins);
        fs::remove_all(scripts);
    }
}

}  // namespace
}  // namespace velkin::installs
