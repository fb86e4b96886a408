#pragma once
// Packages recognised by their folder structure, the decision of what kind
// of add-on an extracted package holds, and whole-folder copy entries.

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "catalog/records.hpp"
#include "installs/package/operations.hpp"
#include "installs/package/plan.hpp"
#include "installs/records/status.hpp"  // is_theme_entry
#include "model/error.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

// A folder holding the module's own "bin" and/or "data" folder.
struct ModuleFolderLayout {
    stdfs::path moduleFolder;
};
// "obs-plugins", "data" and "bin" found directly inside one folder (at least one present).
struct ObsFoldersLayout {
    std::optional<stdfs::path> obsPluginsFolder;
    std::optional<stdfs::path> dataFolder;
    std::optional<stdfs::path> binFolder;
};
// The content root of a package that holds a Windows executable.
struct StandalonePackageLayout {
    stdfs::path contentRoot;
};
using ArchiveLayout = std::variant<ModuleFolderLayout, ObsFoldersLayout, StandalonePackageLayout>;

// "module-folder", "obs-folders", "standalone-package"
const char* layout_name(const ArchiveLayout& layout);

// A real folder (not a link) with a child "bin", not itself named obs-plugins, data or bin.
bool is_plugin_layout_folder(const stdfs::path& folder);

// The folder search: module folder by name, single layout folder, OBS
// folders, standalone package; nothing when none fits.
std::optional<ArchiveLayout> detect_archive_layout(const stdfs::path& extracted, const model::PluginCatalogEntry& entry);

// Direct subfolders (a link to a folder counts), in byte order of their names.
std::vector<stdfs::path> list_subfolders(const stdfs::path& folder);

// `target` is the OBS plugin target folder for the plugin layouts, and the
// managed tools folder joined with the module name for a standalone package.
Result<std::vector<InstallCopyEntry>> layout_to_copy_entries(const ArchiveLayout& layout,
                                                             const model::PluginCatalogEntry& entry,
                                                             const stdfs::path& target);

// What the archive flow does with an extracted package.
enum class PackageKind {
    Theme,       // plan holds the theme plan (theme-install or review-only)
    Layout,      // layout holds a module-folder or obs-folders layout
    Standalone,  // layout holds a standalone-package layout
    PluginPlan,  // plan holds the plugin plan (managed-plugin, managed-tool or review-only)
};

struct PackageKindDecision {
    PackageKind kind = PackageKind::PluginPlan;
    std::optional<ArchiveLayout> layout;
    std::optional<ArchiveInstallPlan> plan;
};

// Theme entry first, then the layout search, then the file-by-file plan.
// `canceled` is consulted once, just before the file-by-file plan; when it
// answers true the decision ends with the inspection's cancellation.
Result<PackageKindDecision> decide_package_kind(const stdfs::path& extracted, const model::PluginCatalogEntry& entry,
                                                const std::function<bool()>& canceled = {});

inline constexpr const char* kInspectionCanceled = "The install was canceled while inspecting the package.";

}  // namespace velkin::installs
