#pragma once
// Trimming by the Unicode White_Space property, as the service requests and
// the environment settings need it (no-break and ideographic spaces included),
// and joining texts for messages and log lines.

#include <string>
#include <string_view>
#include <vector>

namespace velkin::text {

// The text without leading and trailing White_Space characters (UTF-8).
std::string_view trim(std::string_view s);
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// The parts with `sep` between them.
inline std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace velkin::text
