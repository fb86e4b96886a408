// A standard OBS install whose plugin folder lies under an XDG_CONFIG_HOME
// that is not UTF-8, holding an add-on the user put there by hand. No record
// could name that folder exactly, so nothing ever stores it: detection leaves
// it out of its reply and says only what holds (OBS was found, the folder
// cannot take add-ons, and why), the snapshot does not list the add-on,
// adoption and installs are refused naming it escaped, and the user's files
// and the state file stay as they were, with no U+FFFD written anywhere.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "fixtures/invoke_json.hpp"
#include "installs/install_fixture.hpp"
#include "installs/records/external_scan.hpp"
#include "model/text.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_invoke;
using test_support::snapshot_tree;
using test_support::touch;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

class UnstorablePluginFolder : public test_support::InstallTest {
protected:
    void SetUp() override {
        env.set("XDG_CONFIG_HOME", config.string());
        configure_obs(/*portable=*/false);
        touch(plugins / "move-transition/bin/64bit/move-transition.dll", "dll");
        touch(plugins / "move-transition/data/locale/en-US.ini", "mine");
        touch(pkg / "move-transition/bin/64bit/move-transition.dll", "new dll");
    }
    // The folder as every message shows it.
    std::string shown(const fs::path& p) const { return text::escape_controls(p.native()); }

    const fs::path odd = env.root / "caf\xE9";
    const fs::path config = odd / "config";
    const fs::path plugins = config / "obs-studio/plugins";
    const fs::path pkg = env.root / "pkg";
};

TEST_F(UnstorablePluginFolder, NothingNamesItAlteredAndNothingOfTheUsersChanges) {
    const std::string name = catalog::find_plugin(catalog::load_plugin_catalog().value(), "move-transition")->name;
    const std::string unrecordable = "the folder \"" + shown(plugins) +
                                     "\" has a name that is not valid UTF-8, so Velkin's install record could not "
                                     "name it exactly and an uninstall could not remove it";
    const auto tree = snapshot_tree(odd);
    const std::string state = read_file(env.state_file());

    auto boot = run_invoke({"bootstrap"});
    ASSERT_EQ(boot.status, 0) << boot.out << boot.err;
    EXPECT_EQ(boot.out.find(kReplacementCharacter), std::string::npos);
    auto reply = test_support::read_invoke_json(boot.out);
    ASSERT_TRUE(reply) << boot.out;
    const json::Value& detection = (*reply)["obsDetection"];
    EXPECT_EQ(detection["isValid"], true);
    EXPECT_EQ(detection["installTargetPath"], nullptr);
    // OBS was found (isValid), but nothing is ready for installs.
    EXPECT_EQ(detection["requiresManualSelection"], false);
    EXPECT_EQ(detection["message"],
              "OBS Studio was found. The plugin folder \"" + shown(plugins) +
                  "\" cannot take add-ons: its path is not valid UTF-8, so Velkin's install records could not name "
                  "it exactly.");
    for (const auto& listed : (*reply)["installedPlugins"]) EXPECT_NE(listed["pluginId"], "move-transition");
    EXPECT_NE(boot.err.find("[scan] move-transition is not listed: " + unrecordable + "\n"), std::string::npos)
        << boot.err;

    auto adopted = run_invoke({"adopt_installation", R"({"pluginId":"move-transition"})"});
    EXPECT_EQ(adopted.status, 1);
    EXPECT_EQ(adopted.out, "Could not adopt " + name + ": " + unrecordable + ". Nothing was changed.\n");

    auto installed = run_invoke({"--install-folder", "move-transition", pkg.string(), "--overwrite"});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_EQ(json::Value::parse(installed.out)["message"],
              "Could not install " + name + ": " + unrecordable + ". Nothing was changed.");

    EXPECT_SAME_TREE(tree, snapshot_tree(odd));
    EXPECT_EQ(read_file(env.state_file()), state);
    EXPECT_EQ(state.find(kReplacementCharacter), std::string::npos);
}

// A record naming the folder with U+FFFD where the byte is names another
// folder: it holds none of the files found here, and the scan's record
// names the folder by its bytes.
TEST_F(UnstorablePluginFolder, ARecordOfTheLookAlikeFolderHoldsNoneOfItsFiles) {
    std::string look_alike = plugins.native();
    look_alike.replace(look_alike.find('\xE9'), 1, kReplacementCharacter);
    const TrackedRecords tracked{
        {"other", test_support::tracked_record("other", look_alike,
                                               {"move-transition/bin/64bit/move-transition.dll",
                                                "move-transition/data/locale/en-US.ini"})}};
    const auto roots = external_scan_roots(load_state().settings);
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots[0].path, plugins);
    const auto found = match_external_installs(roots, collect_scan_candidates(roots),
                                               catalog::load_plugin_catalog().value(), tracked);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pluginId, "move-transition");
    EXPECT_EQ(found[0].installLocation, plugins.native());
    EXPECT_EQ(found[0].installedFiles, (std::vector<std::string>{"move-transition/bin/64bit/move-transition.dll",
                                                                 "move-transition/data/locale/en-US.ini"}));
}

}  // namespace
}  // namespace velkin::installs
