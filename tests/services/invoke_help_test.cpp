// velkin-invoke as a person starts it: --help lists every command with its
// arguments as the page's generated declarations show them and spells out
// the records they take, says which commands erase or replace data, which
// FILE-TYPE words --extract takes, the environment the tool reads and the
// exit codes; the usage names each form once, and an unknown command points
// to --help.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "commands/registry.hpp"
#include "fixtures/archive_builder.hpp"
#include "fixtures/env_sandbox.hpp"
#include "fixtures/invoke_run.hpp"

namespace velkin {
namespace {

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
    const auto run = test_support::run_invoke({"--help"});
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
    EXPECT_EQ(count_of(run.out.substr(0, run.out.find("\n\n")), "--session"), 1u) << run.out;
}

// The help's text by heading (a line after a blank one that is not indented:
// its first word, "Records" for "Records in JSON-ARGS ..."), and under each
// command line the note indented below it.
struct HelpParts {
    std::map<std::string, std::string> sections, notes;
};

HelpParts parts_of(const std::string& help) {
    static const std::regex command_line("  ([a-z_]+): .*");
    HelpParts parts;
    std::string section, command;
    bool after_blank = true;
    std::istringstream in(help);
    std::smatch m;
    for (std::string line; std::getline(in, line); after_blank = line.empty()) {
        if (after_blank && !line.empty() && line[0] != ' ') {
            section = line.substr(0, line.find_first_of(" :,"));
            command.clear();
            continue;
        }
        if (std::regex_match(line, m, command_line)) command = m[1];
        else if (!command.empty() && line.starts_with("      ")) parts.notes[command] += line.substr(6) + " ";
        else command.clear();
        parts.sections[section] += line + "\n";
    }
    return parts;
}

TEST(InvokeHelp, TellsANewcomerWhatEachCommandTakesAndWhatItErases) {
    test_support::EnvSandbox env;
    const auto run = test_support::run_invoke({"--help"});
    ASSERT_EQ(run.status, 0) << run.err;
    HelpParts parts = parts_of(run.out);

    // Every record a command takes is spelled out, key by key.
    const std::string& records = parts.sections["Records"];
    for (const auto& row : commands::all_command_rows())
        for (const auto& arg : row.args) {
            SCOPED_TRACE(std::string(row.name) + " " + std::string(arg.key));
            const auto fields = arg.fields();
            if (fields.empty()) continue;
            EXPECT_NE(records.find("  " + arg.type() + ":\n"), std::string::npos) << records;
            for (const auto& f : fields) {
                const std::string key = " " + std::string(f.key) + (f.may_be_absent ? "?: " : ": ");
                EXPECT_NE(records.find(key), std::string::npos) << key;
            }
        }
    // What a settings key left out becomes, as the reader fills it in.
    for (const char* filled : {"launchOnStartup?: boolean = true", "installScope?: string = \"user\"",
                               "obsPath?: string | null;", "pluginId: string;"})
        EXPECT_NE(records.find(filled), std::string::npos) << filled << "\n" << records;

    // The commands that erase or replace data say so first, in capitals.
    const std::map<std::string, std::string> first_words{{"save_app_settings", "REPLACES the whole settings record"},
                                                         {"clear_app_cache", "REMOVES"},
                                                         {"reset_app_state", "ERASES"},
                                                         {"uninstall_plugin", "REMOVES"}};
    for (const auto& [command, word] : first_words) {
        EXPECT_TRUE(parts.notes[command].starts_with(word)) << command << ": " << parts.notes[command];
    }
    EXPECT_NE(parts.notes["save_app_settings"].find("autostart entry is written again"), std::string::npos);

    // Exit codes 0, 1 and 2, each said once.
    const std::string& codes = parts.sections["Exit"];
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  "}) EXPECT_EQ(count_of("\n" + codes, code), 1u) << codes;
}

// The FILE-TYPE words the help gives are the ones --extract takes: each
// listed one extracts, and the near misses get the refusal.
TEST(InvokeHelp, TheFileTypesItListsAreTheOnesExtractionTakes) {
    test_support::EnvSandbox env;
    const auto help = test_support::run_invoke({"--help"}).out;
    std::smatch m;
    static const std::regex listing(R"(FILE-TYPE:\s+([a-z.]+)\s+or\s+([a-z.]+),\s+written so)");
    ASSERT_TRUE(std::regex_search(help, m, listing)) << help;
    const std::string listed[] = {m[1], m[2]};
    EXPECT_EQ(listed[0], "zip");
    EXPECT_EQ(listed[1], "tar.xz");

    const std::string refusal = "Only ZIP and tar.xz archives support one-click extraction in this MVP.\n";
    const auto zip = env.root / "a.zip", txz = env.root / "a.tar.xz";
    testing::write_zip(zip, {{"a/x.ini", "x"}});
    testing::write_tar(txz, {{"a/x.ini", "x"}});
    const std::map<std::string, std::filesystem::path> archive_of{{"zip", zip}, {"tar.xz", txz}};
    for (const auto& type : listed) {
        const auto out = env.root / ("out-" + type);
        const auto run = test_support::run_invoke({"--extract", type, archive_of.at(type).string(), out.string()});
        EXPECT_EQ(run.status, 0) << type << ": " << run.out;
        EXPECT_TRUE(std::filesystem::exists(out / "a/x.ini")) << type;
    }
    for (const std::string type : {"ZIP", "tar.gz", "Zip", "tar.XZ"}) {
        const auto run = test_support::run_invoke({"--extract", type, zip.string(), (env.root / "refused").string()});
        EXPECT_EQ(run.status, 1) << type;
        EXPECT_EQ(run.out, refusal) << type;
    }
}

// Every setting of the environment that the native side outside the window
// program reads for developers and tests is named in the help.
TEST(InvokeHelp, NamesEveryDeveloperVariableTheToolReads) {
    test_support::EnvSandbox env;
    const auto help = test_support::run_invoke({"--help"}).out;
    const std::string environment = parts_of(help).sections["Environment"];
    static const std::regex read(
        R"((?:env_var|env_text|env_setting|env_flag|getenv)\("((?:VELKIN|TAURI|SUPPORT)_[A-Z_]+)\")");
    std::set<std::string> names;
    const std::filesystem::path root = std::string(VELKIN_TEST_DIR) + "/..";
    for (const char* top : {"src", "tools"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
            const auto rel = entry.path().lexically_relative(root).generic_string();
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp") || rel.starts_with("src/desktop/"))
                continue;
            const std::string text = test_support::read_file(entry.path());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), read); it != std::sregex_iterator(); ++it)
                names.insert((*it)[1]);
        }
    EXPECT_GE(names.size(), 8u);
    for (const auto& name : names) EXPECT_NE(environment.find(name), std::string::npos) << name << "\n" << environment;
}

TEST(InvokeHelp, UsageAndUnknownCommandsPointToHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // exact
        std::string err_part;
    };
    const std::vector<Case> cases = {
        {{}, 2, "", "--help"},
        {{"--help", "extra"}, 2, "", "--help"},
        {{"no_such_command"}, 1, "Command no_such_command not found\n", "run velkin-invoke --help"},
        {{"--no-such-option"}, 1, "Command --no-such-option not found\n", "run velkin-invoke --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        test_support::EnvSandbox env;
        const auto run = test_support::run_invoke(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(count_of(run.err, "--session"), 1u) << run.err;
        }
    }
    // A known command's rejection carries no hint.
    test_support::EnvSandbox env;
    const auto known = test_support::run_invoke({"save_obs_path", "{}"});
    EXPECT_EQ(known.status, 1);
    EXPECT_EQ(known.err.find("--help"), std::string::npos) << known.err;
}

}  // namespace
}  // namespace velkin
