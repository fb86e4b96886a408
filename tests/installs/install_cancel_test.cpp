// Cancels of whole installs: a cancel ends a run at whichever request it
// waits on, and a second run of the same plugin is refused meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

#include "fixtures/proxy_fake.hpp"
#include "fixtures/wait.hpp"
#include "installs/install_e2e_fixture.hpp"

namespace velkin::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST_F(InstallE2eTest, CancelDuringDownloadAndSecondRunRefused) {
    auto slow = entry("slow");
    slow.packages.push_back(package("slow", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                    "https://obsproject.com/files/slow.zip"));
    catalog = {slow};
    srv.server().Get("/files/slow.zip", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(10'000'000, "application/zip", [this](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0) {
                wait_until([this] { return release.load(); }, 5s);
                return false;
            }
            std::string piece(100'000, 'z');
            sink.write(piece.data(), piece.size());
            return true;
        });
    });
    std::promise<Reply> first;
    dispatcher.invoke("install_plugin", json::Value{{"request", {{"pluginId", "slow"}}}},
                      [&](Reply r) { first.set_value(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return !events->of_stage("downloading").empty(); }));

    const std::size_t events_before = events->count();
    auto second = install({{"pluginId", "slow"}});
    EXPECT_EQ(second["code"], "INSTALL_IN_PROGRESS");
    EXPECT_EQ(second["message"], "Test slow is already being installed. Wait for it to finish or cancel it first.");
    // The refused run sends nothing; the first may still report its download meanwhile.
    for (const auto& p : events->since(events_before)) EXPECT_EQ(p["stage"], "downloading");

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(call_json("cancel_plugin_install", {{"pluginId", "slow"}})["canceled"].get<bool>());
    Reply r = first.get_future().get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    auto reply = json::Value::parse(r.body);
    EXPECT_EQ(reply["code"], "CANCELED") << r.body;
    EXPECT_EQ(reply["message"], "The download was canceled and the partial file was removed.");
    EXPECT_EQ(events->last()["stage"], "canceled");
    EXPECT_EQ(events->last()["message"], "Download canceled");
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));
    EXPECT_FALSE(call_json("cancel_plugin_install", {{"pluginId", "slow"}})["canceled"].get<bool>());
}

TEST_F(InstallE2eTest, CancelWhileResolvingOfficialPages) {
    auto e = entry("pages");
    e.manualInstallUrl = "https://obsproject.com/stall/";
    catalog = {e};
    std::atomic<bool> stalled{false};
    srv.server().Get("/stall/", [this, &stalled](const httplib::Request&, httplib::Response& res) {
        stalled = true;
        wait_until([this] { return release.load(); }, 5s);
        res.status = 404;
    });
    std::promise<Reply> done;
    dispatcher.invoke("install_plugin", json::Value{{"request", {{"pluginId", "pages"}}}},
                      [&](Reply r) { done.set_value(std::move(r)); });
    ASSERT_TRUE(wait_until([&] { return stalled.load(); }));
    EXPECT_TRUE(call_json("cancel_plugin_install", {{"pluginId", "pages"}})["canceled"].get<bool>());
    auto reply = json::Value::parse(done.get_future().get().body);
    EXPECT_EQ(reply["code"], "CANCELED");
    EXPECT_EQ(reply["message"], "The install was canceled while resolving the official download source.");
    EXPECT_EQ(events->last()["stage"], "canceled");
}

// Every request of a run hears the cancel: the release lookup (directly and
// through a proxy's tunnel, with and without a curated package to fall back
// on) and the download's head. The silent ones answer only when the test
// ends, long after the 30 s limit of a request that does not hear it.
TEST_F(InstallE2eTest, CancelEndsTheRunAtWhicheverRequestGoesUnanswered) {
    std::atomic<int> held{0};
    auto hold = [this, &held](const httplib::Request&, httplib::Response& res) {
        ++held;
        wait_until([this] { return release.load(); }, 90s);
        res.status = 404;
    };
    srv.server().Get("/repos/velkin-test/quiet/releases/latest", hold);
    srv.server().Get("/files/quiet.zip", hold);
    // Takes the request for a tunnel and never answers it.
    ProxyFake silent_proxy(ProxyFake::Script{.answer = "", .hold = true});
    for (const char* name : kProxyVariables) env.set(name, std::nullopt);
    const std::string overrides = std::getenv("VELKIN_HOST_OVERRIDES");

    const auto quiet_package = package("quiet", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                       "https://obsproject.com/files/quiet.zip");
    auto make = [&](const std::string& id, bool repo, bool curated) {
        auto e = entry(id);
        if (repo) e.githubRepo = "velkin-test/quiet";
        if (curated) e.packages.push_back(quiet_package);
        return e;
    };
    struct Case {
        const char* name;
        model::PluginCatalogEntry entry;
        std::optional<std::string> asset;  // a chosen release asset: no curated package to fall back on
        bool through_proxy;
    };
    const Case cases[] = {
        {"the release lookup", make("quiet-lookup", true, true), std::nullopt, false},
        {"the release lookup for a chosen asset", make("quiet-asset", true, false), "quiet-windows-x64.zip", false},
        {"the release lookup through an http proxy", make("quiet-proxy", true, true), std::nullopt, true},
        {"the download's head", make("quiet-download", false, true), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalog = {c.entry};
        if (c.through_proxy) {
            // The API over https, so the request goes through the proxy's tunnel.
            env.set("https_proxy", silent_proxy.address());
            env.set("VELKIN_HOST_OVERRIDES",
                    "api.github.com=https://127.0.0.1:" + std::to_string(srv.port()) + "," + overrides);
        }
        json::Value request{{"pluginId", c.entry.id}};
        if (c.asset) request["githubAssetName"] = *c.asset;
        const int held_before = held;
        std::promise<Reply> done;
        dispatcher.invoke("install_plugin", json::Value{{"request", request}},
                          [&](Reply r) { done.set_value(std::move(r)); });
        EXPECT_TRUE(wait_until([&] { return c.through_proxy ? !silent_proxy.lines().empty() : held > held_before; }));

        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(call_json("cancel_plugin_install", {{"pluginId", c.entry.id}})["canceled"].get<bool>());
        auto reply = json::Value::parse(done.get_future().get().body);
        // Far inside the request's own limit, with room for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(reply["code"], "CANCELED") << reply.dump();
        EXPECT_EQ(reply["message"], "The install was canceled before download started.");
        EXPECT_EQ(events->last()["stage"], "canceled");
        env.set("https_proxy", std::nullopt);
        env.set("VELKIN_HOST_OVERRIDES", overrides);
    }
}

}  // namespace
}  // namespace velkin::test_support
