#pragma once
// Handing links and local paths to the default handler: "open_external",
// "open_local_path" and "reveal_path". Each answers nothing on success or a
// message text.

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"

namespace velkin {
class Dispatcher;
}

namespace velkin::commands {

inline constexpr std::string_view kUnsupportedLinkMessage =
    "Only web (http, https) and mailto links can be opened from Velkin.";
inline constexpr std::string_view kNoParentFolderMessage = "Could not resolve the file\u2019s parent folder.";

// True for http:, https: and mailto: links (scheme matched ignoring case).
// Web links need "//" after the scheme.
bool is_openable_link(std::string_view url);

// nullopt on success, else the message.
std::optional<std::string> open_external(AppContext& app, const std::string& url);
std::optional<std::string> open_local_path(AppContext& app, const std::string& path);
std::optional<std::string> reveal_path(AppContext& app, const std::string& path);

void register_link_commands(Dispatcher& d);

}  // namespace velkin::commands
