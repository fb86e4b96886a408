/*
 * Sorts the files of an extracted package for one catalog entry. Hints come from the entry's
 * names, reduced to lower-case ASCII letters and digits, and a path matches a hint when its own
 * reduced text contains that hint as a substring. find_package_content_root steps into a lone top
 * folder. inspect_package then walks the files, drops ignored documentation paths, and puts each
 * remaining file into at most one of three lists, tried in a fixed order: plugin binary, companion
 * executable, support file.
 */
#include "installs/package/inspect.hpp"

#include <algorithm>
#include <array>

#include "installs/package/walk.hpp"
#include "model/json.hpp"
#include "model/text.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

// Depth handed to package_files, so a file deeper than this walk reaches is never classified.
constexpr int kPackageDepth = 8;

// Keeps first-seen order. An empty value is dropped because an empty hint would match every path:
// std::string::find("") returns 0, not npos.
void add_unique(std::vector<std::string>& out, std::string value) {
    if (value.empty()) return;
    if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(std::move(value));
}

// Linear search, so it works for an array of any size.
template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

// These lists are compared with lower-cased text, so every name here must be lower-case;
// "__macosx" is how "__MACOSX" matches.
constexpr std::array<std::string_view, 6> kIgnoredComponents{"doc", "docs", "example", "examples", "__macosx",
                                                              "documentation"};
constexpr std::array<std::string_view, 11> kIgnoredFileNames{
    "readme", "readme.md", "readme.txt", "license", "license.md", "license.txt",
    "copying", "copying.txt", "authors", "changelog", "changelog.md"};
// "obs-plugins" is also in kSupportFolders; the .dll test runs first, so a .dll there is a binary
// and any other file there is support.
constexpr std::array<std::string_view, 4> kBinaryFolders{"64bit", "32bit", "obs-plugins", "bin"};
constexpr std::array<std::string_view, 15> kSupportFolders{
    "data", "fonts", "locale", "locales", "effect", "effects", "shader", "shaders",
    "preset", "presets", "themes", "styles", "images", "assets", "obs-plugins"};
constexpr std::array<std::string_view, 17> kSupportExtensions{
    "py", "ini", "cfg", "txt", "png", "jpg", "jpeg", "gif", "svg",
    "lua", "ttf", "otf", "xml", "json", "plist", "effect", "shader"};

// The auto parameter makes this a template, so any of the std::array name lists can be passed.
bool has_component(const std::vector<std::string>& lowered, auto names) {
    return std::any_of(lowered.begin(), lowered.end(), [&](const std::string& c) { return one_of(c, names); });
}

// The text of a name when it is valid UTF-8, else "" (the tests on
// extensions and file names see nothing for such names).
std::string valid_or_empty(std::string_view text) { return json::valid_utf8(text) ? std::string(text) : std::string(); }

}  // namespace

// Example: "Move-Transition 2" gives "movetransition2". Bytes outside ASCII fall outside both
// ranges and are dropped.
std::string normalize_hint_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        c = text::ascii_lower(c);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

// The order is moduleName, name, aliases, then binary hints, with duplicates kept at their first
// position.
std::vector<std::string> collect_name_hints(const model::PluginCatalogEntry& entry) {
    std::vector<std::string> hints;
    add_unique(hints, normalize_hint_name(entry.moduleName));
    add_unique(hints, normalize_hint_name(entry.name));
    if (entry.installStrategy) {
        for (const auto& s : entry.installStrategy->moduleNameAliases) add_unique(hints, normalize_hint_name(s));
        for (const auto& s : entry.installStrategy->binaryNameHints) add_unique(hints, normalize_hint_name(s));
    }
    return hints;
}

std::vector<std::string> collect_resource_hints(const model::PluginCatalogEntry& entry) {
    auto hints = collect_name_hints(entry);
    if (entry.installStrategy)
        for (const auto& s : entry.installStrategy->resourceDirHints) add_unique(hints, normalize_hint_name(s));
    return hints;
}

// The whole relative path is reduced, so folder names match as well. Example: hint "move" is found
// in "bin/64bit/Move-Transition.dll", which reduces to "bin64bitmovetransitiondll".
bool path_matches_name_hints(const stdfs::path& relative, const std::vector<std::string>& hints) {
    if (hints.empty()) return false;
    // Non-ASCII bytes vanish in the normalisation, so the lossy text is not needed.
    const std::string text = normalize_hint_name(relative.native());
    return std::any_of(hints.begin(), hints.end(),
                       [&](const std::string& h) { return text.find(h) != std::string::npos; });
}

// Looks only at the top level and steps in at most one level. Example: an archive holding only
// "plugin-1.0/" gives that folder, while "plugin/" beside a README gives `extracted` itself.
stdfs::path find_package_content_root(const stdfs::path& extracted) {
    std::size_t files = 0;
    std::vector<stdfs::path> folders;
    for (const auto& e : list_folder(extracted)) {
        const std::string_view name = e.relative;
        // Mac resource forks and dot-names are skipped, so they do not stop a lone folder from
        // counting as the root.
        if (name == "__MACOSX" || name.starts_with('.')) continue;
        if (follows_to_file(e.path))
            ++files;
        else if (follows_to_directory(e.path))
            folders.push_back(e.path);
    }
    if (files == 0 && folders.size() == 1) return folders.front();
    return extracted;
}

namespace {

// `lowered`: the components of a relative path, ASCII-lower-cased.
bool is_ignored_lowered(const std::vector<std::string>& lowered) {
    // An empty path is never ignored.
    if (lowered.empty()) return false;
    // A dot-name or documentation folder at any level ignores everything below it. The file-name
    // list is checked against the last component only.
    for (const auto& c : lowered)
        if (one_of(c, kIgnoredComponents) || c.starts_with('.')) return true;
    return one_of(lowered.back(), kIgnoredFileNames);
}

}  // namespace

bool is_ignored_package_path(const stdfs::path& relative) {
    std::vector<std::string> lowered;
    for (const auto& part : relative) {
        const std::string& text = part.native();
        // Skips the root separator of an absolute path and the empty element that a trailing
        // separator produces.
        if (text.empty() || text == "/") continue;
        lowered.push_back(text::ascii_lower(text));
    }
    return is_ignored_lowered(lowered);
}

PackageInspection inspect_package(const stdfs::path& content_root, const model::PluginCatalogEntry& entry) {
    PackageInspection out;
    out.contentRoot = content_root;
    const auto name_hints = collect_name_hints(entry);
    const auto resource_hints = collect_resource_hints(entry);

    for (const auto& file : package_files(content_root, kPackageDepth)) {
        std::vector<std::string> lowered = split_components(file.relative);
        for (auto& c : lowered) c = text::ascii_lower(c);
        if (is_ignored_lowered(lowered)) continue;
        const stdfs::path relative(file.relative);
        // A name that is not valid UTF-8 becomes "", so its extension is "" as well; such a file
        // can only be picked up through a support folder.
        const std::string file_name = text::ascii_lower(valid_or_empty(last_component(file.relative)));
        const std::string extension(file_extension(file_name));

        PackageFileCandidate candidate{file.path, relative, {}};
        // A .dll outside binary folders that matches no hint falls through; "dll" is not a support
        // extension, so only a support folder can take it.
        if (extension == "dll" &&
            (has_component(lowered, kBinaryFolders) || path_matches_name_hints(relative, name_hints))) {
            candidate.reason = kReasonPluginBinary;
            out.pluginBinaries.push_back(std::move(candidate));
        } else if (file_name.find("unins") == std::string::npos && extension == "exe") {
            candidate.reason = kReasonCompanionExe;
            out.companionExecutables.push_back(std::move(candidate));
        } else if (has_component(lowered, kSupportFolders) ||
                   (one_of(extension, kSupportExtensions) && path_matches_name_hints(relative, resource_hints))) {
            candidate.reason = kReasonSupportFile;
            out.supportFiles.push_back(std::move(candidate));
        }
    }
    return out;
}

}  // namespace velkin::installs
