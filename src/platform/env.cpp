/*
 * Reads variables in layers, each narrowing the last: inherited as is, then non-empty, then valid
 * UTF-8, then trimmed with a fallback.
 */
#include "platform/env.hpp"

#include <cstdlib>

#include "model/json.hpp"
#include "model/text.hpp"

namespace velkin::platform {

std::optional<std::string> env_inherited(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_var(const char* name) {
    auto v = env_inherited(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::optional<std::string> env_text(const char* name) {
    auto v = env_var(name);
    if (v && !json::valid_utf8(*v)) return std::nullopt;
    return v;
}

std::optional<std::string> env_setting(const char* name, std::optional<std::string_view> fallback) {
    if (auto raw = env_text(name)) {
        // A value of only spaces trims to empty and falls through to the fallback, as an unset one
        // does.
        auto v = text::trim(*raw);
        if (!v.empty()) return std::string(v);
    }
    if (fallback) {
        auto v = text::trim(*fallback);
        if (!v.empty()) return std::string(v);
    }
    return std::nullopt;
}

bool env_flag(const char* name) {
    auto v = env_var(name);
    // Example: unset, empty or "0" is off; "1", "false" or " 0" is on.
    return v && *v != "0";
}

}  // namespace velkin::platform
