/*
 * Checks recorded install paths in both directions. split_tracked_path reads a record's path back
 * into parts for the uninstall. unrecordable_reason decides whether a file found on disk can be
 * written into the record so that the same split names it again, and gives a reason clause when it
 * cannot, which unrecordable_text wraps into a full message. Every path shown in a message passes
 * through escaped_path.
 */
#include "installs/records/tracked_paths.hpp"

#include "model/json.hpp"
#include "model/text.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace {

// split_tracked_path() gives back exactly the "/"-separated parts of `text`:
// no "\", no root, no drive at the start, and no empty, "." or ".." part.
// Asked of every file an install places, so it makes nothing.
bool reads_back_whole(std::string_view text) {
    if (text.empty() || platform::fs::starts_with_drive(text)) return false;
    if (text.find('\\') != std::string_view::npos || platform::fs::has_nul(text)) return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('/', start);
        const std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
        // A leading, doubled or trailing "/" gives an empty part, so "a//b" and "a/b/" both fail,
        // as do "./a" and "a/../b".
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace

std::optional<std::vector<std::string>> split_tracked_path(std::string_view tracked, TrackedPathForm& form) {
    // Set first so that every early return below leaves the caller seeing Refused.
    form = TrackedPathForm::Refused;
    if (platform::fs::has_nul(tracked)) return std::nullopt;
    const auto split = platform::fs::split_windows_path(tracked);
    if (split.rooted || split.drive) return std::nullopt;
    std::vector<std::string> parts;
    for (auto part : split.parts) {
        if (part == "..") return std::nullopt;
        // Checked on the first kept part, so a drive that follows leading "." or empty parts is
        // still refused.
        if (parts.empty() && platform::fs::starts_with_drive(part)) return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
    }
    // Only "." and empty parts, as in "./", leave nothing, which names no file.
    form = parts.empty() ? TrackedPathForm::Empty : TrackedPathForm::Relative;
    return parts;
}

std::optional<std::string> unrecordable_reason(std::string_view tracked, std::string_view on_disk) {
    // Recordable only when the record's text equals the disk bytes exactly, is valid UTF-8 and
    // splits back into those same parts. Otherwise the reasons below are tried in order, UTF-8
    // first, so a name with both a bad byte and a backslash is reported as not UTF-8.
    if (tracked == on_disk && json::valid_utf8(tracked) && reads_back_whole(tracked)) return std::nullopt;
    if (!json::valid_utf8(on_disk)) return std::string(kNotUtf8Name);
    if (on_disk.find('\\') != std::string_view::npos)
        return "has a backslash in its name, which the record would read as a folder separator";
    if (platform::fs::starts_with_drive(on_disk))
        return "starts like a Windows drive (\"" + std::string(on_disk.substr(0, 2)) +
               "\"), which the record would not read as a path below its folder";
    return "has a name the record would read as another path";
}

std::string unrecordable_text(std::string_view what, std::string_view path, std::string_view why) {
    return "the " + std::string(what) + " \"" + escaped_path(path) + "\" " + std::string(why) +
           ", so Velkin's install record could not name it exactly and an uninstall could not remove it";
}

std::string escaped_path(std::string_view bytes) { return text::escape_controls(bytes); }

std::string too_long_text(std::string_view path, std::string_view where) {
    return "the path of \"" + escaped_path(path) + "\" in " + std::string(where) +
           " is longer than this system allows";
}

}  // namespace velkin::installs
