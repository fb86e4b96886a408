/*
 * Implements the link commands, all of which end in hand_to_opener. open_external lets through
 * only http, https and mailto links. open_local_path needs a path that stat finds. reveal_path
 * opens a regular file's parent folder, or else the path itself. set_path_body registers each one,
 * reading a single string argument and turning a returned message into an error reply.
 */
#include "commands/links.hpp"

#include <filesystem>

#include <sys/stat.h>

#include "core/dispatcher.hpp"

namespace velkin::commands {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string> hand_to_opener(AppContext& app, std::string_view target) {
    // With no opener set, a message is returned instead.
    if (!app.opener) return std::string("No program is available to open ") + std::string(target);
    return app.opener->open(target);
}

}  // namespace

bool is_openable_link(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    // The scheme is lower-cased, so "HTTPS:" passes too.
    for (char c : url.substr(0, colon)) scheme += lower(c);
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.substr(0, 2) == "//";
    if (scheme == "mailto") return !rest.empty();
    return false;
}

std::optional<std::string> open_external(AppContext& app, const std::string& url) {
    // The page could otherwise hand any text to the default handler: a
    // file: link or a custom scheme would open or run local programs.
    if (!is_openable_link(url)) return std::string(kUnsupportedLinkMessage);
    return hand_to_opener(app, url);
}

std::optional<std::string> open_local_path(AppContext& app, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "The local file could not be found at " + path + ".";
    return hand_to_opener(app, path);
}

std::optional<std::string> reveal_path(AppContext& app, const std::string& path) {
    struct stat st {};
    // Only regular files get their parent opened. Folders and paths stat cannot find go to the
    // opener as given.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (parent.empty()) return std::string(kNoParentFolderMessage);
        return hand_to_opener(app, parent.string());
    }
    return hand_to_opener(app, path);
}

namespace {

void set_path_body(Dispatcher& d, std::string_view name, std::string_view key,
                   std::optional<std::string> (*body)(AppContext&, const std::string&)) {
    // name and key are views of the literals passed in by register_link_commands, captured by
    // value.
    d.set_body(name, [name, key, body](AppContext& app, const json::Value& args) {
        auto text = take_string(args, name, key);
        if (!text) return Reply::error(text.error().display());
        if (auto failure = body(app, text.value())) return Reply::error(std::move(*failure));
        return Reply::null();
    });
}

}  // namespace

void register_link_commands(Dispatcher& d) {
    set_path_body(d, "open_external", "url", &open_external);
    set_path_body(d, "open_local_path", "path", &open_local_path);
    set_path_body(d, "reveal_path", "path", &reveal_path);
}

}  // namespace velkin::commands
