/*
 * Resolves the user's folders the XDG way: base folders from the XDG_*_HOME variables when
 * absolute, else under HOME; Downloads, Desktop and Documents from user-dirs.dirs in the
 * configuration folder, else under HOME. The application, cache and log folders nest under these,
 * and the error of a missing HOME passes through each layer. It also turns paths into stored text
 * (only valid UTF-8) and shown text (control characters escaped) for settings and messages.
 */
#include "platform/folders.hpp"

#include "model/json.hpp"
#include "model/text.hpp"

#include <sstream>
#include <optional>


#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace velkin::platform {

namespace stdfs = std::filesystem;

namespace {

// An XDG base directory variable counts only when it holds an absolute path.
std::optional<stdfs::path> xdg_var(const char* name) {
    auto v = env_var(name);
    if (!v) return std::nullopt;
    stdfs::path p(*v);
    // Example: XDG_CONFIG_HOME=cfg is ignored, so the HOME fallback is used.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

Result<stdfs::path> xdg_base(const char* var, std::initializer_list<const char*> under_home) {
    if (auto p = xdg_var(var)) return *p;
    auto home = home_dir();
    if (!home) return home.error();
    stdfs::path p = home.value();
    for (const char* part : under_home) p /= part;
    // Example: HOME=/home/u with XDG_DATA_HOME unset gives /home/u/.local/share.
    return p;
}

Result<stdfs::path> under(Result<stdfs::path> base, std::string_view name) {
    if (!base) return base.error();
    return base.value() / stdfs::path(std::string(name));
}

// One entry of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads". The value
// is either "$HOME" followed by an optional "/..." or an absolute path;
// backslash escapes the next character.
std::optional<stdfs::path> user_dirs_entry(std::string_view key) {
    auto config = roaming_data_dir();
    if (!config) return std::nullopt;
    auto text = fs::read_file(config.value() / "user-dirs.dirs", 1 << 20, /*follow_link=*/true);
    if (!text) return std::nullopt;
    std::istringstream in(text.value());
    std::optional<stdfs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view s(line);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (s.empty() || s.front() == '#') continue;
        if (s.substr(0, key.size()) != key) continue;
        s.remove_prefix(key.size());
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        // Matching is by prefix, so for XDG_DOWNLOAD_DIRX=... the text after the key starts with
        // X, not =, and the line is skipped.
        if (s.empty() || s.front() != '=') continue;
        s.remove_prefix(1);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (s.empty() || s.front() != '"') continue;
        s.remove_prefix(1);
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // A backslash adds the next character as it is, so \" keeps a quote inside the value;
            // a backslash at the end of the line is kept itself.
            if (s[i] == '\\' && i + 1 < s.size()) {
                value += s[++i];
            } else if (s[i] == '"') {
                closed = true;
                break;
            } else {
                value += s[i];
            }
        }
        // An unclosed value is dropped, leaving any earlier match in place.
        if (!closed) continue;
        stdfs::path p;
        // Example: $HOME//Music with HOME /home/u loses its leading slashes and gives
        // /home/u/Music; $HOMEX is neither form and is skipped.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            auto home = home_dir();
            if (!home) continue;
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            p = rest.empty() ? home.value() : home.value() / rest;
        } else if (!value.empty() && value.front() == '/') {
            p = value;
        } else {
            continue;
        }
        found = p;  // a later line overrides an earlier one
    }
    return found;
}

Result<stdfs::path> user_dir(std::string_view key, const char* fallback) {
    if (auto p = user_dirs_entry(key)) return *p;
    // With no usable entry the folder is the fallback name under HOME, e.g. /home/u/Downloads.
    return under(home_dir(), fallback);
}


}  // namespace

Result<stdfs::path> home_dir() {
    auto home = env_var("HOME");
    // An empty HOME is treated as unset, since env_var drops empty values.
    if (!home) return AppError::path_resolution("HOME is not set");
    return stdfs::path(*home);
}

Result<stdfs::path> roaming_data_dir() { return xdg_base("XDG_CONFIG_HOME", {".config"}); }
Result<stdfs::path> local_data_dir() { return xdg_base("XDG_DATA_HOME", {".local", "share"}); }
Result<stdfs::path> cache_home_dir() { return xdg_base("XDG_CACHE_HOME", {".cache"}); }

Result<stdfs::path> app_data_dir(std::string_view identifier) { return under(local_data_dir(), identifier); }
Result<stdfs::path> cache_dir(std::string_view identifier) { return under(cache_home_dir(), identifier); }
// Inside the cache folder, so clearing the cache removes the logs too.
Result<stdfs::path> log_dir(std::string_view identifier) { return under(cache_dir(identifier), "logs"); }

Result<stdfs::path> downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }
Result<stdfs::path> desktop_dir() { return user_dir("XDG_DESKTOP_DIR", "Desktop"); }
Result<stdfs::path> documents_dir() { return user_dir("XDG_DOCUMENTS_DIR", "Documents"); }

stdfs::path temp_dir() {
    // TMPDIR is taken as given when set and not empty; it is not checked to be absolute.
    if (auto t = env_var("TMPDIR")) return stdfs::path(*t);
    return stdfs::path("/tmp");
}

stdfs::path current_executable() {
    std::error_code ec;
    // Reads the /proc link to this process's binary; any error gives an empty path.
    stdfs::path p = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return p;
}

std::optional<std::string> stored_path(const stdfs::path& p) {
    // The bytes are returned unchanged, so the stored text names exactly this path.
    if (!json::valid_utf8(p.native())) return std::nullopt;
    return p.native();
}

std::string shown_path(const stdfs::path& p) { return text::escape_controls(p.native()); }

AppError folder_not_made_error(const stdfs::path& dir, const AppError& error) {
    // The folder shown is the one fs::folder_not_made gives for dir, followed by the error's
    // detail.
    return AppError::message("could not create the folder \"" + shown_path(fs::folder_not_made(dir)) +
                             "\": " + error.detail());
}

AppError file_not_written_error(const stdfs::path& file, const AppError& error) {
    return AppError::message("could not write \"" + shown_path(file) + "\": " + error.detail());
}

}  // namespace velkin::platform
