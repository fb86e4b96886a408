#include "platform/env.hpp"

#include <cstdlib>

#include "model/json.hpp"

namespace velkin::platform {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_text(const char* name) {
    auto v = env_var(name);
    if (v && !json::valid_utf8(*v)) return std::nullopt;
    return v;
}

}  // namespace velkin::platform
