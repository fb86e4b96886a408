/*
 * Builds and manages a desktop-entry file under the user's configuration folder: entry_path
 * derives its location from roaming_data_dir and the identifier, entry_text fills it with the name
 * and an escaped Exec value, enable makes the folder and writes the entry atomically, disable
 * removes it, and is_enabled checks that it is there. Failures come back as readable messages,
 * with nullopt meaning success.
 */
#include "platform/autostart.hpp"

#include "model/json.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::platform {


XdgAutostart::XdgAutostart(std::string identifier, std::string name, std::filesystem::path executable)
    : identifier_(std::move(identifier)), name_(std::move(name)), executable_(std::move(executable)) {}

Result<std::filesystem::path> XdgAutostart::entry_path() const {
    auto config = roaming_data_dir();
    if (!config) return config.error();
    // Example: identifier app with XDG_CONFIG_HOME unset and HOME /home/u gives
    // /home/u/.config/autostart/app.desktop.
    return config.value() / "autostart" / (identifier_ + ".desktop");
}

// Escapes in two layers, quoting first and then the string layer. Example: /x$y/50% becomes
// "/x\$y/50%" and then "/x\\$y/50%%".
std::string desktop_exec_value(const std::filesystem::path& executable) {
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
    const std::filesystem::path& file = path.value();
    // The atomic write needs the target's folder to exist, so it is made first.
    if (auto made = fs::create_directories(file.parent_path()); !made)
        return "could not create " + shown_path(file.parent_path()) + ": " + made.error().detail();
    auto written = fs::write_file_atomically(file, entry_text());
    if (!written) return "could not write " + shown_path(file) + ": " + written.error().detail();
    return std::nullopt;
}

std::optional<std::string> XdgAutostart::disable() {
    auto path = entry_path();
    if (!path) return std::string("could not resolve the autostart folder (HOME and XDG_CONFIG_HOME are unset)");
    const std::filesystem::path& file = path.value();
    if (auto removed = fs::remove_file(file); !removed)
        return "could not remove " + shown_path(file) + ": " + removed.error().detail();
    return std::nullopt;
}

bool XdgAutostart::is_enabled() {
    auto path = entry_path();
    if (!path) return false;
    // An unresolvable autostart folder counts as disabled; only an entry that resolves to a
    // regular file counts as enabled.
    return fs::resolved_type(path.value()) == fs::EntryType::File;
}

}  // namespace velkin::platform
