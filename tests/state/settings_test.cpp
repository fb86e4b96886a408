/*
 * Drives the save_app_settings command through the dispatcher and checks three effects together:
 * the reply body, the stored state and the login autostart entry. The fixture builds a sandboxed
 * environment, an AppContext with a real XDG autostart service pointing at a fixed program path,
 * and a dispatcher holding every registered command. use_fake swaps in a recorder whose enable and
 * disable can be set to fail. The cases show that the sync runs on every save, a failed sync
 * leaves the state file unchanged, and a load failure does not undo a sync already done.
 */
#include "state/settings.hpp"

#include <gtest/gtest.h>

#include "fixtures/env_sandbox.hpp"
#include "state/store.hpp"
#include "commands/registry.hpp"
#include "core/dispatcher.hpp"
#include "platform/autostart.hpp"

namespace velkin::state {
namespace {


namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Records the calls; fails with a set text when asked to.
class FakeAutostart final : public platform::Autostart {
public:
    // Records the call and returns fail_enable, so an empty optional reads as success and a set
    // text becomes the failure message.
    std::optional<std::string> enable() override {
        calls.push_back("enable");
        return fail_enable;
    }
    // The same for disable, with its own failure text.
    std::optional<std::string> disable() override {
        calls.push_back("disable");
        return fail_disable;
    }
    bool is_enabled() override { return false; }

    std::vector<std::string> calls;
    std::optional<std::string> fail_enable;
    std::optional<std::string> fail_disable;
};

class SaveAppSettings : public ::testing::Test {
protected:
    // Members initialise in declaration order, so the sandbox exists before app, and app before
    // the dispatcher that is handed it.
    SaveAppSettings() : dispatcher(app) {
        // This fixed program path is what the Exec line of the written entry quotes.
        app.autostart = std::make_shared<platform::XdgAutostart>(app.info.identifier, app.info.name, "/opt/velkin/velkin");
        commands::register_all_commands(dispatcher);
    }

    // The command takes its settings under a "settings" key; the value may be a partial object or
    // an array.
    Reply save(json::Value settings) { return dispatcher.call("save_app_settings", {{"settings", std::move(settings)}}); }

    // Replaces the real service for the rest of the test and returns the recorder for inspection.
    std::shared_ptr<FakeAutostart> use_fake() {
        auto fake = std::make_shared<FakeAutostart>();
        app.autostart = fake;
        return fake;
    }

    test_support::EnvSandbox env;
    AppContext app;
    Dispatcher dispatcher;
};

// Missing fields take their defaults, and the reply body is the merged settings in compact form.
// Install history already in the stored state is kept, and launchOnStartup defaults to on, so this
// save writes the entry.
TEST_F(SaveAppSettings, PartialSettingsTakeDefaultsAndEnableLaunchAtLogin) {
    model::PersistedState before;
    before.settings.theme = "dark";
    before.installHistory.resize(1);
    before.installHistory[0].pluginId = "kept";
    ASSERT_TRUE(save_persisted_state(app, before).ok());

    Reply r = save({{"theme", "light"}});
    ASSERT_TRUE(r.ok) << r.body;
    auto expected = model::AppSettings::make_default();
    expected.theme = "light";
    EXPECT_EQ(r.body, model::to_compact(expected));

    auto after = load_persisted_state(app).value();
    EXPECT_EQ(after.settings, expected);
    EXPECT_EQ(after.installHistory, before.installHistory);
    // The entry quotes the executable path in Exec and marks itself enabled.
    EXPECT_EQ(read_file(env.autostart_entry()),
              "[Desktop Entry]\nType=Application\nName=Velkin\nExec=\"/opt/velkin/velkin\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST_F(SaveAppSettings, ArrayFormAndLaunchOffRemovesTheEntry) {
    // An empty array is accepted as settings and counts as all defaults, so launchOnStartup is on
    // and the entry appears.
    ASSERT_TRUE(save(json::Value::array()).ok);
    ASSERT_TRUE(fs::exists(env.autostart_entry()));
    Reply r = save({{"launchOnStartup", false}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_FALSE(fs::exists(env.autostart_entry()));
    EXPECT_FALSE(load_persisted_state(app).value().settings.launchOnStartup);
    // Disabling when no entry exists succeeds too.
    EXPECT_TRUE(save({{"launchOnStartup", false}}).ok);
}

// Nothing is cached: the same value twice still calls enable twice, and the third save switches to
// disable.
TEST_F(SaveAppSettings, EverySaveCallsTheServiceAgain) {
    auto fake = use_fake();
    ASSERT_TRUE(save({{"theme", "light"}}).ok);
    ASSERT_TRUE(save({{"theme", "dark"}}).ok);
    ASSERT_TRUE(save({{"launchOnStartup", false}}).ok);
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"enable", "enable", "disable"}));
}

// Each failure text is prefixed by the direction of the change. The state file is compared byte
// for byte to show that no write happened for either failed save.
TEST_F(SaveAppSettings, FailedSyncChangesNothing) {
    ASSERT_TRUE(save_persisted_state(app, model::PersistedState{}).ok());
    const std::string before = read_file(env.state_file());
    auto fake = use_fake();
    fake->fail_enable = "entry is read-only";
    fake->fail_disable = "no permission";

    Reply on = save({{"theme", "light"}});
    EXPECT_FALSE(on.ok);
    EXPECT_EQ(on.body, "Could not enable launch on startup: entry is read-only");
    Reply off = save({{"launchOnStartup", false}});
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(off.body, "Could not disable launch on startup: no permission");
    EXPECT_EQ(read_file(env.state_file()), before);
}

TEST_F(SaveAppSettings, LoadFailureAfterSyncKeepsTheLaunchChange) {
    // The state path is a folder, so loading fails with an I/O error, yet the autostart entry the
    // sync wrote stays in place.
    fs::create_directories(env.state_file());
    Reply r = save({{"launchOnStartup", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "I/O error: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(env.autostart_entry()));
}

TEST_F(SaveAppSettings, RealServiceFailureTextReachesTheReply) {
    // The config home is a file, so the autostart folder cannot be made.
    write_file(env.root / "not-a-folder", "");
    env.set("XDG_CONFIG_HOME", (env.root / "not-a-folder").string());
    Reply r = save({{"launchOnStartup", true}});
    EXPECT_FALSE(r.ok);
    // Only the prefix is compared, since the operating system's own text follows it.
    const std::string prefix =
        "Could not enable launch on startup: could not create " + (env.root / "not-a-folder/autostart").string() + ": ";
    EXPECT_EQ(r.body.substr(0, prefix.size()), prefix) << r.body;
    // Nothing was saved: the state file was never created.
    EXPECT_FALSE(fs::exists(env.state_file()));
}

// A default AppContext has no autostart service, and asking it to enable yields a Message-kind
// error with the same prefix as a failed enable.
TEST(SyncLaunchOnStartup, MissingServiceIsAnError) {
    AppContext app;
    auto r = sync_launch_on_startup(app, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), AppError::Kind::Message);
    EXPECT_EQ(r.error().display().rfind("Could not enable launch on startup: ", 0), 0u);
}

}  // namespace
}  // namespace velkin::state
