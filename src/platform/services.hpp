#pragma once
// Operating-system services the commands use, behind interfaces so the
// window, the headless invoker and the tests can each supply their own.

#include <optional>
#include <string>
#include <string_view>

namespace velkin::platform {

// Launch at login for the current user. Errors are the service's own text.
class Autostart {
public:
    virtual ~Autostart() = default;
    // nullopt on success, else the reason.
    virtual std::optional<std::string> enable() = 0;
    virtual std::optional<std::string> disable() = 0;
    virtual bool is_enabled() = 0;
};

// Hands a link, file or folder to the default handler.
class Opener {
public:
    virtual ~Opener() = default;
    // nullopt on success, else the opener's error message.
    virtual std::optional<std::string> open(std::string_view target) = 0;
};

// Native folder chooser.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder, or nullopt when the user cancelled.
    virtual std::optional<std::string> pick_folder() = 0;
};

}  // namespace velkin::platform
