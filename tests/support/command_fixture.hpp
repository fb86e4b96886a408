/*
 * Gives each test a Dispatcher with every command registered, over an AppContext whose opener and
 * autostart are test doubles, inside an EnvSandbox with its own home folder. Tests drive commands
 * through call or call_json, load and save persisted state through the state module, and build
 * expected paths from the sandbox home. Members are built in declaration order. The sandbox
 * environment is therefore in place before app and dispatcher exist, and it is restored only after
 * they are destroyed.
 */
#pragma once
// A sandboxed application with every command registered, a recording
// opener and a fake launch-at-login service, plus record builders.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "core/dispatcher.hpp"
#include "platform/headless.hpp"
#include "state/store.hpp"
#include "support/env_sandbox.hpp"

namespace velkin::test_support {

// Records each call, in order, in `calls`; setting `failure` makes both methods return it.
class FakeAutostart final : public platform::Autostart {
public:
    std::optional<std::string> enable() override {
        calls.push_back("enable");
        // enable turns the flag on even when it reports a failure, while disable leaves the flag
        // unchanged on failure.
        enabled = true;
        return failure;
    }
    std::optional<std::string> disable() override {
        calls.push_back("disable");
        if (failure) return failure;
        enabled = false;
        return std::nullopt;
    }
    bool is_enabled() override { return enabled; }

    std::vector<std::string> calls;
    bool enabled = false;
    std::optional<std::string> failure;
};

class CommandTest : public ::testing::Test {
protected:
    // The doubles are assigned before commands are registered; the shared_ptr members already
    // exist when the constructor body runs.
    CommandTest() {
        app.opener = opener;
        app.autostart = autostart;
        commands::register_all_commands(dispatcher);
    }

    Reply call(std::string_view name, json::Value args = json::Value::object()) {
        return dispatcher.call(name, std::move(args));
    }
    json::Value call_json(std::string_view name, json::Value args = json::Value::object()) {
        Reply r = call(name, std::move(args));
        // A non-fatal check: a failed reply is reported with its body, and the test goes on with a
        // null Value.
        EXPECT_TRUE(r.ok) << name << ": " << r.body;
        return r.ok ? json::Value::parse(r.body) : json::Value();
    }

    model::PersistedState load_state() {
        auto s = state::load_persisted_state(app);
        // The same pattern: on failure the test sees a default PersistedState.
        EXPECT_TRUE(s.ok());
        return s.ok() ? s.value() : model::PersistedState{};
    }
    // ASSERT_TRUE returns only from save_state, so the calling test keeps running after a failure
    // unless it checks for one.
    void save_state(const model::PersistedState& s) { ASSERT_TRUE(state::save_persisted_state(app, s).ok()); }

    // Built from the sandbox home directly, because the sandbox unsets the XDG variables.
    std::filesystem::path config_home() const { return env.home / ".config"; }
    std::filesystem::path user_plugins() const { return config_home() / "obs-studio/plugins"; }
    std::filesystem::path user_scripts() const { return config_home() / "obs-studio/scripts"; }
    std::filesystem::path cache_folder() const { return env.home / ".cache/com.velkin.desktop"; }
    std::filesystem::path data_folder() const { return env.home / ".local/share/com.velkin.desktop"; }

    EnvSandbox env;
    AppContext app;
    Dispatcher dispatcher{app};
    std::shared_ptr<platform::RecordingOpener> opener = std::make_shared<platform::RecordingOpener>();
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
};

// A record that reads as managed and verified, with a fixed version and times; only the id,
// location and files vary.
inline model::InstalledPluginRecord tracked_record(const std::string& id, const std::filesystem::path& location,
                                                   std::vector<std::string> files) {
    model::InstalledPluginRecord r;
    r.pluginId = id;
    r.installedVersion = "1.0.0";
    r.installedAt = "2024-01-01T00:00:00+00:00";
    r.installLocation = location.string();
    r.installedFiles = std::move(files);
    r.installMethod = model::InstallMethod::Managed;
    r.verificationStatus = model::VerificationStatus::Verified;
    r.lastVerifiedAt = "2024-01-02T00:00:00+00:00";
    return r;
}

inline void touch(const std::filesystem::path& p, const std::string& text = "x") { write_file(p, text); }

}  // namespace velkin::test_support
