#include "links/links.hpp"

#include <filesystem>

#include "platform/fs.hpp"

namespace velkin::links {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Result<void> hand_to_opener(AppContext& app, std::string_view target) {
    if (!app.opener) return AppError::message("No program is available to open " + std::string(target));
    if (auto failure = app.opener->open(target)) return AppError::message(std::move(*failure));
    return {};
}

}  // namespace

bool is_openable_link(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    for (char c : url.substr(0, colon)) scheme += lower(c);
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.substr(0, 2) == "//";
    if (scheme == "mailto") return !rest.empty();
    return false;
}

Result<void> open_external(AppContext& app, const std::string& url) {
    // The page could otherwise hand any text to the default handler: a
    // file: link or a custom scheme would open or run local programs.
    if (!is_openable_link(url)) return AppError::message(std::string(kUnsupportedLinkMessage));
    return hand_to_opener(app, url);
}

Result<void> open_local_path(AppContext& app, const std::string& path) {
    if (platform::fs::resolved_type(path) == platform::fs::EntryType::Missing)
        return AppError::message("The local file could not be found at " + path + ".");
    return hand_to_opener(app, path);
}

Result<void> reveal_path(AppContext& app, const std::string& path) {
    if (platform::fs::resolved_type(path) == platform::fs::EntryType::File) {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (parent.empty()) return AppError::message(std::string(kNoParentFolderMessage));
        return hand_to_opener(app, parent.string());
    }
    return hand_to_opener(app, path);
}

}  // namespace velkin::links
