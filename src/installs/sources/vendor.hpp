#pragma once
// Vendor installers and OS packages: downloaded into "Velkin" in the user's
// Downloads folder and handed over. Nothing downloaded is ever executed on
// this system: a Windows installer (.exe, .msi) takes the launch-failed path
// and stays for the user to open by hand; other packages open with the
// default handler (an AppImage's folder instead of the file).

#include <filesystem>
#include <optional>
#include <string>

#include "catalog/records.hpp"
#include "core/app.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

inline constexpr std::string_view kVendorFolderName = "Velkin";
inline constexpr std::string_view kWindowsInstallerNotStartable =
    "Windows installers cannot be started on this system";

// <Downloads>/Velkin, created with its parents (never through a link).
Result<std::filesystem::path> resolve_vendor_download_folder(AppContext& app);

// Checks the file, hands it over, records a guided install and its history
// entry, and answers the result. An opener failure records nothing.
Result<model::InstallPluginResponse> run_vendor_installer_flow(AppContext& app, const model::PluginCatalogEntry& entry,
                                                               const std::string& installer_label,
                                                               const std::filesystem::path& package_path,
                                                               const std::optional<std::string>& package_id,
                                                               std::optional<model::PackageFileType> file_type);

}  // namespace velkin::installs
