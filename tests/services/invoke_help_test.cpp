// velkin-invoke as a person starts it: --help lists every command with its
// arguments as the page's generated declarations show them, the usage names
// each form once, and an unknown command points to --help.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "commands/registry.hpp"
#include "fixtures/env_sandbox.hpp"

namespace velkin {
namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome invoke(test_support::EnvSandbox& env, const std::string& args) {
    const std::string r = env.root.string();
    const int rc =
        std::system((std::string(VELKIN_INVOKE_PATH) + " " + args + " >" + r + "/out.txt 2>" + r + "/err.txt").c_str());
    return {WEXITSTATUS(rc), test_support::read_file(env.root / "out.txt"), test_support::read_file(env.root / "err.txt")};
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The "name: type" lines of ui/api/commands.ts's CommandArgs.
std::vector<std::string> declared_command_args() {
    std::istringstream file(test_support::read_file(std::string(VELKIN_TEST_DIR) + "/../ui/api/commands.ts"));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (line == "export interface CommandArgs {") inside = true;
        else if (inside && line == "}") break;
        else if (inside && line.ends_with(";")) lines.push_back(line.substr(2, line.size() - 3));
    }
    return lines;
}

TEST(InvokeHelp, ListsEveryCommandWithItsArgumentsAsThePageDeclaresThem) {
    test_support::EnvSandbox env;
    const Outcome run = invoke(env, "--help");
    EXPECT_EQ(run.status, 0) << run.err;

    static const std::regex command_line("  ([a-z_]+: .*)");
    std::vector<std::string> listed;
    std::istringstream out(run.out);
    std::smatch m;
    for (std::string line; std::getline(out, line);)
        if (std::regex_match(line, m, command_line)) listed.push_back(m[1]);
    const auto declared = declared_command_args();
    EXPECT_EQ(declared.size(), commands::all_command_rows().size());
    EXPECT_EQ(listed, declared);
    EXPECT_NE(run.out.find("save_obs_path: { path: string }"), std::string::npos) << run.out;
    EXPECT_EQ(count_of(run.out, "--session"), 1u) << run.out;
}

TEST(InvokeHelp, UsageAndUnknownCommandsPointToHelp) {
    struct Case {
        const char* args;
        int status;
        std::string out;  // exact
        std::string err_part;
    };
    const std::vector<Case> cases = {
        {"", 2, "", "--help"},
        {"--help extra", 2, "", "--help"},
        {"no_such_command", 1, "Command no_such_command not found\n", "run velkin-invoke --help"},
        {"--no-such-option", 1, "Command --no-such-option not found\n", "run velkin-invoke --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        test_support::EnvSandbox env;
        const Outcome run = invoke(env, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(count_of(run.err, "--session"), 1u) << run.err;
        }
    }
    // A known command's rejection carries no hint.
    test_support::EnvSandbox env;
    const Outcome known = invoke(env, "save_obs_path '{}'");
    EXPECT_EQ(known.status, 1);
    EXPECT_EQ(known.err.find("--help"), std::string::npos) << known.err;
}

}  // namespace
}  // namespace velkin
