#include "obs/obs_path.hpp"

#include <gtest/gtest.h>

#include "fixtures/env_sandbox.hpp"
#include "state/store.hpp"
#include "commands/registry.hpp"
#include "core/dispatcher.hpp"
#include "core/headless.hpp"
#include "model/text.hpp"
#include "platform/headless.hpp"

namespace velkin::obs {
namespace {

using namespace velkin::state;

namespace fs = std::filesystem;
using test_support::make_obs;
using test_support::read_file;
using test_support::write_file;

class ObsPathCommands : public ::testing::Test {
protected:
    ObsPathCommands() : dispatcher(app) {
        commands::register_all_commands(dispatcher);
        make_obs(obs());
    }

    json::Value call_ok(std::string_view name, json::Value args = json::Value::object()) {
        Reply r = dispatcher.call(name, std::move(args));
        EXPECT_TRUE(r.ok) << name << ": " << r.body;
        return json::Value::parse(r.body);
    }
    std::string call_error(std::string_view name, json::Value args = json::Value::object()) {
        Reply r = dispatcher.call(name, std::move(args));
        EXPECT_FALSE(r.ok) << r.body;
        return r.body;
    }
    void pick(std::optional<std::string> answer) { app.picker = std::make_shared<platform::ScriptedPicker>(answer); }

    fs::path obs() const { return env.root / "obs-studio"; }
    std::string root() const { return fs::canonical(obs()).string(); }

    test_support::EnvSandbox env;
    AppContext app;
    Dispatcher dispatcher;
};

TEST_F(ObsPathCommands, SaveStoresTheRootNotTheGivenFolder) {
    model::PersistedState before;
    before.settings.installScope = "global";
    before.settings.theme = "light";
    ASSERT_TRUE(save_persisted_state(app, before).ok());

    auto reply = call_ok("save_obs_path", {{"path", (obs() / "bin/64bit").string()}});
    EXPECT_EQ(reply["storedPath"], root());
    EXPECT_EQ(reply["detectedPath"], root());
    EXPECT_EQ(reply["checkedPaths"], json::Value::array({root()}));
    EXPECT_EQ(reply["installTargetLabel"], "Shared OBS plugin folder");  // stored scope "global"
    EXPECT_EQ(reply["isValid"], true);

    auto after = load_persisted_state(app).value();
    auto expected = before;
    expected.settings.obsPath = root();  // and nothing else, setupCompleted included
    EXPECT_EQ(after, expected);
}

TEST_F(ObsPathCommands, SaveRejectsANonObsFolderAndKeepsTheState) {
    const std::string bad = (env.root / "nothing").string();
    EXPECT_EQ(call_error("save_obs_path", {{"path", bad}}),
              bad + " is not a valid OBS location: expected a folder containing OBS binaries such as "
                    "bin/64bit/obs64.exe");
    EXPECT_FALSE(fs::exists(env.state_file()));
}

TEST_F(ObsPathCommands, SaveFailsWithTheLoadError) {
    fs::create_directories(env.state_file());
    EXPECT_EQ(call_error("save_obs_path", {{"path", obs().string()}}), "I/O error: Is a directory (os error 21)");
    EXPECT_EQ(call_error("detect_obs"), "I/O error: Is a directory (os error 21)");
}

TEST_F(ObsPathCommands, ArgumentErrors) {
    EXPECT_EQ(call_error("save_obs_path"), "command save_obs_path missing required key path");
    EXPECT_EQ(call_error("validate_obs_path_command", {{"path", 3}}),
              "invalid args `path` for command `validate_obs_path_command`: invalid type: integer `3`, expected a "
              "string");
}

TEST_F(ObsPathCommands, ValidateUsesDefaultScopeAndTouchesNoState) {
    model::PersistedState stored;
    stored.settings.installScope = "global";
    ASSERT_TRUE(save_persisted_state(app, stored).ok());
    const std::string before = read_file(env.state_file());

    const std::string given = (obs() / "bin").string();
    auto reply = call_ok("validate_obs_path_command", {{"path", given}});
    EXPECT_EQ(reply["storedPath"], root());
    EXPECT_EQ(reply["checkedPaths"], json::Value::array({given}));
    EXPECT_EQ(reply["installTargetLabel"], "OBS user plugin folder");
    EXPECT_EQ(reply["installTargetPath"], (env.home / ".config/obs-studio/plugins").string());
    EXPECT_EQ(reply["obsVersion"], "30.2.3");
    EXPECT_EQ(read_file(env.state_file()), before);
}

TEST_F(ObsPathCommands, PathsWithANulAreRefusedAsHoldingNoObsBinaries) {
    using namespace std::string_literals;
    const std::string reason =
        " is not a valid OBS location: expected a folder containing OBS binaries such as bin/64bit/obs64.exe";
    for (const std::string& given : {obs().string() + "\0/zzz"s, obs().string() + "\0"s,
                                     (obs() / "bin/64bit").string() + "\0/obs64.exe"s, "\0"s + obs().string()}) {
        SCOPED_TRACE(json::Value(given).dump());
        // The refusal names the path as every message shows one: escaped.
        const std::string shown = text::escape_controls(given);
        EXPECT_EQ(call_error("validate_obs_path_command", {{"path", given}}), shown + reason);
        EXPECT_EQ(call_error("save_obs_path", {{"path", given}}), shown + reason);
    }
    EXPECT_FALSE(fs::exists(env.state_file()));

    // A stored path with a NUL is not the OBS folder either.
    model::PersistedState stored;
    stored.settings.obsPath = obs().string() + "\0/zzz"s;
    ASSERT_TRUE(save_persisted_state(app, stored).ok());
    auto detected = call_ok("detect_obs");
    EXPECT_EQ(detected["isValid"], false);
    EXPECT_EQ(detected["checkedPaths"][0], *stored.settings.obsPath);
}

TEST_F(ObsPathCommands, DetectReadsTheStoredPathAndSavesNothing) {
    auto none = call_ok("detect_obs");
    EXPECT_EQ(none["isValid"], false);
    EXPECT_FALSE(fs::exists(env.state_file()));

    call_ok("save_obs_path", {{"path", obs().string()}});
    const std::string saved = read_file(env.state_file());
    auto found = call_ok("detect_obs");
    EXPECT_EQ(found["storedPath"], root());
    EXPECT_EQ(found["isValid"], true);
    EXPECT_EQ(read_file(env.state_file()), saved);
}

TEST_F(ObsPathCommands, ChooseCancelledAnswersAsDetect) {
    env.set("ProgramFiles", env.root.string());  // <root>/obs-studio is a candidate
    pick(std::nullopt);
    auto reply = call_ok("choose_obs_directory");
    EXPECT_EQ(reply, call_ok("detect_obs"));
    EXPECT_EQ(reply["detectedPath"], root());
    EXPECT_EQ(reply["storedPath"], nullptr);
    EXPECT_EQ(reply["installTargetLabel"], "OBS user plugin folder");  // default settings
    EXPECT_FALSE(fs::exists(env.state_file()));
}

TEST_F(ObsPathCommands, ChooseAFolderSavesIt) {
    pick((obs() / "bin/64bit/obs64.exe").string());
    auto reply = call_ok("choose_obs_directory");
    EXPECT_EQ(reply["storedPath"], root());
    EXPECT_EQ(load_persisted_state(app).value().settings.obsPath, root());

    pick((env.root / "elsewhere").string());
    EXPECT_EQ(call_error("choose_obs_directory").find((env.root / "elsewhere").string() + " is not a valid OBS"), 0u);
    EXPECT_EQ(load_persisted_state(app).value().settings.obsPath, root());
}

}  // namespace
}  // namespace velkin::obs
