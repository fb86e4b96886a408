/*
 * Builds velkin-invoke's usage line and its whole --help text, much of it from shared tables: the
 * registry's command rows with their record field tables, the extractable file types, the OBS
 * layout variables and the proxy schemes. help_text joins kUsage with the forms, the commands and
 * their records, the environment and the exit codes, and each section comes from its own function.
 * Every paragraph and table passes through wrapped, which breaks words or units into lines of at
 * most kWidth columns, with one indent for the first line and a hanging indent for the rest. Two
 * static maps add prose by exact name, so a command or key whose name no longer matches simply
 * prints without its note.
 */
#include "velkin-invoke/help.hpp"

#include <map>
#include <set>
#include <string_view>

#include "commands/registry.hpp"
#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "installs_dev.hpp"
#include "model/enums.hpp"
#include "obs/detection.hpp"
#include "platform/http.hpp"

namespace velkin::invoke {

// main prints this alone on standard error for a usage error, and help_text starts with it.
const char* const kUsage =
    "usage: velkin-invoke COMMAND [JSON-ARGS]\n"
    "       velkin-invoke --read TYPE FILE\n"
    "       velkin-invoke --session   (lines of COMMAND [JSON-ARGS] on standard input)\n"
    "       velkin-invoke --extract FILE-TYPE ARCHIVE DEST\n"
    "       velkin-invoke --plan PLUGIN-ID FOLDER\n"
    "       velkin-invoke --install-folder PLUGIN-ID FOLDER [--overwrite]\n"
    "       velkin-invoke --help\n";

namespace {

// The column limit of every wrapped line, indent included; only a single unit longer than it may
// pass it.
constexpr std::size_t kWidth = 100;

// `units` joined by `joiner` (a break replaces its spaces) as lines of at most
// kWidth columns (a longer unit stands alone), the first starting with
// `indent` spaces and the others with `hang`.
std::string wrapped(const std::vector<std::string>& units, std::string_view joiner, std::size_t indent,
                    std::size_t hang) {
    // margin is the column where the current line's text begins, so a line holding nothing past
    // its spaces counts as empty.
    std::string out, line(indent, ' ');
    std::size_t margin = indent;
    // The joiner without its trailing spaces, which is what stays at the end of a broken line: ";
    // " gives ";" and " " gives nothing.
    const std::string_view end_of_line = joiner.substr(0, joiner.find_last_not_of(' ') + 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::string_view unit = units[i];
        // The last unit gets no joiner, so nothing trails the final line.
        const std::string_view join = i + 1 < units.size() ? joiner : std::string_view();
        // A break needs a unit already on the line, so an overlong unit stands alone instead of
        // leaving a blank line. It also needs the line to pass kWidth once the unit and the
        // joiner's visible part are added. Example: a 95-column line and a 7-character unit give
        // 102 > 100, so the line breaks.
        if (line.size() > margin && line.size() + unit.size() + end_of_line.size() > kWidth) {
            while (line.ends_with(' ')) line.pop_back();
            out += line + '\n';
            // Every line after the first starts at hang.
            margin = hang;
            line.assign(margin, ' ');
        }
        line += unit;
        line += join;
    }
    // The last line is kept only if it holds text, so an empty unit list gives an empty string.
    if (line.size() > margin) out += line + '\n';
    return out;
}

// Splits at each single space. "a  b" gives "a", "" and "b", and joining them with spaces rebuilds
// the double space. A trailing space ends the loop without adding an empty word.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t hang) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return wrapped(words, " ", indent, hang);
}

// Every line, the first included, at the same indent.
std::string wrapped(std::string_view text, std::size_t indent) { return wrapped(text, indent, indent); }

// What a command does beyond its name, where running it unseen could
// surprise: the ones that erase or replace data say so first, in capitals.
const std::map<std::string_view, std::string_view>& command_notes() {
    // Built once, on the first call. Keys must match the command table's row names exactly,
    // because commands_text looks them up by row.name.
    static const std::map<std::string_view, std::string_view> notes{
        {"choose_obs_directory",
         "Without a window, VELKIN_PICK_FOLDER stands for the folder the user picks (unset: none is picked)."},
        {"save_app_settings",
         "REPLACES the whole settings record: a key left out takes its default (AppSettings below), so "
         "{\"settings\":{\"theme\":\"light\"}} also resets installScope, launchOnStartup and every other key. "
         "A key AppSettings does not list is dropped without a word: {\"settings\":{\"them\":\"light\"}} stores "
         "the defaults, so the theme goes back to \"dark\". Launch at login follows launchOnStartup at once: the "
         "autostart entry is written again, or removed. To change one setting, send bootstrap's \"settings\" back "
         "with that key changed."},
        {"clear_app_cache",
         "REMOVES everything in the cache folder ($XDG_CACHE_HOME/com.velkin.desktop), the logs included. "
         "Refused while an install runs."},
        {"reset_app_state",
         "ERASES the settings, the install records and the install history (the state file starts afresh), "
         "everything in the cache folder and the add-on backups, and removes the autostart entry. OBS Studio's "
         "folders are left as they are. Refused while an install runs."},
        {"uninstall_plugin",
         "REMOVES the files the add-on's install record lists from OBS Studio's folders, then the record and "
         "the install's backups."},
        {"export_logs",
         "Writes one JSON file for a support request, velkin-diagnostics-YYYYMMDD-HHMMSS.json (the time in UTC; "
         "a second export within the same second replaces it), into the first of these folders that can be "
         "named, made if missing: Downloads, Desktop, Documents (each as $XDG_CONFIG_HOME/user-dirs.dirs names "
         "it, else under HOME), the log folder ($XDG_CACHE_HOME/com.velkin.desktop/logs), the data folder "
         "($XDG_DATA_HOME/com.velkin.desktop); with HOME set, that is always Downloads. It holds exportedAt, "
         "settings (as stored), obsDetection (OBS Studio detected afresh), installedPlugins, installHistory and "
         "logFiles (the path and whole text of each regular UTF-8 file in the log folder, but for the diagnostics "
         "exports saved there). The reply gives the file's path, and the number of log files as count. Clearing "
         "the cache or a reset removes an export saved in the log folder."},
        {"install_plugin",
         "Downloads the add-on and installs it into the stored OBS Studio folder; files already there are "
         "replaced only with \"overwrite\": true. Progress goes to standard error."},
        {"install_app_update",
         "Installs the update that download_app_update fetched earlier in the same --session over the file "
         "VELKIN_UPDATE_TARGET names; refused without it."},
    };
    return notes;
}

// What a record key's value means where its type leaves it to guesswork,
// printed under the record in its field table's order.
const std::map<std::pair<std::string_view, std::string_view>, std::string>& field_notes() {
    // Keyed by (record type, field key) as the field tables name them. The installScope text is
    // built from kUserScopeName, so it quotes the value the code compares against.
    static const std::map<std::pair<std::string_view, std::string_view>, std::string> notes{
        {{"AppSettings", "language"},
         "stored and given back as sent; no value is checked. The page offers \"English (US)\", \"Deutsch\", "
         "\"Español\", \"Français\" and \"日本語\" and takes only the page's language code from it."},
        {{"AppSettings", "installScope"},
         "\"" + std::string(obs::obs_rules::kUserScopeName) +
             "\", written exactly so, installs add-ons into the user's OBS Studio folder "
             "($XDG_CONFIG_HOME/obs-studio/plugins); any other text (\"User\", \"global\", \"\") into the "
             "shared one ($ProgramData/obs-studio/plugins, else data/plugins in the OBS Studio folder). Stored as "
             "sent. The page writes \"user\" or \"global\". A portable OBS Studio keeps add-ons in its own "
             "data/plugins under either."},
        {{"AppSettings", "theme"},
         "stored and given back as sent; no value is checked. The page offers \"light\", \"dark\" and "
         "\"system\" (the desktop's choice)."},
        {{"AppSettings", "accentColor"},
         "stored and given back as sent; no value is checked. The page has no control for it."},
    };
    return notes;
}

// The forms of the usage, each with what it does.
std::string forms_text(const std::vector<std::string>& record_types) {
    // The app identifier names the data folder in the printed state-file path.
    const std::string data = AppInfo{}.identifier;
    std::string file_types;
    // Listed in kExtractableFileTypes' order by their enum names. These are the same words that
    // file_type_of in installs_dev.cpp matches exactly.
    for (auto type : kExtractableFileTypes) {
        if (!file_types.empty()) file_types += " or ";
        file_types += model::enum_name(type);
    }
    std::string read_types;
    // Joined with ", " in the order given. main passes the keys of a std::map, so they come out
    // sorted.
    for (const auto& type : record_types) read_types += (read_types.empty() ? "" : ", ") + type;

    // Each form's heading is indented 2 and its prose is wrapped at 6.
    std::string text = "\nForms:\n  COMMAND [JSON-ARGS]\n";
    text += wrapped(
        "Runs one command of the table below on this user's Velkin data (the state file is "
        "$XDG_DATA_HOME/" + data + "/state.json) and prints its reply, JSON, on standard output. JSON-ARGS is one "
        "JSON object given as one shell word, {} when left out:", 6);
    text += "        velkin-invoke save_obs_path '{\"path\":\"/home/me/obs-studio\"}'\n"
            "        velkin-invoke install_plugin '{\"request\":{\"pluginId\":\"move-transition\"}}'\n";
    text += wrapped(
        "Events (install and update progress) go to standard error, one JSON line each; so do the addresses "
        "open_external, open_local_path and reveal_path would open, as {\"opened\":...}: no window or "
        "program is opened.", 6);
    text += wrapped(
        "Every line printed is one line of valid UTF-8. In JSON, DEL, the C1 controls, U+2028, U+2029 and the "
        "bidirectional controls are \\u escapes, and a byte that is not UTF-8 is \\udcHH, the lone surrogate "
        "U+DC80 to U+DCFF standing for the byte 0xHH (Python's json.loads and then os.fsencode give the bytes "
        "back), so no two values print alike: \"a\\udce9\" is an a and the byte 0xE9, \"a\\\\xE9\" the five "
        "characters a\\xE9. JSON-ARGS and the arguments on a --session line read \\udcHH back as the byte 0xHH, "
        "so a value printed can be passed back as it is.", 6);
    text += "  --read TYPE FILE\n";
    text += wrapped("Reads FILE as the record TYPE and prints it as compact JSON, or the reader's error. TYPE: " +
                        read_types + ".", 6);
    text += "  --session\n";
    text += wrapped(
        "Runs the commands on standard input, one a line (COMMAND or COMMAND {json}), in one process (a "
        "downloaded update lives in it), printing each reply as one line, or error: \"...\" for a rejection.", 6);
    text += "  --extract FILE-TYPE ARCHIVE DEST\n";
    text += wrapped("Extracts ARCHIVE into DEST, which must be missing or an empty folder. FILE-TYPE: " + file_types +
                        ", written so; any other word (ZIP, tar.gz) is refused.",
                    6);
    text += "  --plan PLUGIN-ID FOLDER\n";
    text += wrapped("Prints, as JSON, how the package extracted in FOLDER would be installed as the catalogue's "
                    "add-on PLUGIN-ID; changes nothing.", 6);
    text += "  --install-folder PLUGIN-ID FOLDER [--overwrite]\n";
    text += wrapped("Installs the package extracted in FOLDER as PLUGIN-ID into the stored OBS Studio folder, "
                    "as install_plugin does after its download; --overwrite replaces files already there.", 6);
    return text;
}

// The command table with each command's arguments and notes, then the
// records those arguments take, key by key.
std::string commands_text() {
    std::string text =
        "\nCommands, in the command table's order, with the keys and types of JSON-ARGS\n"
        "(records as ui/api/types.ts declares them, spelled out below; Record<string, never>: none):\n";
    // record_args stores pointers into these rows and is read after the loop, so rows must stay
    // alive until the function returns.
    const auto rows = commands::all_command_rows();  // record_args points into it
    std::vector<const CommandArg*> record_args;
    // Record types already listed; a record that several commands take is spelled out once, under
    // its first use.
    std::set<std::string> seen;
    for (const auto& row : rows) {
        text += "  ";
        text += row.name;
        text += ": ";
        text += page_args_type(row);
        text += '\n';
        // A command without a note prints only its signature line.
        if (auto note = command_notes().find(row.name); note != command_notes().end())
            text += wrapped(note->second, 6);
        for (const auto& arg : row.args)
            if (arg.fields && !arg.fields().empty() && seen.insert(arg.type()).second) record_args.push_back(&arg);
    }

    text += "\nRecords in JSON-ARGS (key?: may be left out; = V: what a left-out key becomes; T | null: null\n"
            "is allowed; unknown: any JSON value; a key that JSON-ARGS or a record does not list is dropped\n"
            "without a word):\n";
    for (const CommandArg* arg : record_args) {
        std::vector<std::string> fields;
        std::string notes;
        for (const auto& f : arg->fields()) {
            // Each field becomes "k: T", or "k?: T" when it may be absent, plus " = V" when a
            // left-out value is given. The first one also gets "{ " in front.
            fields.push_back((fields.empty() ? "{ " : "") + std::string(f.key) + (f.may_be_absent ? "?: " : ": ") +
                             f.type + (f.left_out ? " = " + *f.left_out : ""));
            if (auto note = field_notes().find({arg->type(), f.key}); note != field_notes().end())
                notes += wrapped(std::string(f.key) + ": " + note->second, 6, 8);
        }
        // Closes the brace that the first field opened; a record with no fields prints no braces.
        if (!fields.empty()) fields.back() += " }";
        // The units are joined by "; ", so a line that breaks inside a record ends with ";".
        text += "  " + arg->type() + ":\n" + wrapped(fields, "; ", 6, 8) + notes;
    }
    return text;
}

// The OBS layout variables, as detection reads them.
std::string layout_variables() {
    std::string names;
    // In kLayoutVariables' order, comma-joined, so the help lists exactly the names that detection
    // uses.
    for (std::string_view name : obs::obs_rules::kLayoutVariables)
        names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

std::string environment_text() {
    // Pairs of names and meaning. They are std::string because some entries are built at run time
    // from the layout variables, the shared-target variable and the proxy schemes.
    const std::pair<std::string, std::string> environment[] = {
        {"HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME",
         "where the state file, the autostart entry and the cache are (README.md)"},
        {layout_variables(), "where OBS Studio is looked for when no folder is stored, and (" +
                                 std::string(obs::obs_rules::kSharedTargetVariable) +
                                 ") the shared plugin folder (README.md)"},
        {"VELKIN_HOST_OVERRIDES=host=base,...",
         "sends each request for a listed host (the whole name, any port) to that base instead, such as a local "
         "server: its scheme, host and port replace the address's. An override changes where a request connects, "
         "nothing else: what is shown, logged and recorded, and the address rules (https only, no loopback or "
         "private address as written), read the original address; what belongs to the connection is the "
         "override's: the proxy variable (by its scheme), no_proxy (by its host), the host the certificate is "
         "checked against and the host TLS errors name; and a listed host skips the check of the address actually "
         "connected to (README.md)"},
        {"https_proxy or HTTPS_PROXY, http_proxy (HTTP_PROXY is not read), all_proxy or ALL_PROXY, no_proxy or "
         "NO_PROXY",
         "proxies, read as curl reads them, with libcurl's own URL parser (with no scheme written, a host "
         "starting ftp. reads as an ftp address); the variable read follows the scheme of the address a request "
         "is sent to, after VELKIN_HOST_OVERRIDES. The user name and password reach the proxy decoded once ('%' "
         "and two hex digits are decoded, so a '%' is written %25), and an https:// proxy is reached over TLS, "
         "its certificate checked against the system's list and its name. A proxy variable that cannot be read "
         "(a host name over 253 characters or not made of letters, digits, '-', '.' and '_' nor an IPv6 address "
         "in brackets, a zone id, port 0, or a %00 in the user name or password), or whose scheme is not " +
             platform::http::proxy_schemes_text() +
             ", refuses every request it would carry with a network error that names the variable and the rule, "
             "not its value; percent-encode a '/', '?', '#' or '@' in a user name or password, and a ':' in a user "
             "name (%3A)"},
        {"TAURI_UPDATE_BASE_URL, SUPPORT_API_BASE_URL", "replace the update and support services' origin"},
        {"TAURI_UPDATE_BUNDLE_TYPE", "the bundle type an update check names (default appimage)"},
        {"VELKIN_UPDATE_PUBKEY", "developer tools only: one more trusted update key (the public key file, "
                                 "base64-encoded)"},
        {"VELKIN_UPDATE_TARGET", "developer tools only: the file install_app_update installs over, which is not "
                                 "started"},
        {"VELKIN_PICK_FOLDER", "the folder choose_obs_directory answers with"},
        {"VELKIN_PROGRAM", "the program the autostart entry starts (default: the velkin window program beside this "
                           "tool or in its build tree)"},
        {"VELKIN_TEST_KILL_AT=STAGE", "a test hook: kills the process at that stage of an install"},
    };
    std::string text = "\nEnvironment:\n";
    // Each entry starts at column 2, and its continuation lines at 6.
    for (const auto& [names, what] : environment) text += wrapped(std::string(names) + ": " + what, 2, 6);
    return text;
}

}  // namespace

// record_types is printed as the TYPE list of --read; main passes the reader map's keys.
std::string help_text(const std::vector<std::string>& record_types) {
    std::string text = kUsage + forms_text(record_types) + commands_text() + environment_text();
    text += "\nExit codes:\n";
    // The hang of 5 lines continuation lines up after a code and its two spaces: 2 + 1 + 2 = 5.
    text += wrapped("0  done; the reply may still report a failure, as an install's {\"success\":false,...}", 2, 5);
    text += wrapped("1  refused: the reason is on standard output, one line, its control characters written \\n, \\r, "
                    "\\t or \\xHH, as every text that is not JSON (--session: a line was refused)", 2, 5);
    text += wrapped("2  a usage error, told on standard error: wrong arguments, JSON-ARGS that is not JSON, an "
                    "unknown TYPE or a FILE that cannot be read for --read", 2, 5);
    return text;
}

}  // namespace velkin::invoke
