#pragma once
// What the archive install flow does once a package is extracted: decide the
// kind of add-on, check the OBS target where files go into OBS Studio's
// folders, plan, and hand the files to the installer of that kind, or answer
// with a review result.

#include <filesystem>
#include <optional>
#include <string>

#include "catalog/records.hpp"
#include "core/app.hpp"
#include "core/registries.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

Result<model::InstallPluginResponse> install_extracted_package(AppContext& app, const model::PluginCatalogEntry& entry,
                                                               const std::filesystem::path& extracted, bool overwrite,
                                                               const std::optional<std::string>& package_id,
                                                               const CancelFlag& cancel);

}  // namespace velkin::installs
