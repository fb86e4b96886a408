#pragma once
// The last check before a managed plugin's files are copied: a package that
// carries a Windows module must place one. Copying only its data folder
// would answer success for an add-on OBS can never load.

#include <filesystem>
#include <optional>
#include <vector>

#include "catalog/records.hpp"
#include "installs/package/operations.hpp"
#include "installs/package/plan.hpp"

namespace velkin::installs {

// The plugin review plan of the package when it holds a .dll that the
// ignore rule keeps and no copy entry places any .dll; nullopt otherwise.
std::optional<ArchiveInstallPlan> review_if_module_left_out(const std::filesystem::path& extracted,
                                                            const model::PluginCatalogEntry& entry,
                                                            const std::vector<InstallCopyEntry>& entries);

}  // namespace velkin::installs
