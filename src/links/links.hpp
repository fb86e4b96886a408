#pragma once
// Handing links and local paths to the default handler: the bodies of
// "open_external", "open_local_path" and "reveal_path". Each answers nothing
// on success or a message text.

#include <string>
#include <string_view>

#include "core/app.hpp"
#include "model/error.hpp"

namespace velkin::links {

inline constexpr std::string_view kUnsupportedLinkMessage =
    "Only web (http, https) and mailto links can be opened from Velkin.";
inline constexpr std::string_view kNoParentFolderMessage = "Could not resolve the file\u2019s parent folder.";

// True for http:, https: and mailto: links (scheme matched ignoring case).
// Web links need "//" after the scheme; mailto links may not ask for an
// attachment ("attach" or "attachment", any case, percent-escaped or not).
bool is_openable_link(std::string_view url);

Result<void> open_external(AppContext& app, const std::string& url);
Result<void> open_local_path(AppContext& app, const std::string& path);
Result<void> reveal_path(AppContext& app, const std::string& path);

}  // namespace velkin::links
