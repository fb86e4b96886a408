#pragma once
// Reading an extracted package file by file: where it is rooted, which files
// are documentation to ignore, and which look like plugin binaries, support
// files or companion programs.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/records.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

// Reason texts of the three candidate lists.
inline constexpr const char* kReasonPluginBinary = "Likely OBS plugin binary";
inline constexpr const char* kReasonSupportFile = "Likely OBS plugin resource/support file";
inline constexpr const char* kReasonCompanionExe = "Likely standalone companion executable";

struct PackageFileCandidate {
    stdfs::path path;          // full path as the walk reached it
    stdfs::path relativePath;  // relative to the content root
    std::string reason;
};

struct PackageInspection {
    stdfs::path contentRoot;
    std::vector<PackageFileCandidate> pluginBinaries;
    std::vector<PackageFileCandidate> supportFiles;
    std::vector<PackageFileCandidate> companionExecutables;
};

// ASCII letters and digits only, A-Z lower-cased.
std::string normalize_hint_name(std::string_view text);

// Normalised moduleName, name, moduleNameAliases and binaryNameHints; non-empty, once each.
std::vector<std::string> collect_name_hints(const model::PluginCatalogEntry& entry);
// The name hints plus the normalised resourceDirHints.
std::vector<std::string> collect_resource_hints(const model::PluginCatalogEntry& entry);

bool path_matches_name_hints(const stdfs::path& relative, const std::vector<std::string>& hints);

// The single folder of a package that holds nothing else, else the folder itself.
stdfs::path find_package_content_root(const stdfs::path& extracted);

// Documentation and packaging metadata that are never installed.
bool is_ignored_package_path(const stdfs::path& relative);

PackageInspection inspect_package(const stdfs::path& content_root, const model::PluginCatalogEntry& entry);

}  // namespace velkin::installs
