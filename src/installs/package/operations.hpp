#pragma once
// From a plan or a layout to one operation per file with absolute paths and
// the tracked path the install record keeps.

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "installs/package/plan.hpp"
#include "model/error.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

// A file, or a folder whose files all land below `destination`.
struct InstallCopyEntry {
    stdfs::path source;
    stdfs::path destination;  // absolute
};

struct InstallOperation {
    stdfs::path source;
    stdfs::path destination;  // absolute
    std::string trackedPath;  // relative to the install target folder when inside it, else the whole destination
};

// Plan files below `root` (the folder of the plan's kind). Fails for a
// review-only plan and for a plan without files.
Result<std::vector<InstallCopyEntry>> install_plan_to_copy_entries(const ArchiveInstallPlan& plan,
                                                                   const model::PluginCatalogEntry& entry,
                                                                   const stdfs::path& root);

// One operation per file; folders are walked (links below them never
// followed). Unreadable entries are skipped; never fails.
std::vector<InstallOperation> expand_copy_entries(const std::vector<InstallCopyEntry>& entries,
                                                  const stdfs::path& install_target);

// The recorded form of a destination ("/" separated, lossy UTF-8).
std::string tracked_path(const stdfs::path& destination, const stdfs::path& install_target);

}  // namespace velkin::installs
