#pragma once
// Install plans: which file of an extracted package goes where, relative to
// the folder of its kind, or a review of the package when nothing can be
// placed safely by rule.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "installs/package/inspect.hpp"
#include "model/records.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

enum class ArchivePlanFileKind { PluginBinary, PluginData, ThemeFile, ToolFile };
enum class ArchivePlanMode { ManagedPlugin, ThemeInstall, ManagedTool, ReviewOnly };

// "plugin-binary", "managed-plugin", ...
const char* plan_file_kind_name(ArchivePlanFileKind kind);
const char* plan_mode_name(ArchivePlanMode mode);
// "OBS plugin bin/", "OBS plugin data/", "OBS theme folder/", "Managed tool/"
const char* review_label(ArchivePlanFileKind kind);

struct ArchivePlanFile {
    stdfs::path sourcePath;   // full path of the extracted file
    stdfs::path destination;  // relative to the root of its kind
    std::string reason;
    ArchivePlanFileKind kind = ArchivePlanFileKind::PluginBinary;
};

struct ArchiveInstallPlan {
    std::vector<ArchivePlanFile> files;  // empty for review-only
    model::InstallReviewPlan review;     // always filled
    ArchivePlanMode mode = ArchivePlanMode::ReviewOnly;
};

// The plugin planner (never fails; an unclear package gives a review-only plan).
ArchiveInstallPlan build_plugin_install_plan(const stdfs::path& extracted, const model::PluginCatalogEntry& entry);

std::optional<ArchiveInstallPlan> plan_managed_plugin_files(const model::PluginCatalogEntry& entry,
                                                            const std::vector<PackageFileCandidate>& binaries,
                                                            const std::vector<PackageFileCandidate>& support);
std::optional<ArchiveInstallPlan> plan_managed_tool_files(const model::PluginCatalogEntry& entry,
                                                          const stdfs::path& content_root,
                                                          const std::vector<PackageFileCandidate>& companions,
                                                          const std::vector<PackageFileCandidate>& support);
ArchiveInstallPlan build_plugin_review_plan(const model::PluginCatalogEntry& entry,
                                            const std::vector<PackageFileCandidate>& binaries,
                                            const std::vector<PackageFileCandidate>& support,
                                            const std::vector<PackageFileCandidate>& companions);
ArchiveInstallPlan build_theme_review_plan(std::string summary, std::vector<model::InstallReviewItem> items);

// Destinations below the module's "bin" and "data" folders.
stdfs::path path_below_module_folder(const stdfs::path& relative, const std::vector<std::string>& hints);
stdfs::path plugin_binary_destination(const stdfs::path& relative, const std::vector<std::string>& hints);
stdfs::path plugin_data_destination(const stdfs::path& relative, const std::vector<std::string>& hints);

std::vector<model::InstallReviewItem> plan_files_to_review_items(const std::vector<ArchivePlanFile>& files);

// The theme planner: theme files and assets only, a theme file at the package root.
ArchiveInstallPlan build_theme_install_plan(const stdfs::path& extracted, const model::PluginCatalogEntry& entry);

}  // namespace velkin::installs
