#pragma once
// The archive install flow: unpack into the workspace, decide what the
// package holds, and hand it to the installer of that kind, or answer a
// review when nothing can be placed safely by rule.

#include <filesystem>
#include <optional>
#include <string>

#include "catalog/records.hpp"
#include "core/app.hpp"
#include "core/registries.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

Result<model::InstallPluginResponse> run_archive_install(AppContext& app, const model::PluginCatalogEntry& entry,
                                                         const std::filesystem::path& package_path,
                                                         std::optional<model::PackageFileType> file_type,
                                                         bool overwrite, const std::optional<std::string>& package_id,
                                                         const CancelFlag& cancel);

}  // namespace velkin::installs
