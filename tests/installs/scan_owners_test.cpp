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

}  // namespace
}  // namespace velkin::installs
