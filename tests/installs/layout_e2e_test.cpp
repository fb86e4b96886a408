// The folder layouts real OBS plugin releases ship, installed end to end
// from a fake release API: every binary and data file must land where OBS
// loads it, and a package whose module no copy entry places ends in a
// review instead of a success.

#include <gtest/gtest.h>

#include "installs/install_command.hpp"
#include "installs/install_fixture.hpp"
#include "fixtures/archive_builder.hpp"
#include "fixtures/loopback_server.hpp"

namespace velkin::test_support {
namespace {

namespace fs = std::filesystem;

// Each test gets a loopback server that stands in for both the GitHub API host and the download
// host. It also gets a catalog source that reads `catalog`, so `publish` must run before the
// install call it feeds.
class LayoutE2eTest : public InstallTest {
protected:
    // The server starts first because its `base()` address goes into the host overrides. The
    // catalog lambda returns `catalog` as it is at call time, so entries that `publish` pushes
    // later are still seen.
    void SetUp() override {
        srv.start();
        const std::string base = srv.base();
        env.set("VELKIN_HOST_OVERRIDES", "api.github.com=" + base + ",github.com=" + base);
        installs::set_catalog_source([this] { return Result<std::vector<model::PluginCatalogEntry>>(catalog); });
        configure_obs();
    }
    // The catalog source is reset to an empty function because the installed lambda captures
    // `this`, which is gone once the fixture is destroyed.
    void TearDown() override {
        srv.stop();
        installs::set_catalog_source({});
    }

    // Serves a release of `id` whose one Windows asset holds `files`.
    void publish(const std::string& id, const std::vector<std::pair<std::string, std::string>>& files, bool tar_xz) {
        // `id` and `moduleName` are the same, so the folder that `placed` reads,
        // `portable_plugins()/<id>`, is the module's folder.
        model::PluginCatalogEntry e;
        e.id = e.moduleName = id;
        e.name = "Test " + id;
        e.version = "1.0.0";
        e.category = "plugins";
        e.homepageUrl = "https://obsproject.com/forum/resources/" + id + ".1/";
        e.githubRepo = "velkin-test/" + id;
        catalog.push_back(e);

        // The asset name says windows-x64, and its extension follows `tar_xz`, so an entry like
        // "named-top" is served as "named-top-1.0-windows-x64.tar.xz".
        const std::string asset = id + "-1.0-windows-x64." + (tar_xz ? "tar.xz" : "zip");
        const auto archive = env.root / asset;
        if (tar_xz) {
            std::vector<velkin::testing::TarItem> items;
            for (const auto& [path, data] : files) items.push_back({path, data});
            velkin::testing::write_tar(archive, items);
        } else {
            velkin::testing::write_zip(archive, files);
        }
        // The archive is read back so that its bytes can be served as the download and their count
        // can be reported as the asset's `size` in the release JSON.
        const std::string bytes = read_file(archive);
        // The asset's download URL points at github.com, which the host override set in `SetUp`
        // sends to the loopback server. The URL path must match the download route registered
        // below.
        const std::string release =
            R"({"tag_name":"v1.0","name":"One","html_url":"https://github.com/velkin-test/)" + id +
            R"(/releases/tag/v1.0","published_at":"2024-05-01T00:00:00Z","assets":[{"name":")" + asset +
            R"(","browser_download_url":"https://github.com/velkin-test/)" + id + "/releases/download/v1.0/" + asset +
            R"(","size":)" + std::to_string(bytes.size()) + "}]}";
        // This route answers the latest-release API request for `velkin-test/<id>` with the JSON
        // built above.
        srv.server().Get("/repos/velkin-test/" + id + "/releases/latest",
                         [release](const httplib::Request&, httplib::Response& res) {
                             res.set_content(release, "application/json");
                         });
        // This route serves the archive bytes at the path named in `browser_download_url`.
        srv.server().Get("/velkin-test/" + id + "/releases/download/v1.0/" + asset,
                         [bytes](const httplib::Request&, httplib::Response& res) {
                             res.set_content(bytes, "application/octet-stream");
                         });
    }

    // Every file below the module's folder in the OBS plugin folder, with its content.
    std::map<std::string, std::string> placed(const std::string& module) {
        // The walk uses `error_code`, so a module folder that was never created gives an empty map
        // instead of throwing. Keys are generic relative paths such as "bin/64bit/x.dll".
        std::map<std::string, std::string> out;
        const auto root = portable_plugins() / module;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) out[fs::relative(it->path(), root).generic_string()] = read_file(it->path());
        return out;
    }

    // This server backs both the API host and the download host for the whole test.
    LoopbackServer srv;
    // The catalog that the source installed in `SetUp` returns, and that `publish` appends to.
    std::vector<model::PluginCatalogEntry> catalog;
};

// All cases share one fixture, and each publishes under its own id. Because of that, earlier
// installs do not collide with later ones in the OBS plugin folder.
TEST_F(LayoutE2eTest, ReleaseLayoutsPlaceEveryBinaryAndDataFileWhereObsLoadsThem) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    using Placed = std::map<std::string, std::string>;
    struct Case {
        const char* label;
        std::string id;
        Files files;
        bool tar_xz = false;
        Placed expected;
    };
    // What OBS loads: <module>/bin/64bit/<module>.dll and <module>/data/...
    auto obs_folders = [](const std::string& top, const std::string& m) {
        return Files{{top + "obs-plugins/64bit/" + m + ".dll", "dll " + m},
                     {top + "obs-plugins/64bit/" + m + ".pdb", "pdb " + m},
                     {top + "data/obs-plugins/" + m + "/locale/en-US.ini", "en " + m},
                     {top + "data/obs-plugins/" + m + "/locale/de-DE.ini", "de " + m}};
    };
    // The data files lose their "data/obs-plugins/<module>" prefix and land under "data/".
    // Binaries move from "obs-plugins/64bit" to "bin/64bit".
    auto loaded = [](const std::string& m) {
        return Placed{{"bin/64bit/" + m + ".dll", "dll " + m},
                      {"bin/64bit/" + m + ".pdb", "pdb " + m},
                      {"data/locale/en-US.ini", "en " + m},
                      {"data/locale/de-DE.ini", "de " + m}};
    };
    // This builds a release that already uses the module-folder shape, `<m>/bin/64bit` and
    // `<m>/data`, with `top` as an optional wrapper such as "plugins/".
    auto module_folder = [](const std::string& top, const std::string& m) {
        return Files{{top + m + "/bin/64bit/" + m + ".dll", "dll " + m},
                     {top + m + "/data/locale/en-US.ini", "en " + m}};
    };
    // Only "named-top" is built as a tar archive. In the both-arch case the 32-bit binary must
    // keep its own "bin/32bit" folder rather than being merged into 64bit.
    const std::vector<Case> cases{
        {"OBS folders at the archive root", "root-layout", obs_folders("", "root-layout"), false,
         loaded("root-layout")},
        {"OBS folders under a top folder named like the module", "named-top", obs_folders("named-top/", "named-top"),
         true, loaded("named-top")},
        {"OBS folders under a top folder named with a version", "versioned-top",
         obs_folders("versioned-top-1.0.0-windows-x64/", "versioned-top"), false, loaded("versioned-top")},
        {"module folder with bin and data", "module-dir", module_folder("", "module-dir"), false,
         Placed{{"bin/64bit/module-dir.dll", "dll module-dir"}, {"data/locale/en-US.ini", "en module-dir"}}},
        {"module folder under plugins/", "under-plugins", module_folder("plugins/", "under-plugins"), false,
         Placed{{"bin/64bit/under-plugins.dll", "dll under-plugins"}, {"data/locale/en-US.ini", "en under-plugins"}}},
        {"an OBS Studio folder with 32-bit and 64-bit binaries", "both-arch",
         Files{{"OBS Studio/obs-plugins/32bit/both-arch.dll", "dll32"},
               {"OBS Studio/obs-plugins/64bit/both-arch.dll", "dll64"},
               {"OBS Studio/data/obs-plugins/both-arch/locale/en-US.ini", "en"}},
         false,
         Placed{{"bin/32bit/both-arch.dll", "dll32"}, {"bin/64bit/both-arch.dll", "dll64"},
                {"data/locale/en-US.ini", "en"}}},
        {"a module-named folder holding only data/obs-plugins/<module>", "data-only",
         Files{{"data-only/data/obs-plugins/data-only/locale/en-US.ini", "en"}}, false,
         Placed{{"data/locale/en-US.ini", "en"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        publish(c.id, c.files, c.tar_xz);
        // This is the same JSON command a client sends to install a catalog entry by its id.
        auto reply = call_json("install_plugin", json::Value{{"request", {{"pluginId", c.id}}}});
        EXPECT_EQ(reply["success"], true) << reply.dump();
        // The whole map is compared, so an extra or missing file fails the case, not just a wrong
        // destination.
        EXPECT_EQ(placed(c.id), c.expected);
    }
}

// Detection picks "mymod" by name even though it holds only data. Copying from that folder alone
// would leave aaa/bin/x.dll behind, so the install must stop for review.
TEST_F(LayoutE2eTest, APackageWhoseModuleNoEntryPlacesEndsInAReview) {
    // The module-named folder wins detection and holds only data; the DLL
    // beside it would never be copied.
    publish("mymod", {{"aaa/bin/x.dll", "dll"}, {"mymod/data/x.ini", "ini"}, {"aaa/docs/help.dll", "doc"}}, false);
    // This tree snapshot is taken before the install so the test can later check that nothing
    // under the OBS root was changed.
    const auto before = snapshot_tree(obs_root);
    auto reply = call_json("install_plugin", json::Value{{"request", {{"pluginId", "mymod"}}}});
    EXPECT_EQ(reply["success"], false) << reply.dump();
    EXPECT_EQ(reply["code"], "REVIEW_REQUIRED");
    EXPECT_EQ(reply["message"], "Test mymod includes support files but not enough unambiguous plugin binaries to install "
                                "safely.");
    const auto& items = reply["reviewPlan"]["items"];
    // Only x.dll and x.ini are proposed. The help.dll under a docs folder does not appear as an
    // item.
    ASSERT_EQ(items.size(), 2u) << reply.dump();
    EXPECT_EQ(items[0]["proposedDestination"], "OBS plugin bin/x.dll");
    EXPECT_EQ(items[1]["proposedDestination"], "OBS plugin data/x.ini");
    // A review answer must write nothing to disk and must record no installed plugin.
    EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
    EXPECT_TRUE(load_state().installedPlugins.empty());

    // A package whose only DLL the ignore rule drops installs as before.
    publish("docmod", {{"docmod/data/x.ini", "ini"}, {"docs/example.dll", "doc"}}, false);
    reply = call_json("install_plugin", json::Value{{"request", {{"pluginId", "docmod"}}}});
    EXPECT_EQ(reply["success"], true) << reply.dump();
}

}  // namespace
}  // namespace velkin::test_support
