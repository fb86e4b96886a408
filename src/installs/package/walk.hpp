#pragma once
// The package walks of the install engine, on the one file-system layer:
// entries in byte order of their names (so plans and "first match" choices
// are the same on every machine), depth first, links never entered,
// unreadable entries skipped without a message.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

struct PackageEntry {
    stdfs::path path;      // root joined with relative
    std::string relative;  // "/"-separated below the walked root
    platform::fs::EntryType type = platform::fs::EntryType::Missing;  // the entry itself, links not followed
    int depth = 1;         // components of `relative`
};

// Every entry whose relative path has at most `max_components` components.
// `visit` returns false to stop.
void walk_package(const stdfs::path& root, int max_components,
                  const std::function<bool(const PackageEntry&)>& visit);

// walk_package without the joined path, for walks that look at names only.
void walk_package_names(const stdfs::path& root, int max_components,
                        const std::function<bool(std::string_view relative, platform::fs::EntryType type)>& visit);

// Only the regular files of walk_package.
std::vector<PackageEntry> package_files(const stdfs::path& root, int max_components);

// The entries directly inside a folder; empty when it cannot be listed.
std::vector<PackageEntry> list_folder(const stdfs::path& folder);

// Folder and file tests that follow links; a failed lookup answers false,
// but for path_exists, where only a path that is not there is missing.
bool follows_to_directory(const stdfs::path& path);
bool follows_to_file(const stdfs::path& path);
bool path_exists(const stdfs::path& path);
// A copy entry's source is one file rather than a folder to walk: a file, or
// one that cannot be looked up (a path longer than the system allows), which
// stays a file of its own for the check before the copy to name rather than
// a folder whose walk finds nothing.
bool copies_as_file(const stdfs::path& source);

// The last component of a "/"-separated relative path.
std::string_view last_component(std::string_view relative);
std::vector<std::string> split_components(std::string_view relative);
// Text after the last "." of a file name ("" for none and for ".name").
std::string_view file_extension(std::string_view file_name);
// A path as display text, lossy UTF-8.
std::string display_text(const stdfs::path& path);

}  // namespace velkin::installs
