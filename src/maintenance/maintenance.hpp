#pragma once
// Maintenance: the diagnostics export (one file for a support request),
// clearing the cache and resetting the state. None of them
// touches OBS Studio's folders.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/app.hpp"
#include "model/error.hpp"
#include "model/json.hpp"
#include "model/maintenance_records.hpp"

namespace velkin::maintenance {

inline constexpr std::string_view kExportedMessage = "Diagnostics were exported successfully.";
inline constexpr std::string_view kNoExportFolderMessage =
    "Could not resolve a writable export directory on this device.";
inline constexpr std::string_view kCacheEmptyMessage = "The app cache was already empty.";
// What the path service says about a folder it cannot resolve.
inline constexpr std::string_view kUnknownPathMessage = "unknown path";
inline constexpr std::string_view kResetMessage =
    "App settings and tracked install history were reset. Existing OBS files were left untouched.";
// Reset deletes the backups a running install needs to roll back, and both
// commands remove files an install may be using.
inline constexpr std::string_view kResetWhileInstallingMessage =
    "An add-on install is still running. Wait for it to finish or cancel it, then reset again.";
inline constexpr std::string_view kClearWhileInstallingMessage =
    "An add-on install is still running. Wait for it to finish or cancel it, then clear the cache again.";

// "velkin-diagnostics-<%Y%m%d-%H%M%S>.json".
std::string diagnostics_file_name(std::string_view stamp);
// Whether `name` is such a name, digits in the stamp's places.
bool is_diagnostics_file_name(std::string_view name);

// Removes every entry of `folder` (a folder entry with all it holds, links
// as links); the number of top-level entries removed. 0 when the folder does
// not exist. The first failure stops with the I/O error.
Result<std::uint64_t> empty_directory(const std::filesystem::path& folder);

// The `logFiles` objects ({path, contents}) of the regular UTF-8 files
// directly in `folder`, in name order; others are left out, and so are
// diagnostics exports saved there.
json::Value collect_log_files(const std::filesystem::path& folder);

Result<model::MaintenanceResponse> export_logs(AppContext& app);
Result<model::MaintenanceResponse> clear_app_cache(AppContext& app);
Result<model::MaintenanceResponse> reset_app_state(AppContext& app);

}  // namespace velkin::maintenance
