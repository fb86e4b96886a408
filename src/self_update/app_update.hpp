#pragma once
// The program's own update: check, download (with "app-update-progress"
// events) and install, around the update registry.

#include <cstdint>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/registries.hpp"
#include "model/error.hpp"
#include "model/update_records.hpp"

namespace velkin::self_update {

inline constexpr std::string_view kProgressEvent = "app-update-progress";

// "check_app_update": asks the service, caches the snapshot, drops a staged download.
Result<model::AppUpdateSnapshot> check_app_update(AppContext& app);

// "download_app_update": refreshes, then downloads, verifies and stages an
// offered build. A call while one runs waits for it and shares its result.
Result<model::AppUpdateSnapshot> download_app_update(AppContext& app);
// How many later calls wait on the download now running (0 when none runs;
// tests watch it).
std::size_t callers_sharing_download(const AppContext& app);

// "install_app_update": hands the staged build to the updater.
Result<model::AppUpdateSnapshot> install_app_update(AppContext& app);
// The same for what one read of the registry found: install_app_update
// passes app.updates().staged().
Result<model::AppUpdateSnapshot> install_staged_update(AppContext& app, const StagedAppUpdate& staged);

void emit_update_progress(AppContext& app, std::string stage, std::uint64_t downloaded,
                          std::optional<std::uint64_t> total, std::string message);

// None, or Some("text") with quotes, backslashes and control characters escaped.
std::string debug_form(const std::optional<std::string>& value);

}  // namespace velkin::self_update
