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

}  // namespace
}  // namespace velkin::installs
