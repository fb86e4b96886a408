#pragma once
// Trimming by the Unicode White_Space property, as the service requests and
// the environment settings need it (no-break and ideographic spaces included).

#include <string>
#include <string_view>

namespace velkin::text {

// The text without leading and trailing White_Space characters (UTF-8).
std::string_view trim(std::string_view s);
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace velkin::text
