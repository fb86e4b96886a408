#include "platform/folders.hpp"

#include "model/json.hpp"

#include <fstream>
#include <optional>


#include "platform/env.hpp"

namespace velkin::platform {

namespace fs = std::filesystem;

namespace {

// An XDG base directory variable counts only when it holds an absolute path.
std::optional<fs::path> xdg_var(const char* name) {
    auto v = env_var(name);
    if (!v) return std::nullopt;
    fs::path p(*v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

Result<fs::path> xdg_base(const char* var, std::initializer_list<const char*> under_home) {
    if (auto p = xdg_var(var)) return *p;
    auto home = home_dir();
    if (!home) return home.error();
    fs::path p = home.value();
    for (const char* part : under_home) p /= part;
    return p;
}

Result<fs::path> under(Result<fs::path> base, std::string_view name) {
    if (!base) return base.error();
    return base.value() / fs::path(std::string(name));
}

// One entry of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads". The value
// is either "$HOME" followed by an optional "/..." or an absolute path;
// backslash escapes the next character.
std::optional<fs::path> user_dirs_entry(std::string_view key) {
    auto config = roaming_data_dir();
    if (!config) return std::nullopt;
    std::ifstream in(config.value() / "user-dirs.dirs");
    if (!in) return std::nullopt;
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view s(line);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (s.empty() || s.front() == '#') continue;
        if (s.substr(0, key.size()) != key) continue;
        s.remove_prefix(key.size());
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (s.empty() || s.front() != '=') continue;
        s.remove_prefix(1);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (s.empty() || s.front() != '"') continue;
        s.remove_prefix(1);
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                value += s[++i];
            } else if (s[i] == '"') {
                closed = true;
                break;
            } else {
                value += s[i];
            }
        }
        if (!closed) continue;
        fs::path p;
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

Result<fs::path> user_dir(std::string_view key, const char* fallback) {
    if (auto p = user_dirs_entry(key)) return *p;
    return under(home_dir(), fallback);
}


}  // namespace

Result<fs::path> home_dir() {
    auto home = env_var("HOME");
    if (!home) return AppError::path_resolution("HOME is not set");
    return fs::path(*home);
}

Result<fs::path> roaming_data_dir() { return xdg_base("XDG_CONFIG_HOME", {".config"}); }
Result<fs::path> local_data_dir() { return xdg_base("XDG_DATA_HOME", {".local", "share"}); }
Result<fs::path> cache_home_dir() { return xdg_base("XDG_CACHE_HOME", {".cache"}); }

Result<fs::path> app_data_dir(std::string_view identifier) { return under(local_data_dir(), identifier); }
Result<fs::path> log_dir(std::string_view identifier) { return under(app_data_dir(identifier), "logs"); }
Result<fs::path> cache_dir(std::string_view identifier) { return under(cache_home_dir(), identifier); }

Result<fs::path> downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }
Result<fs::path> desktop_dir() { return user_dir("XDG_DESKTOP_DIR", "Desktop"); }
Result<fs::path> documents_dir() { return user_dir("XDG_DOCUMENTS_DIR", "Documents"); }

fs::path temp_dir() {
    if (auto t = env_var("TMPDIR")) return fs::path(*t);
    return fs::path("/tmp");
}

fs::path current_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return p;
}

std::string display_path(const fs::path& p) { return json::lossy_utf8(p.native()); }

}  // namespace velkin::platform
