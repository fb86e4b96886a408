/*
 * Builds "install-progress" payloads and sends them through the app, and builds the failed
 * responses that end an install. The failure, review and cancel builders each send a terminal
 * event at progress 100 before returning a response whose `success` is false, so the event goes
 * out before the reply the caller returns. The cancel checks read a shared flag that may be empty.
 */
#include "installs/progress.hpp"

#include "installs/package/layouts.hpp"

namespace velkin::installs {

// Copies the arguments into one payload, serialises it compactly and emits it under
// kProgressEvent.
void emit_install_progress(AppContext& app, const std::string& plugin_id, std::string_view stage,
                           std::uint8_t progress, std::string message, std::optional<std::string> detail,
                           bool terminal) {
    model::InstallProgressPayload payload;
    payload.pluginId = plugin_id;
    payload.stage = std::string(stage);
    payload.progress = progress;
    payload.message = std::move(message);
    payload.detail = std::move(detail);
    payload.terminal = terminal;
    // The try also covers `to_compact`, so a serialisation error is dropped the same way as a
    // failed send.
    try {
        app.emit(kProgressEvent, model::to_compact(payload));
    } catch (...) {
        // A lost event never changes the install.
    }
}

void emit_terminal_install_progress(AppContext& app, const std::string& plugin_id, std::string_view stage,
                                    std::string message, std::optional<std::string> detail) {
    emit_install_progress(app, plugin_id, stage, 100, std::move(message), std::move(detail), true);
}

model::InstallPluginResponse failed_result(std::string code, std::string message) {
    model::InstallPluginResponse r;
    r.success = false;
    r.code = std::move(code);
    r.message = std::move(message);
    return r;
}

model::InstallPluginResponse build_failure_result(const std::string& plugin_id, std::string code, std::string message,
                                                  AppContext& app) {
    // The event must be built first: it copies `message` into its detail, and only then is
    // `message` moved into the result. Swapped, the event would carry a moved-from string.
    emit_terminal_install_progress(app, plugin_id, "error", "Installation failed", message);
    return failed_result(std::move(code), std::move(message));
}

model::InstallPluginResponse build_review_result(const std::string& plugin_id, std::string message,
                                                 model::InstallReviewPlan plan, AppContext& app) {
    emit_terminal_install_progress(app, plugin_id, "review", "Review required", message);
    // A review is still a failed response; only the plan sets it apart from a plain failure.
    auto r = failed_result("REVIEW_REQUIRED", std::move(message));
    r.reviewPlan = std::move(plan);
    return r;
}

model::InstallPluginResponse finish_canceled_install(const std::string& plugin_id, std::string message,
                                                     AppContext& app) {
    emit_terminal_install_progress(app, plugin_id, "canceled", "Download canceled", message);
    return failed_result("CANCELED", std::move(message));
}

// An empty flag counts as not canceled.
bool is_canceled(const CancelFlag& flag) { return flag && flag->load(); }

Result<void> check_inspection_canceled(const CancelFlag& flag) {
    if (is_canceled(flag)) return AppError::canceled(std::string(kInspectionCanceled));
    return {};
}

model::InstallPluginResponse attach_release_details(model::InstallPluginResponse result,
                                                    const model::ReleaseAssetCandidate* asset,
                                                    std::optional<std::string> release_url) {
    // A null `asset` clears both selected-asset fields. `githubReleaseUrl` is replaced even when
    // `release_url` is nullopt.
    result.selectedAssetName = asset ? std::optional(asset->name) : std::nullopt;
    result.selectedAssetReason = asset ? std::optional<std::string>(asset->reason) : std::nullopt;
    result.githubReleaseUrl = std::move(release_url);
    return result;
}

}  // namespace velkin::installs
