#pragma once
// Launch at login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config/...),
// which starts the program without arguments. Enabling writes (or rewrites)
// the entry; disabling removes it.

#include <filesystem>
#include <optional>
#include <string>

#include "model/error.hpp"
#include "platform/services.hpp"

namespace velkin::platform {

class XdgAutostart final : public Autostart {
public:
    // `executable` is what the entry starts; an empty path makes enable fail.
    XdgAutostart(std::string identifier, std::string name, std::filesystem::path executable);

    std::optional<std::string> enable() override;
    std::optional<std::string> disable() override;
    bool is_enabled() override;

    Result<std::filesystem::path> entry_path() const;
    // The entry's text for this program.
    std::string entry_text() const;

private:
    std::string identifier_;
    std::string name_;
    std::filesystem::path executable_;
};

// The Exec value that starts `executable` with no arguments: quoted and
// escaped by the desktop-entry rules (reserved characters, "%" doubled,
// backslashes escaped once more for the string value).
std::string desktop_exec_value(const std::filesystem::path& executable);

}  // namespace velkin::platform
