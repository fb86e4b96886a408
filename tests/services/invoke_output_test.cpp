// What velkin-invoke prints for values that are not UTF-8 or hold control
// characters: JSON writes such a byte as \udcHH and a control as a \u
// escape, so every value reads back to its own bytes (a byte 0xE9 and the
// written-out text \xE9 never print alike); a plain text (a rejection, a
// note) is escaped for reading. Both are checked byte for byte on standard
// output and standard error.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/invoke_json.hpp"
#include "fixtures/invoke_run.hpp"
#include "model/json.hpp"

namespace velkin {
namespace {

namespace fs = std::filesystem;

// A package holding two names that differ only in bytes that are not UTF-8
// or are controls, and in the same bytes written out: --plan's reply lists
// both files, each name as its own escapes and reading back to its bytes.
TEST(InvokeOutput, AReplyValueThatIsNotUtf8PrintsAsItsOwnEscapes) {
    test_support::EnvSandbox env;
    const fs::path package = env.root / "package";
    const std::string raw = "x\xE9\x1B\xC2\x9B.ini", written = "x\\xE9\\x1B\\xC2\\x9B.ini";
    test_support::write_file(package / "move-transition.dll", std::string(30000, 'M'));
    test_support::write_file(package / "locale" / raw, "A=1\n");
    test_support::write_file(package / "locale" / written, "A=1\n");

    const auto run = test_support::run_invoke({"--plan", "move-transition", package.string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(json::valid_utf8(run.out)) << json::Value(json::lossy_utf8(run.out)).dump();
    EXPECT_EQ(run.out.find_first_of("\x1B\xE9\x9B"), std::string::npos) << json::Value(json::lossy_utf8(run.out)).dump();
    EXPECT_NE(run.out.find(R"("sourcePath": "locale/x\udce9\u001b\u009b.ini")"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(R"("sourcePath": "locale/x\\xE9\\x1B\\xC2\\x9B.ini")"), std::string::npos) << run.out;

    // Read as the tool documents its lines, each name is its file's.
    const auto plan = test_support::read_invoke_json(run.out);
    ASSERT_TRUE(plan) << run.out;
    std::set<std::string> sources;
    for (const auto& file : (*plan)["plan"]["files"]) sources.insert(file.value("sourcePath", ""));
    EXPECT_TRUE((sources == std::set<std::string>{"move-transition.dll", "locale/" + raw, "locale/" + written}));
}

// Rejections and notes as plain texts: one line, controls and bytes that
// are not UTF-8 written \xHH (a line feed \n); in a session the rejection
// is a JSON string, written as every JSON line is.
TEST(InvokeOutput, RejectionsAndNotesAreEscapedForReading) {
    test_support::EnvSandbox env;
    const std::string name = "no\xE9\x1B[2J\nsuch\xC2\x9B";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out, err_first_line;
    };
    const Case cases[] = {
        {{name}, "", 1, "Command no\\xE9\\x1B[2J\\nsuch\\xC2\\x9B not found\n",
         "velkin-invoke: run velkin-invoke --help for the commands and their arguments"},
        {{"--session"}, name.substr(0, name.find('\n')) + "\n", 1,
         "error: \"Command no\\udce9\\u001b[2J not found\"\n", ""},
        {{"--read", "InstallHistoryEntry", (env.root / name).string()}, "", 2, "",
         "cannot open " + env.root.string() + "/no\\xE9\\x1B[2J\\nsuch\\xC2\\x9B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out + c.err_first_line);
        const auto run = test_support::run_invoke(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.err_first_line) << run.err;
        EXPECT_TRUE(json::valid_utf8(run.err)) << run.err;
    }
}

// A value printed with a byte that is not UTF-8 (\udcHH) is given back as
// it was printed, in JSON-ARGS and on a --session line, and names the same
// bytes, so the same file or folder. \udc00 to \udc7f, no byte a printer
// writes, and other lone surrogates stay refused.
TEST(InvokeOutput, AValuePrintedCanBePassedBackAsItIs) {
    test_support::EnvSandbox env;
    const fs::path package = env.root / "package";  // ASCII: only the file's name holds the byte
    test_support::write_file(package / "move-transition.dll", std::string(30000, 'M'));
    test_support::write_file(package / "locale/caf\xE9.ini", "A=1\n");
    const auto plan = test_support::run_invoke({"--plan", "move-transition", package.string()});
    ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(plan.out, m, std::regex(R"re("sourcePath": "(locale/caf[^"]*)")re"))) << plan.out;
    const std::string printed = package.string() + "/" + m[1].str();
    EXPECT_EQ(m[1], R"(locale/caf\udce9.ini)");

    // open_local_path refuses a file that is not there: this one is found,
    // and the address it would open prints as it was given.
    const std::string args = R"({"path":")" + printed + R"("})";
    const auto opened = test_support::run_invoke({"open_local_path", args});
    EXPECT_EQ(opened.status, 0) << opened.out;
    EXPECT_EQ(opened.out, "null\n");
    EXPECT_NE(opened.err.find(R"({"opened":")" + printed + "\"}\n"), std::string::npos) << opened.err;

    // An OBS folder under the byte is reached, and refused as one the settings could not store.
    const fs::path odd = env.root / "caf\xE9";
    test_support::make_obs(odd / "obs-studio");
    const std::string obs_args = R"({"path":")" + env.root.string() + R"(/caf\udce9/obs-studio"})";
    const std::string unstorable = "The OBS folder \"" + env.root.string() +
                                   "/caf\\xE9/obs-studio\" cannot be stored: its path is not valid UTF-8, so Velkin's "
                                   "settings could not name it exactly. Nothing was changed.";
    const auto validated = test_support::run_invoke({"validate_obs_path_command", obs_args});
    EXPECT_EQ(validated.status, 1);
    EXPECT_EQ(validated.out, unstorable + "\n");

    const std::string refused = "lone leading surrogate in hex escape at line 1 column 17";
    const auto low = test_support::run_invoke({"validate_obs_path_command", R"({"path":"/x\udc7f"})"});
    EXPECT_EQ(low.status, 2);
    EXPECT_EQ(low.err, "JSON-ARGS is not valid JSON: " + refused + "\n");
    const auto high = test_support::run_invoke({"validate_obs_path_command", R"({"path":"/x\ud800/y"})"});
    EXPECT_EQ(high.status, 2);
    EXPECT_EQ(high.err, "JSON-ARGS is not valid JSON: unexpected end of hex escape at line 1 column 18\n");

    const auto session = test_support::run_invoke(
        {"--session"}, "open_local_path " + args + "\nvalidate_obs_path_command " + obs_args +
                           "\nvalidate_obs_path_command {\"path\":\"/x\\udc7f\"}\n");
    EXPECT_EQ(session.status, 1);
    std::string rejected = "error: ";
    json::append_quoted(rejected, unstorable);
    EXPECT_EQ(session.out, "null\n" + json::controls_escaped(rejected) +
                               "\nerror: \"the arguments are not valid JSON: " + refused + "\"\n");
}

}  // namespace
}  // namespace velkin
