/*
 * Tests the OBS path commands through a Dispatcher with every command registered. save_obs_path
 * validates a folder and stores its canonical root. validate_obs_path_command validates with
 * default settings and stores nothing. detect_obs reads the stored path, and choose_obs_directory
 * asks the AppContext's picker and saves the answer. Each test checks the state file on disk to
 * show which commands write it and which leave it byte for byte. The last test goes through
 * run_invoke, reading exit status and output.
 */
#include "obs/obs_path.hpp"

#include <gtest/gtest.h>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/invoke_run.hpp"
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

// The refusal of an OBS folder whose root the settings could not hold: the
// root named as every message shows a path (escaped), and why.
std::string unstorable(const fs::path& root) {
    // The whole refusal for a root that is not valid UTF-8: the root escaped, the reason, and a
    // statement that nothing changed.
    return "The OBS folder \"" + text::escape_controls(root.native()) +
           "\" cannot be stored: its path is not valid UTF-8, so Velkin's settings could not name it exactly. "
           "Nothing was changed.";
}

// Searched for in output and in the state file to show that no path was rewritten into replacement
// characters.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

class ObsPathCommands : public ::testing::Test {
protected:
    // Every command is registered before any test calls one, and a default install is made for
    // each test.
    ObsPathCommands() : dispatcher(app) {
        commands::register_all_commands(dispatcher);
        make_obs(obs());
    }

    // Records a failed reply without stopping, then parses the body as JSON.
    json::Value call_ok(std::string_view name, json::Value args = json::Value::object()) {
        Reply r = dispatcher.call(name, std::move(args));
        EXPECT_TRUE(r.ok) << name << ": " << r.body;
        return json::Value::parse(r.body);
    }
    // Returns the raw body, which on failure is the error text the tests compare whole.
    std::string call_error(std::string_view name, json::Value args = json::Value::object()) {
        Reply r = dispatcher.call(name, std::move(args));
        EXPECT_FALSE(r.ok) << r.body;
        return r.body;
    }
    // Replaces the picker so the next choose_obs_directory gets this answer; nullopt acts as a
    // cancel.
    void pick(std::optional<std::string> answer) { app.picker = std::make_shared<platform::ScriptedPicker>(answer); }

    fs::path obs() const { return env.root / "obs-studio"; }
    std::string root() const { return fs::canonical(obs()).string(); }

    // Members are built in declaration order, so the sandbox exists before app and dispatcher are
    // constructed.
    test_support::EnvSandbox env;
    AppContext app;
    Dispatcher dispatcher;
};

TEST_F(ObsPathCommands, SaveStoresTheRootNotTheGivenFolder) {
    // Other fields are set so the save can be shown to change obsPath only.
    model::PersistedState before;
    before.settings.installScope = "global";
    before.settings.theme = "light";
    ASSERT_TRUE(save_persisted_state(app, before).ok());

    auto reply = call_ok("save_obs_path", {{"path", (obs() / "bin/64bit").string()}});
    EXPECT_EQ(reply["storedPath"], root());
    EXPECT_EQ(reply["detectedPath"], root());
    // After saving, the stored root is listed as checked; validate_obs_path_command lists the
    // given text instead.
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
    // A failed validation creates no state file.
    EXPECT_FALSE(fs::exists(env.state_file()));
}

TEST_F(ObsPathCommands, SaveFailsWithTheLoadError) {
    // A directory where the state file should be makes loading fail; both commands report that
    // load error.
    fs::create_directories(env.state_file());
    EXPECT_EQ(call_error("save_obs_path", {{"path", obs().string()}}), "I/O error: Is a directory (os error 21)");
    EXPECT_EQ(call_error("detect_obs"), "I/O error: Is a directory (os error 21)");
}

TEST_F(ObsPathCommands, ArgumentErrors) {
    // A missing key and a wrong-typed key give differently worded errors.
    EXPECT_EQ(call_error("save_obs_path"), "command save_obs_path missing required key path");
    EXPECT_EQ(call_error("validate_obs_path_command", {{"path", 3}}),
              "invalid args `path` for command `validate_obs_path_command`: invalid type: integer `3`, expected a "
              "string");
}

TEST_F(ObsPathCommands, ValidateUsesDefaultScopeAndTouchesNoState) {
    model::PersistedState stored;
    // The stored scope is "global", yet validation uses default settings, so the user label and
    // target are expected.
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
    // A NUL at the end, in the middle or at the start: each placement is refused by both commands,
    // with the text escaped.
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
    // A stored path with a NUL fails detection and is still listed first as checked, unchanged.
    stored.settings.obsPath = obs().string() + "\0/zzz"s;
    ASSERT_TRUE(save_persisted_state(app, stored).ok());
    auto detected = call_ok("detect_obs");
    EXPECT_EQ(detected["isValid"], false);
    EXPECT_EQ(detected["checkedPaths"][0], *stored.settings.obsPath);
}

TEST_F(ObsPathCommands, DetectReadsTheStoredPathAndSavesNothing) {
    // With nothing stored, detect reports not valid and creates no file; after a save it reads the
    // path back without rewriting.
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
    // ProgramFiles makes the sandbox's obs-studio a candidate, so a cancelled choice finds it
    // exactly as detect does.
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
    // A picked executable is stored as its root. The next, non-OBS pick is refused, its error
    // starts with that path, and the stored root stays.
    pick((obs() / "bin/64bit/obs64.exe").string());
    auto reply = call_ok("choose_obs_directory");
    EXPECT_EQ(reply["storedPath"], root());
    EXPECT_EQ(load_persisted_state(app).value().settings.obsPath, root());

    pick((env.root / "elsewhere").string());
    EXPECT_EQ(call_error("choose_obs_directory").find((env.root / "elsewhere").string() + " is not a valid OBS"), 0u);
    EXPECT_EQ(load_persisted_state(app).value().settings.obsPath, root());
}

TEST_F(ObsPathCommands, AFolderThatCannotBeStoredExactlyIsRefusedAndTheStoredOneStays) {
    pick(obs().string());
    call_ok("choose_obs_directory");
    const std::string saved = read_file(env.state_file());

    // The install under a parent whose name is not UTF-8, plus a link to it whose own name is
    // UTF-8.
    const fs::path bad = fs::canonical(env.root) / "caf\xE9" / "obs-studio";
    make_obs(bad);
    fs::create_directory_symlink(bad, env.root / "cafe-link");
    struct Case {
        const char* how;
        std::string given;
    };
    // All three resolve to the same canonical root, so each gets the same refusal naming that
    // root.
    const Case cases[] = {
        {"the folder", bad.string()},
        {"a folder inside it", (bad / "bin/64bit").string()},
        {"a link to it whose own name is UTF-8", (env.root / "cafe-link").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        pick(c.given);
        EXPECT_EQ(call_error("choose_obs_directory"), unstorable(bad));
        EXPECT_EQ(call_error("save_obs_path", {{"path", c.given}}), unstorable(bad));
        EXPECT_EQ(call_error("validate_obs_path_command", {{"path", c.given}}), unstorable(bad));
        EXPECT_EQ(read_file(env.state_file()), saved);
    }
    // The earlier stored root still detects as ready.
    auto detected = call_ok("detect_obs");
    EXPECT_EQ(detected["storedPath"], root());
    EXPECT_EQ(detected["isValid"], true);
    EXPECT_EQ(detected["message"], "OBS Studio is ready for one-click installs in your user profile.");

    // A chosen folder that is not UTF-8 itself but whose root is can be stored:
    // the root is what is stored.
    pick((obs() / "caf\xE9").string());
    // The chosen folder's non-UTF-8 name sits below the root and is dropped when the root is
    // found.
    EXPECT_EQ(call_ok("choose_obs_directory")["storedPath"], root());
}

// Whatever valid UTF-8 a folder's name holds, the state file's JSON reads it
// back to the same bytes, and a backslash is part of a name here, not a
// separator: such a folder is stored as it is.
TEST_F(ObsPathCommands, AnyUtf8FolderNameIsStoredAndReadBackExactly) {
    // Backslash, quote, tab, DEL and several multi-byte UTF-8 sequences, all valid UTF-8.
    const std::string name = std::string("back\\slash \"quoted\"\ttab\x7F") + "\xC2\x85" + "next" +
                             "\xE2\x80\xA8" + "line" + "\xEF\xBF\xBD" + "mark" + "\xE2\x80\xAE" + "right";
    const fs::path odd = fs::canonical(env.root) / name / "obs-studio";
    make_obs(odd);
    pick(odd.string());
    EXPECT_EQ(call_ok("choose_obs_directory")["storedPath"], odd.string());
    EXPECT_EQ(load_persisted_state(app).value().settings.obsPath, odd.string());
    EXPECT_EQ(call_ok("detect_obs")["storedPath"], odd.string());
    // Saving from a subfolder stores the same root.
    EXPECT_EQ(call_ok("save_obs_path", {{"path", (odd / "bin").string()}})["storedPath"], odd.string());
}

// As a user meets it: velkin-invoke with the picker's folder in
// VELKIN_PICK_FOLDER, then detection with the layout variables, and the
// state file as it stays on disk.
TEST(ObsPathInvoke, AFolderThatIsNotUtf8IsRefusedWhereChosenAndPassedOverWhereDetected) {
    test_support::EnvSandbox env;
    const fs::path good = env.root / "obs-studio";
    const fs::path bad_parent = env.root / "caf\xE9";
    make_obs(good);
    make_obs(bad_parent / "obs-studio");
    const fs::path bad = fs::canonical(bad_parent / "obs-studio");

    // VELKIN_PICK_FOLDER supplies the picker's answer. The run must succeed and write the
    // canonical root to the state file.
    auto chosen = test_support::run_invoke({"choose_obs_directory"}, {}, {"VELKIN_PICK_FOLDER=" + good.string()});
    ASSERT_EQ(chosen.status, 0) << chosen.out << chosen.err;
    const std::string saved = read_file(env.state_file());
    EXPECT_NE(saved.find(fs::canonical(good).string()), std::string::npos);

    // The refusal exits with status 1, prints the message and a newline, and leaves the state file
    // byte for byte.
    auto refused = test_support::run_invoke({"choose_obs_directory"}, {}, {"VELKIN_PICK_FOLDER=" + bad.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, unstorable(bad) + "\n");
    EXPECT_EQ(read_file(env.state_file()), saved);
    EXPECT_EQ(read_file(env.state_file()).find(kReplacementCharacter), std::string::npos);

    // A fresh run reads back the stored root.
    auto detected = test_support::run_invoke({"detect_obs"});
    ASSERT_EQ(detected.status, 0) << detected.out << detected.err;
    auto reply = json::Value::parse(detected.out);
    EXPECT_EQ(reply["storedPath"], fs::canonical(good).string());
    EXPECT_EQ(reply["isValid"], true);

    // Nothing stored, OBS under ProgramFiles whose value is not UTF-8: no
    // candidate, and the reply says which folder was passed over and why.
    fs::remove(env.state_file());
    const std::string note = " The OBS folder \"" + text::escape_controls(bad.native()) +
                             "\" (from the variable ProgramFiles) was passed over: its path is not valid UTF-8, so "
                             "Velkin's settings could not name it exactly.";
    // Both commands must report the same detection; bootstrap nests it under obsDetection.
    for (const std::string command : {"detect_obs", "bootstrap"}) {
        SCOPED_TRACE(command);
        auto run = test_support::run_invoke({command}, {}, {"ProgramFiles=" + bad_parent.string()});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find(kReplacementCharacter), std::string::npos);
        auto body = json::Value::parse(run.out);
        const json::Value& detection = command == "bootstrap" ? body["obsDetection"] : body;
        EXPECT_EQ(detection["isValid"], false);
        EXPECT_EQ(detection["storedPath"], nullptr);
        // The only candidate resolves to a non-UTF-8 path, so nothing is listed as checked.
        EXPECT_EQ(detection["checkedPaths"], json::Value::array());
        EXPECT_EQ(detection["message"],
                  "OBS Studio was not found in common Windows locations. Choose the folder that contains your "
                  "obs-studio install." + note);
    }
    // Neither command wrote a state file.
    EXPECT_FALSE(fs::exists(env.state_file()));
}

}  // namespace
}  // namespace velkin::obs
