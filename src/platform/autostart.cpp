#include "platform/autostart.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "model/json.hpp"
#include "platform/atomic_write.hpp"
#include "platform/folders.hpp"

namespace velkin::platform {

namespace fs = std::filesystem;

XdgAutostart::XdgAutostart(std::string identifier, std::string name, fs::path executable)
    : identifier_(std::move(identifier)), name_(std::move(name)), executable_(std::move(executable)) {}

Result<fs::path> XdgAutostart::entry_path() const {
    auto config = roaming_data_dir();
    if (!config) return config.error();
    return config.value() / "autostart" / (identifier_ + ".desktop");
}

std::string desktop_exec_value(const fs::path& executable) {
    // Inside double quotes, `"`, `` ` ``, `$` and `\` take a backslash.
    std::string quoted = "\"";
    for (char c : executable.native()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The string value layer: backslash, line breaks and "%" (field codes).
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '%': out += "%%"; break;
            default: out += c;
        }
    }
    return out;
}

std::string XdgAutostart::entry_text() const {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + name_ + "\n";
    text += "Exec=" + desktop_exec_value(executable_) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<std::string> XdgAutostart::enable() {
    auto path = entry_path();
    if (!path) return std::string("could not resolve the autostart folder (HOME and XDG_CONFIG_HOME are unset)");
    if (executable_.empty()) return std::string("could not find this program's executable file");
    const fs::path& file = path.value();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return "could not create " + display_path(file.parent_path()) + ": " + os_error_text(ec.value());
    auto written = write_file_atomically(file, entry_text());
    if (!written) return "could not write " + display_path(file) + ": " + written.error().detail();
    return std::nullopt;
}

std::optional<std::string> XdgAutostart::disable() {
    auto path = entry_path();
    if (!path) return std::string("could not resolve the autostart folder (HOME and XDG_CONFIG_HOME are unset)");
    const fs::path& file = path.value();
    if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return "could not remove " + display_path(file) + ": " + os_error_text(errno);
    return std::nullopt;
}

bool XdgAutostart::is_enabled() {
    auto path = entry_path();
    if (!path) return false;
    struct stat st {};
    return ::stat(path.value().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace velkin::platform
