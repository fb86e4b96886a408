/*
 * Wraps platform::fs::walk for reading packages. Each hit becomes a PackageEntry carrying the
 * joined path, the "/"-separated relative path, the entry's own type and its component depth. The
 * depth limit is enforced both as the walk's max_depth and by a check in each callback. Results of
 * the underlying walk are discarded, so an unreadable tree just yields fewer entries. The rest are
 * small helpers: link-following type tests, and string splitting of relative paths.
 */
#include "installs/package/walk.hpp"

#include "model/json.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

// Sizes are never requested, and directories are included only when asked.
fs::WalkOptions walk_options(int max_components, bool directories) {
    fs::WalkOptions options;
    options.max_depth = max_components;
    options.include_directories = directories;
    options.sizes = false;
    return options;
}

}  // namespace

void walk_package(const stdfs::path& root, int max_components,
                  const std::function<bool(const PackageEntry&)>& visit) {
    (void)fs::walk(root, walk_options(max_components, true), [&](const fs::WalkEntry& e) {
        // An entry beyond the limit answers true (keep walking) without reaching `visit`, so only
        // `visit` can stop the walk.
        return e.depth > max_components || visit(PackageEntry{root / e.relative, e.relative, e.type, e.depth});
    });
}

void walk_package_names(const stdfs::path& root, int max_components,
                        const std::function<bool(std::string_view relative, fs::EntryType type)>& visit) {
    (void)fs::walk(root, walk_options(max_components, true), [&](const fs::WalkEntry& e) {
        return e.depth > max_components || visit(e.relative, e.type);
    });
}

// The callback always answers true, so the whole tree is walked, and only regular files within the
// limit are kept.
std::vector<PackageEntry> package_files(const stdfs::path& root, int max_components) {
    // Made in place: a package can hold thousands of files.
    std::vector<PackageEntry> files;
    (void)fs::walk(root, walk_options(max_components, false), [&](const fs::WalkEntry& e) {
        if (e.type == fs::EntryType::File && e.depth <= max_components)
            files.push_back({root / e.relative, e.relative, e.type, e.depth});
        return true;
    });
    return files;
}

// A limit of one component gives the direct children, folders included.
std::vector<PackageEntry> list_folder(const stdfs::path& folder) {
    std::vector<PackageEntry> entries;
    walk_package(folder, 1, [&](const PackageEntry& e) {
        entries.push_back(e);
        return true;
    });
    return entries;
}

bool follows_to_directory(const stdfs::path& path) { return fs::resolved_type(path) == fs::EntryType::Directory; }

bool follows_to_file(const stdfs::path& path) { return fs::resolved_type(path) == fs::EntryType::File; }

bool path_exists(const stdfs::path& path) { return fs::resolved_type(path) != fs::EntryType::Missing; }

// An Unknown type counts as a file, as the header explains; only a folder or a missing path does
// not.
bool copies_as_file(const stdfs::path& source) {
    const auto type = fs::resolved_type(source);
    return type == fs::EntryType::File || type == fs::EntryType::Unknown;
}

std::string_view last_component(std::string_view relative) {
    auto pos = relative.rfind('/');
    return pos == std::string_view::npos ? relative : relative.substr(pos + 1);
}

// Empty components are skipped: "a//b/" gives {"a", "b"}, and "" gives {}.
std::vector<std::string> split_components(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        auto pos = relative.find('/', start);
        if (pos == std::string_view::npos) pos = relative.size();
        if (pos > start) parts.emplace_back(relative.substr(start, pos - start));
        start = pos + 1;
    }
    return parts;
}

// Examples: "a.tar.gz" gives "gz", ".hidden" gives "", and "name." gives "" because nothing
// follows the dot.
std::string_view file_extension(std::string_view name) {
    if (name == "..") return {};
    auto pos = name.rfind('.');
    if (pos == std::string_view::npos || pos == 0) return {};
    return name.substr(pos + 1);
}

std::string display_text(const stdfs::path& path) { return json::lossy_utf8(path.native()); }

}  // namespace velkin::installs
