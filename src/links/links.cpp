/*
 * Checks links and local paths, then passes them to the app's opener. open_external admits only
 * http and https links with "//" after the scheme and mailto links that ask for no attachment.
 * open_local_path admits any path that is not missing. reveal_path opens the parent folder of a
 * file and any other path as given. All three end in hand_to_opener.
 */
#include "links/links.hpp"

#include <filesystem>

#include "model/text.hpp"
#include "platform/fs.hpp"

namespace velkin::links {

namespace {

// Fails when the context holds no opener, or when the opener returns failure text. That text
// becomes the error message as it is.
Result<void> hand_to_opener(AppContext& app, std::string_view target) {
    if (!app.opener) return AppError::message("No program is available to open " + text::escape_controls(target));
    if (auto failure = app.opener->open(target)) return AppError::message(std::move(*failure));
    return {};
}

// A mail program would attach the named local file to the message.
bool asks_for_attachment(std::string_view mailto) {
    // Parameters start after the first '?'. A mailto with none cannot name an attachment.
    auto q = mailto.find('?');
    if (q == std::string_view::npos) return false;
    std::string_view query = mailto.substr(q + 1);
    while (!query.empty()) {
        // "?" too: some mail programs read a second one as a separator.
        auto end = query.find_first_of("&?");
        std::string_view pair = query.substr(0, end);
        // With no separator left, the query becomes empty and the loop ends after this pair.
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        // The parameter name is the text before the first '=', or the whole pair when it has none.
        std::string_view raw = pair.substr(0, pair.find('='));
        std::string name;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A '%' counts as an escape only when two more bytes follow and both are hex digits.
            // Those two bytes become one byte, lowercased. A lone '%' or "%z" is kept as written.
            const int high = i + 2 < raw.size() ? text::hex_digit(raw[i + 1]) : -1;
            const int low = i + 2 < raw.size() ? text::hex_digit(raw[i + 2]) : -1;
            if (raw[i] == '%' && high >= 0 && low >= 0) {
                name += text::ascii_lower(static_cast<char>(high * 16 + low));
                i += 2;
            } else {
                name += text::ascii_lower(raw[i]);
            }
        }
        while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.erase(0, 1);
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
        // The name has been decoded, lowercased and trimmed of bytes up to space at both ends, so
        // "ATTACH " matches here too.
        if (name == "attach" || name == "attachment") return true;
    }
    return false;
}

}  // namespace

bool is_openable_link(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    // The scheme is everything before the first colon, compared in lowercase, so "HTTPS:" counts
    // as https.
    const std::string scheme = text::ascii_lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.substr(0, 2) == "//";
    // A bare "mailto:" is refused.
    if (scheme == "mailto") return !rest.empty() && !asks_for_attachment(rest);
    return false;
}

Result<void> open_external(AppContext& app, const std::string& url) {
    // The page could otherwise hand any text to the default handler: a
    // file: link or a custom scheme would open or run local programs.
    if (!is_openable_link(url)) return AppError::message(std::string(kUnsupportedLinkMessage));
    return hand_to_opener(app, url);
}

Result<void> open_local_path(AppContext& app, const std::string& path) {
    // Only a missing entry is refused here. A folder or any other existing type goes to the
    // opener.
    if (platform::fs::resolved_type(path) == platform::fs::EntryType::Missing)
        return AppError::message("The local file could not be found at " + text::escape_controls(path) + ".");
    return hand_to_opener(app, path);
}

// A file is revealed by opening its parent folder. A bare relative name such as "a.txt" has an
// empty parent and fails. Anything that is not a file, including a missing path, goes to the
// opener unchanged.
Result<void> reveal_path(AppContext& app, const std::string& path) {
    if (platform::fs::resolved_type(path) == platform::fs::EntryType::File) {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (parent.empty()) return AppError::message(std::string(kNoParentFolderMessage));
        return hand_to_opener(app, parent.string());
    }
    return hand_to_opener(app, path);
}

}  // namespace velkin::links
