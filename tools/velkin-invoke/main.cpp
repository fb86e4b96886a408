// Runs one command headless and prints its reply:
//   velkin-invoke COMMAND [JSON-ARGS]
//   velkin-invoke --read TYPE FILE
//   velkin-invoke --session   (commands from standard input, one per line)
//   velkin-invoke --extract FILE-TYPE ARCHIVE DEST
//   velkin-invoke --plan PLUGIN-ID FOLDER
//   velkin-invoke --install-folder PLUGIN-ID FOLDER [--overwrite]
//   velkin-invoke --help      (every form, command and argument, the environment, exit codes)
// A rejection prints its text and exits with 1; events go to standard error
// as one JSON line each. All of it but the help goes through output.hpp (a
// session's log records are escaped by the log itself).

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "catalog/records.hpp"
#include "commands/registry.hpp"
#include "core/dispatcher.hpp"
#include "core/headless.hpp"
#include "install_folder.hpp"
#include "installs_dev.hpp"
#include "model/records.hpp"
#include "heap.hpp"
#include "help.hpp"
#include "output.hpp"
#include "stderr_events.hpp"
#include "platform/fs.hpp"
#include "core/log.hpp"
#include "platform/folders.hpp"
#include "common/updater_env.hpp"
#include "velkin-invoke/session.hpp"

using namespace velkin;

namespace {

using invoke::StderrEvents;

using Reader = std::string (*)(std::string_view, bool&);

// Parses text as R and writes it back as compact JSON. On failure it returns the reader's error
// detail, and ok tells the caller which of the two it got.
template <class R>
std::string read_as(std::string_view text, bool& ok) {
    auto r = model::read_text<R>(text);
    ok = r.ok();
    return ok ? model::to_compact(r.value()) : r.error().detail();
}

const std::map<std::string, Reader>& readers() {
    using namespace model;
    // The key is the TYPE word of --read. std::map keeps the keys sorted, so the help and the
    // unknown-type message list them alphabetically.
    static const std::map<std::string, Reader> m{
        {"PersistedState", &read_as<PersistedState>},
        {"AppSettings", &read_as<AppSettings>},
        {"InstalledPluginRecord", &read_as<InstalledPluginRecord>},
        {"InstallHistoryEntry", &read_as<InstallHistoryEntry>},
        {"InstallBackupRecord", &read_as<InstallBackupRecord>},
        {"InstallRequest", &read_as<InstallRequest>},
        {"PluginCatalogEntry", &read_as<PluginCatalogEntry>},
        {"PluginPackage", &read_as<PluginPackage>},
        {"PluginSetupAction", &read_as<PluginSetupAction>},
        {"PluginPrimaryEntryFile", &read_as<PluginPrimaryEntryFile>},
        {"PluginInstallStrategy", &read_as<PluginInstallStrategy>},
        {"PluginCatalog", &read_as<std::vector<PluginCatalogEntry>>},
        {"GitHubApiRelease", &read_as<GitHubApiRelease>},
        {"GitHubApiAsset", &read_as<GitHubApiAsset>},
        {"UpdateMetadataResponse", &read_as<UpdateMetadataResponse>},
        {"AnalyticsEventRequest", &read_as<AnalyticsEventRequest>},
        {"SupportSubmissionRequest", &read_as<SupportSubmissionRequest>},
        {"SupportSubmissionResponse", &read_as<SupportSubmissionResponse>},
        {"SupportSubmissionErrorPayload", &read_as<SupportSubmissionErrorPayload>},
    };
    return m;
}

// Exit code 2 marks wrong arguments, as the help's exit-code table says.
int usage() {
    std::fputs(invoke::kUsage, stderr);
    return 2;
}

int help() {
    std::vector<std::string> types;
    for (const auto& [type, _] : readers()) types.push_back(type);
    std::fputs(invoke::help_text(types).c_str(), stdout);
    return 0;
}

// An unknown TYPE or an unreadable FILE exits 2 with the message on standard error. A record that
// fails to read exits 1 with the reader's error on standard output.
int read_file(const std::string& type, const std::string& file) {
    auto it = readers().find(type);
    if (it == readers().end()) {
        std::string known;
        for (const auto& [k, _] : readers()) known += " " + k;
        invoke::print_text(stderr, "unknown record type " + type + "; known:" + known);
        return 2;
    }
    // No size limit is given (UINT64_MAX), and a symbolic link is followed to its target.
    auto read = platform::fs::read_file(file, UINT64_MAX, /*follow_link=*/true);
    if (!read) {
        invoke::print_text(stderr, "cannot open " + file);
        return 2;
    }
    const std::string& text = read.value();
    bool ok = false;
    std::string out = it->second(text, ok);
    if (ok) invoke::print_json(stdout, out);
    else invoke::print_text(stdout, out);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Called first, before any command allocates, so the heap that grows later asks for huge
    // pages.
    invoke::use_huge_heap_pages();
    if (argc < 2) return usage();
    std::string first = argv[1];
    // Extra words after --help are a usage error, not ignored.
    if (first == "--help") return argc == 2 ? help() : usage();
    if (first == "--read") {
        if (argc != 4) return usage();
        return read_file(argv[2], argv[3]);
    }
    if (first == "--extract") return invoke::run_extract(argc, argv);
    if (first == "--plan") return invoke::run_plan(argc, argv);
    if (first == "--install-folder") return invoke::run_install_folder(argc, argv);
    bool session = first == "--session";
    // --session takes no further words, and a command takes at most one JSON-ARGS word.
    if (argc > (session ? 2 : 3)) return usage();

    // Left out, JSON-ARGS is the empty object {}.
    json::Value args = json::Value::object();
    if (argc == 3 && !session) {
        try {
            args = invoke::read_args(argv[2]);
        } catch (const json::ReadError& e) {
            invoke::print_text(stderr, "JSON-ARGS is not valid JSON: " + e.text());
            return 2;
        }
    }

    AppContext app;
    app.events = std::make_shared<StderrEvents>();
    // Whatever would be opened is printed as {"opened":"..."} on standard error instead; no window
    // or program starts.
    install_headless_services(app, [](const std::string& target) {
        std::string line = "{\"opened\":";
        json::append_quoted(line, target);
        line += "}";
        invoke::print_json(stderr, line);
    });
    tools::apply_developer_updater_env();
    Dispatcher dispatcher(app);
    commands::register_all_commands(dispatcher);
    if (session) {
        // Log records join the events on standard error; replies keep standard output.
        if (auto folder = platform::log_dir(app.info.identifier))
            (void)log::init({.folder = folder.value(), .to_stdout = false, .to_stderr = true});
        return tools::run_session(dispatcher);
    }

    // An unknown command also comes back as a rejected reply, so it exits 1, not 2.
    Reply reply = dispatcher.call(first, std::move(args));
    if (reply.ok) invoke::print_json(stdout, reply.body);
    else invoke::print_text(stdout, reply.body);
    // The pointer to --help is added only when the dispatcher does not know the name; a known
    // command's rejection prints its text alone.
    if (!reply.ok && !dispatcher.find(first))
        invoke::print_text(stderr, "velkin-invoke: run velkin-invoke --help for the commands and their arguments");
    return reply.ok ? 0 : 1;
}
