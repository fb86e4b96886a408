/*
 * Tests the cancel_plugin_install command against the install-run registry, and the cached app
 * update commands against the update store. The Cancellation tests register runs directly on
 * app.runs(), call the command through the CommandTest fixture, and watch the CancelFlag that
 * registration returned. The UpdateCache tests stage a download and a snapshot, then check which
 * of the two each clear call drops. They also check how snapshot_from_metadata turns a service
 * reply's status and message into the snapshot the page sees, and which fields it escapes.
 */
#include <gtest/gtest.h>

#include "installs/cancellation.hpp"
#include "fixtures/command_fixture.hpp"
#include "self_update/snapshot.hpp"
#include "core/registries.hpp"

namespace velkin::commands {
namespace {

using namespace velkin::state;
using namespace velkin::installs;
using namespace velkin::self_update;

// Adds a helper that sends the cancel command with a single pluginId argument.
class Cancellation : public test_support::CommandTest {
protected:
    // Returns the parsed JSON reply, so tests compare whole objects or single fields.
    json::Value cancel(const std::string& id) { return call_json("cancel_plugin_install", {{"pluginId", id}}); }
};

TEST_F(Cancellation, SetsTheFlagOfARunningInstall) {
    // With nothing registered, the command still succeeds. It reports canceled false with a
    // message rather than returning an error.
    EXPECT_EQ(cancel("obs-shaderfilter"),
              json::Value::parse(R"({"canceled":false,"message":"No active install was found for that plugin."})"));

    // register_install returns the flag that the install run reads. The command sets that same
    // flag, so the test observes the cancel through this handle.
    CancelFlag flag = app.runs().register_install("obs-shaderfilter");
    EXPECT_FALSE(flag->load());
    const auto requested = json::Value::parse(
        R"({"canceled":true,"message":"Cancellation requested. Velkin will stop this install safely."})");
    EXPECT_EQ(cancel("obs-shaderfilter"), requested);
    // Cancelling repeats without change: the second request gets the same reply and the flag stays
    // set.
    EXPECT_EQ(cancel("obs-shaderfilter"), requested);  // twice: still true
    EXPECT_TRUE(flag->load());
    // The lookup uses the exact, case-sensitive id. A differently cased id finds no run and
    // changes nothing.
    EXPECT_EQ(cancel("OBS-ShaderFilter")["canceled"], false);  // exact id only

    // unregister takes the run's flag as well as the id, so it removes only the entry for that
    // run.
    app.runs().unregister("obs-shaderfilter", flag);
    EXPECT_EQ(cancel("obs-shaderfilter")["canceled"], false);
    EXPECT_TRUE(app.runs().empty());
}

// Two runs for the same plugin id may be registered at once, each with its own flag.
TEST_F(Cancellation, AFinishingRunLeavesTheNewerRunsFlag) {
    auto& registry = app.runs();
    CancelFlag first = registry.register_install("tuna");
    CancelFlag second = registry.register_install("tuna");
    // Unregistering with the first run's flag must not remove the second run's entry, even though
    // both share the id.
    registry.unregister("tuna", first);  // the first run ends

    // The cancel then reaches only the newer run: second is set, and first, already unregistered,
    // stays false.
    EXPECT_EQ(cancel("tuna")["canceled"], true);
    EXPECT_TRUE(second->load());
    EXPECT_FALSE(first->load());
    EXPECT_FALSE(registry.empty());

    registry.unregister("tuna", second);
    EXPECT_TRUE(registry.empty());
    EXPECT_EQ(cancel("tuna")["canceled"], false);
}

TEST_F(Cancellation, BadArgumentsLeaveTheRegistryAlone) {
    CancelFlag flag = app.runs().register_install("7");
    // A missing pluginId and a number are both rejected before the registry is used. The flag
    // registered under "7" stays unset even though the number 7 matches it as text.
    for (json::Value args : {json::Value::object(), json::Value{{"pluginId", 7}}}) {
        Reply r = call("cancel_plugin_install", args);
        EXPECT_FALSE(r.ok);
        // The error body names the argument at fault.
        EXPECT_NE(r.body.find("pluginId"), std::string::npos) << r.body;
    }
    EXPECT_FALSE(flag->load());
}

// Builds a fixed snapshot. Each call yields an equal value, so the same helper serves as stored
// input and as expected output.
model::AppUpdateSnapshot sample_snapshot() {
    model::AppUpdateSnapshot s;
    s.status = "update-available";
    s.message = "A newer build is available.";
    s.currentVersion = VELKIN_VERSION;
    s.latestVersion = "1.2.0";
    s.updateChannel = "stable";
    s.selectedAssetSize = 1234;
    return s;
}

class UpdateCache : public test_support::CommandTest {};

TEST_F(UpdateCache, CachedSnapshotCommands) {
    EXPECT_EQ(call("get_cached_app_update_snapshot").body, "null");

    // stage_download takes the pending metadata, the downloaded bytes and a snapshot. Here the
    // staged snapshot is empty, and the one under test is stored separately.
    app.updates().stage_download(PendingUpdate{"1.2.0", "https://example.invalid/u", "sig", 4}, {1, 2, 3, 4}, {});
    store_update_snapshot(app, sample_snapshot());
    Reply r = call("get_cached_app_update_snapshot");
    ASSERT_TRUE(r.ok);
    // The command returns the stored snapshot in the compact form produced by model::to_compact,
    // compared byte for byte.
    EXPECT_EQ(r.body, model::to_compact(sample_snapshot()));

    // Clearing the download keeps the snapshot; clearing the cache drops all.
    clear_update_registry(app);
    EXPECT_FALSE(app.updates().staged().pending);
    EXPECT_FALSE(app.updates().staged().bytes);
    EXPECT_EQ(app.updates().snapshot(), sample_snapshot());

    // This time the snapshot is staged together with the download, so clear_cached_app_update has
    // to drop the pending metadata, the bytes and the snapshot.
    app.updates().stage_download(PendingUpdate{"1.2.0", "u", "s", std::nullopt}, {9}, sample_snapshot());
    // The command answers null on success.
    EXPECT_EQ(call("clear_cached_app_update").body, "null");
    EXPECT_FALSE(app.updates().staged().pending);
    EXPECT_FALSE(app.updates().staged().bytes);
    EXPECT_EQ(call("get_cached_app_update_snapshot").body, "null");
}

TEST_F(UpdateCache, SnapshotFromServiceReply) {
    // Builds a service reply that differs only in status and message, so each case tests how those
    // two fields map.
    auto reply = [](std::optional<std::string> status, std::optional<std::string> message) {
        model::UpdateMetadataResponse m;
        m.latestVersion = "1.2.0";
        m.minimumSupportedVersion = "1.0.0";
        m.releaseNotes = "notes";
        m.releaseTag = "v1.2.0";
        m.releaseUrl = "https://example.invalid/r";
        m.channel = "stable";
        m.status = std::move(status);
        m.message = std::move(message);
        m.manualFallbackSize = 77;
        return m;
    };
    struct Case {
        std::optional<std::string> status, message;
        const char* want_status;
        const char* want_message;
    };
    // An asset-less or source-only status becomes failed, keeping the service's message when one
    // is given. No status means no-update, and update-required passes through with its own default
    // text. An unknown or differently cased status is kept as given, with the unresolved-update
    // message. An empty message string stays empty and is not replaced by a default.
    const Case cases[] = {
        {"no-installable-asset", std::nullopt, "failed", "Could not resolve a usable in-app update."},
        {"source-only", "Build it yourself.", "failed", "Build it yourself."},
        {std::nullopt, std::nullopt, "no-update", "You are already on the latest version."},
        {"update-required", std::nullopt, "update-required", "Update required before you can keep using this build."},
        {"Update-Available", std::nullopt, "Update-Available", "Could not resolve a usable in-app update."},
        {"update-available", "", "update-available", ""},
    };
    for (const Case& c : cases) {
        // Whatever the status, the other fields below are copied from the reply or from the app
        // unchanged.
        auto s = snapshot_from_metadata(app, reply(c.status, c.message));
        EXPECT_EQ(s.status, c.want_status);
        EXPECT_EQ(s.message, c.want_message);
        EXPECT_EQ(s.currentVersion, VELKIN_VERSION);
        EXPECT_EQ(s.updateChannel, "stable");
        EXPECT_EQ(s.releaseTag, "v1.2.0");
        EXPECT_EQ(s.manualFallbackSize, 77u);
    }

    // The service's sentences are escaped where they are made; the tag and
    // the asset names stay as it wrote them (the page shows them escaped).
    auto named = reply("update-available", "new\x1B[2J");
    // The tag and the asset names hold non-printing bytes, and they must come out byte-identical.
    named.releaseTag = "v1\xE2\x80\xAE";
    named.selectedAssetName = "Velkin\x1B.AppImage";
    named.selectedAssetReason = "best\x1B[2J";
    // This name already holds a literal backslash sequence, which must pass through without being
    // escaped a second time.
    named.manualFallbackName = "Velkin\\x1B.AppImage";
    const auto shown = snapshot_from_metadata(app, named);
    // The escape byte becomes the four characters backslash, x, 1 and B; the printable bytes after
    // it are kept.
    EXPECT_EQ(shown.message, "new\\x1B[2J");
    EXPECT_EQ(shown.selectedAssetReason, "best\\x1B[2J");
    EXPECT_EQ(shown.releaseTag, named.releaseTag);
    EXPECT_EQ(shown.selectedAssetName, named.selectedAssetName);
    EXPECT_EQ(shown.manualFallbackName, named.manualFallbackName);

    // disabled_update_snapshot fills only a few fields, and the rest serialize as null.
    auto disabled = disabled_update_snapshot(app, "beta", "Private in-app updates are not configured for this build yet.");
    auto tree = model::to_tree(disabled);
    // The tree has 18 keys, of which 14 are null, so exactly four hold values; status and
    // updateChannel are two of them.
    EXPECT_EQ(tree.size(), 18u);
    int nulls = 0;
    for (const auto& v : tree) nulls += v.is_null();
    EXPECT_EQ(nulls, 14);
    EXPECT_EQ(tree["status"], "disabled");
    EXPECT_EQ(tree["updateChannel"], "beta");
}

}  // namespace
}  // namespace velkin::commands
