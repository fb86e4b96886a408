#pragma once
// "install-progress" events and the results that end an install: every step
// of the install engine reports through these, so a failed, review or
// canceled run always sends its terminal event before the command replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/registries.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

// The log target of every install-engine record.
inline constexpr std::string_view kLogTarget = "app_lib::commands::install_plugin";
inline constexpr std::string_view kProgressEvent = "install-progress";

// Sends one event; a failure to send is ignored.
void emit_install_progress(AppContext& app, const std::string& plugin_id, std::string_view stage,
                           std::uint8_t progress, std::string message, std::optional<std::string> detail,
                           bool terminal = false);
// The same with progress 100 and terminal true.
void emit_terminal_install_progress(AppContext& app, const std::string& plugin_id, std::string_view stage,
                                    std::string message, std::optional<std::string> detail);

// A failed result with every other field empty; sends nothing.
model::InstallPluginResponse failed_result(std::string code, std::string message);

// Terminal "error" event ("Installation failed", detail = message), then the failed result.
model::InstallPluginResponse build_failure_result(const std::string& plugin_id, std::string code, std::string message,
                                                  AppContext& app);
// Terminal "review" event ("Review required"), then "REVIEW_REQUIRED" with the plan.
model::InstallPluginResponse build_review_result(const std::string& plugin_id, std::string message,
                                                 model::InstallReviewPlan plan, AppContext& app);
// Terminal "canceled" event ("Download canceled"), then "CANCELED".
model::InstallPluginResponse finish_canceled_install(const std::string& plugin_id, std::string message,
                                                     AppContext& app);

// The cancellation error "The install was canceled while inspecting the
// package." when the flag is set.
Result<void> check_inspection_canceled(const CancelFlag& flag);

bool is_canceled(const CancelFlag& flag);

// Fills the three release fields; the rest is kept.
model::InstallPluginResponse attach_release_details(model::InstallPluginResponse result,
                                                    const model::ReleaseAssetCandidate* asset,
                                                    std::optional<std::string> release_url);

}  // namespace velkin::installs
