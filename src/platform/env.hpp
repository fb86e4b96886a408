#pragma once
// Environment-variable access for the platform layer and the OBS detection
// rules, which name their folders through variables.

#include <optional>
#include <string>

namespace velkin::platform {

// The variable's value; nullopt when it is unset or empty (an empty value
// names no folder, and Windows cannot hold an empty variable at all).
std::optional<std::string> env_var(const char* name);

// As env_var, and nullopt too when the value is not valid UTF-8: the rules
// that read the Windows folder variables skip a value that is not Unicode.
std::optional<std::string> env_text(const char* name);

}  // namespace velkin::platform
