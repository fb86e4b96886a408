// velkin-invoke as a person starts it: --help lists every command with its
// arguments as the page's generated declarations show them and spells out
// the records they take, says which commands erase or replace data, what
// setting values mean and where the diagnostics export goes (and the tool
// does as it says), which FILE-TYPE words --extract takes, the environment
// the tool reads and the exit codes; the usage names each form once, and an
// unknown command points to --help.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "commands/registry.hpp"
#include "model/json.hpp"
#include "model/state_records.hpp"
#include "obs/detection.hpp"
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

// The help of a run in the test's sandbox, in parts.
HelpParts read_help() {
    const auto run = test_support::run_invoke({"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    return parts_of(run.out);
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

// The notes under a record of the Records section ("      key: ..." lines
// and their continuations), by key.
std::map<std::string, std::string> field_notes_of(const std::string& records, const std::string& type) {
    static const std::regex note_start("      ([A-Za-z]+): (.*)");
    std::map<std::string, std::string> notes;
    const auto at = records.find("  " + type + ":\n");
    if (at == std::string::npos) return notes;
    std::istringstream in(records.substr(at + type.size() + 4));
    std::string key;
    std::smatch m;
    for (std::string line; std::getline(in, line) && line.starts_with("      ");) {
        if (std::regex_match(line, m, note_start)) notes[key = m[1]] = m[2];
        else if (!key.empty()) notes[key] += " " + line.substr(8);
    }
    return notes;
}

// What a setting's value means where its type says nothing more, and that
// the tool does as the help says: the texts are kept as sent, and the help's
// own misspelt call stores the defaults.
TEST(InvokeHelp, SaysWhatSettingValuesMeanAndThatAnUnknownKeyIsDropped) {
    test_support::EnvSandbox env;
    HelpParts parts = read_help();
    const std::string& records = parts.sections["Records"];
    const auto notes = field_notes_of(records, "AppSettings");

    const std::map<std::string, std::vector<std::string>> said{
        {"installScope",
         {"\"user\", written exactly so,", "$XDG_CONFIG_HOME/obs-studio/plugins", "any other text (\"User\", \"global\"",
          "$ProgramData/obs-studio/plugins", "Stored as sent"}},
        {"language", {"stored and given back as sent; no value is checked", "\"English (US)\""}},
        {"theme", {"stored and given back as sent; no value is checked", "\"system\""}},
        {"accentColor", {"stored and given back as sent; no value is checked"}},
    };
    for (const auto& [key, parts_said] : said) {
        ASSERT_TRUE(notes.count(key)) << key << "\n" << records;
        for (const auto& part : parts_said) EXPECT_NE(notes.at(key).find(part), std::string::npos) << key << ": " << part;
    }
    EXPECT_NE(records.find("a key that JSON-ARGS or a record does not list is dropped\nwithout a word"),
              std::string::npos)
        << records;

    // Texts come back as they were sent, none checked or folded.
    const std::string odd =
        R"({"settings":{"theme":"light","installScope":"User","language":"Klingon","accentColor":"#0f0"}})";
    const auto saved = test_support::run_invoke({"save_app_settings", odd});
    ASSERT_EQ(saved.status, 0) << saved.out;
    const auto sent = json::Value::parse(odd)["settings"], stored = json::Value::parse(saved.out);
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& [key, value] : sent.items()) EXPECT_EQ(stored[key], value) << key;

    // The help's own example of a misspelt key, run as it stands.
    const std::string& note = parts.notes["save_app_settings"];
    static const std::regex example(
        R"re(dropped without a word: (\{\S*\}) stores the defaults, so the theme goes back to "(\w+)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(note, m, example)) << note;
    EXPECT_EQ(m[2], model::AppSettings{}.theme);
    const auto misspelt = test_support::run_invoke({"save_app_settings", m[1]});
    ASSERT_EQ(misspelt.status, 0) << misspelt.out;
    EXPECT_EQ(model::read_text<model::AppSettings>(misspelt.out).value(), model::AppSettings{}) << misspelt.out;
}

// Where the help says export_logs writes, in its order of folders, what the
// file is called and what it holds: each run's file is where the help puts it.
TEST(InvokeHelp, SaysWhereTheDiagnosticsExportGoesAndWhatItHolds) {
    test_support::EnvSandbox env;
    const std::string note = read_help().notes["export_logs"];
    std::vector<std::size_t> places;
    for (const char* folder : {"Downloads", "Desktop", "Documents", "the log folder", "the data folder"})
        places.push_back(note.find(folder));
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end()) && places.back() != std::string::npos) << note;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(note, m, std::regex(R"(velkin-diagnostics-YYYYMMDD-HHMMSS\.json)"))) << note;

    const auto cache = env.root / "cache", data = env.root / "data";
    const std::string identifier = "com.velkin.desktop";
    test_support::write_file(cache / identifier / "logs/velkin.log", "a line\n");
    struct Case {
        std::vector<std::string> env;
        std::string said;  // how the help names the folder
        std::filesystem::path folder;
    };
    const std::vector<Case> cases = {
        {{}, "Downloads", env.home / "Downloads"},
        {{"HOME=", "XDG_CACHE_HOME=" + cache.string(), "XDG_DATA_HOME=" + data.string()},
         "the log folder ($XDG_CACHE_HOME/" + identifier + "/logs)", cache / identifier / "logs"},
        {{"HOME=", "XDG_DATA_HOME=" + data.string()}, "the data folder ($XDG_DATA_HOME/" + identifier + ")",
         data / identifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_NE(note.find(c.said), std::string::npos) << note;
        const auto run = test_support::run_invoke({"export_logs"}, {}, c.env);
        ASSERT_EQ(run.status, 0) << run.out;
        const auto reply = json::Value::parse(run.out);
        const std::filesystem::path file = reply["path"].get<std::string>();
        EXPECT_EQ(file.parent_path(), c.folder);
        EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(velkin-diagnostics-\d{8}-\d{6}\.json)")))
            << file;
        const auto body = json::Value::parse(test_support::read_file(file));
        for (const auto& [key, value] : body.items()) EXPECT_NE(note.find(key), std::string::npos) << key;
        EXPECT_EQ(reply["count"], body["logFiles"].size());
    }

    // An export in the log folder goes with the cache, as the note says.
    EXPECT_NE(note.find("Clearing the cache or a reset removes an export saved in the log folder."),
              std::string::npos)
        << note;
    const std::vector<std::string> no_home{"HOME=", "XDG_CACHE_HOME=" + cache.string(),
                                           "XDG_DATA_HOME=" + data.string(),
                                           "XDG_CONFIG_HOME=" + (env.root / "config").string()};
    for (const char* command : {"clear_app_cache", "reset_app_state"}) {
        SCOPED_TRACE(command);
        const auto exported = test_support::run_invoke({"export_logs"}, {}, no_home);
        ASSERT_EQ(exported.status, 0) << exported.out;
        const std::filesystem::path file = json::Value::parse(exported.out)["path"].get<std::string>();
        ASSERT_EQ(file.parent_path(), cache / identifier / "logs");
        const auto run = test_support::run_invoke({command}, {}, no_home);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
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

// Whether `text` holds `name` whole, not as a piece of a longer variable
// name (ProgramFiles inside ProgramFiles(x86)).
bool holds_name(std::string_view text, std::string_view name) {
    auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '('; };
    for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !name_char(text[at - 1])) && (end == text.size() || !name_char(text[end]))) return true;
    }
    return false;
}

// The README's code: its fenced blocks and its `spans`, one a line.
std::vector<std::string> code_in(const std::string& markdown) {
    std::vector<std::string> code;
    std::istringstream in(markdown);
    bool fenced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) fenced = !fenced;
        else if (fenced) code.push_back(line);
        else
            for (std::size_t open = line.find('`'); open != std::string::npos;) {
                const std::size_t close = line.find('`', open + 1);
                if (close == std::string::npos) break;
                code.push_back(line.substr(open + 1, close - open - 1));
                open = line.find('`', close + 1);
            }
    }
    return code;
}

// The OBS layout variables come from detection's one table: the help names
// each, and the README must too, as code, so a variable added to the table
// alone fails here.
TEST(InvokeHelp, NamesEveryObsLayoutVariableAsTheReadmeDoes) {
    test_support::EnvSandbox env;
    const std::string environment = parts_of(test_support::run_invoke({"--help"}).out).sections["Environment"];
    const auto readme = code_in(test_support::read_file(std::string(VELKIN_TEST_DIR) + "/../README.md"));
    EXPECT_EQ(obs::obs_rules::kLayoutVariables.size(), obs::obs_rules::kCandidates.size() + 1);
    for (std::string_view name : obs::obs_rules::kLayoutVariables) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(holds_name(environment, name)) << environment;
        EXPECT_TRUE(std::any_of(readme.begin(), readme.end(),
                                [&](const std::string& code) { return holds_name(code, name); }));
    }
    EXPECT_FALSE(holds_name("$ProgramFiles(x86)/obs-studio", "ProgramFiles"));
    EXPECT_EQ(code_in("a `$X/y` b `Z`\n```\nW\n```\n`open"), (std::vector<std::string>{"$X/y", "Z", "W"}));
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
