#pragma once
// Names from outside (asset names, the end of an address, Content-Disposition)
// become one plain file name before they are joined to a folder: no
// separators, no "." or "..", no control characters, no leading dot, at most
// 200 bytes with the extension kept.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkin::installs {

inline constexpr std::size_t kMaxFileNameBytes = 200;

// The safe form of `raw`; the safe form of `fallback` when nothing is left of
// it, and "package" when nothing is left of either.
std::string safe_file_name(std::string_view raw, std::string_view fallback);

// folder / name when `name` is one plain component (as safe_file_name gives).
std::optional<std::filesystem::path> join_file_name(const std::filesystem::path& folder, std::string_view name);

}  // namespace velkin::installs
