#pragma once
// The one place the program reads its environment. Every variable the
// native side reads goes through here (GLib's own reads aside).

#include <optional>
#include <string>
#include <string_view>

namespace velkin::platform {

// The variable's value; nullopt when it is unset or empty (an empty value
// names no folder, and Windows cannot hold an empty variable at all).
std::optional<std::string> env_var(const char* name);

// As env_var, and nullopt too when the value is not valid UTF-8: the rules
// that read the Windows folder variables skip a value that is not Unicode.
std::optional<std::string> env_text(const char* name);

// A setting that a variable may override (service addresses, the bundle
// type): the variable trimmed, else the fallback trimmed; a blank or
// non-UTF-8 value counts as unset.
std::optional<std::string> env_setting(const char* name, std::optional<std::string_view> fallback = std::nullopt);

// A switch: set, not empty and not "0".
bool env_flag(const char* name);

// The value exactly as inherited, an empty one included; nullopt only when
// unset. For the shell, which hands an inherited FONTCONFIG_FILE back as it
// found it.
std::optional<std::string> env_inherited(const char* name);

}  // namespace velkin::platform
