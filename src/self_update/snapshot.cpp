/*
 * Turns the update service's reply into the snapshot the user sees and keeps it in the
 * application's update registry. snapshot_from_metadata maps statuses and fills in messages, and
 * disabled_update_snapshot covers a switched-off updater. The remaining functions read, replace or
 * drop the registry's snapshot and its pending download through app.updates().
 */
#include "self_update/snapshot.hpp"

#include "core/registries.hpp"
#include "model/text.hpp"

namespace velkin::self_update {

// Any other status, including "failed" and "disabled", falls through to the last text.
std::string default_update_message(std::string_view status) {
    if (status == "update-available") return "A newer build is available.";
    if (status == "update-required") return "Update required before you can keep using this build.";
    if (status == "no-update") return "You are already on the latest version.";
    return "Could not resolve a usable in-app update.";
}

namespace {

// The service's short texts as the page shows them; its notes, addresses,
// tag and asset names stay as they are (the page shows those escaped).
std::optional<std::string> shown(std::optional<std::string> text) {
    // Only control characters are escaped; an absent value stays absent.
    if (text) *text = text::escape_controls(*text);
    return text;
}

}  // namespace

model::AppUpdateSnapshot snapshot_from_metadata(const AppContext& app, model::UpdateMetadataResponse reply) {
    model::AppUpdateSnapshot s;
    // E.g. a reply with status "source-only" and no message gives status "failed" with "Could not
    // resolve a usable in-app update."
    if (!reply.status) s.status = "no-update";
    else if (*reply.status == "ambiguous" || *reply.status == "source-only" || *reply.status == "no-installable-asset")
        s.status = "failed";
    else s.status = std::move(*reply.status);
    // The default follows the mapped status, not the service's original one; a service message is
    // used escaped.
    s.message = reply.message ? text::escape_controls(*reply.message) : default_update_message(s.status);
    s.currentVersion = app.info.version;
    s.latestVersion = shown(std::move(reply.latestVersion));
    s.minimumSupportedVersion = std::move(reply.minimumSupportedVersion);
    s.releaseNotes = std::move(reply.releaseNotes);
    s.publishedAt = std::move(reply.publishedAt);
    s.updateChannel = std::move(reply.channel);
    s.releaseTag = std::move(reply.releaseTag);
    s.releaseUrl = std::move(reply.releaseUrl);
    s.selectedAssetName = std::move(reply.selectedAssetName);
    s.selectedAssetReason = shown(std::move(reply.selectedAssetReason));
    s.selectedAssetUrl = std::move(reply.selectedAssetUrl);
    s.selectedAssetSize = reply.selectedAssetSize;
    s.manualFallbackName = std::move(reply.manualFallbackName);
    s.manualFallbackReason = shown(std::move(reply.manualFallbackReason));
    s.manualFallbackUrl = std::move(reply.manualFallbackUrl);
    s.manualFallbackSize = reply.manualFallbackSize;
    return s;
}

model::AppUpdateSnapshot disabled_update_snapshot(const AppContext& app, std::string channel, std::string message) {
    model::AppUpdateSnapshot s;
    s.status = "disabled";
    s.message = std::move(message);
    s.currentVersion = app.info.version;
    s.updateChannel = std::move(channel);
    return s;
}

void store_update_snapshot(AppContext& app, const model::AppUpdateSnapshot& snapshot) {
    app.updates().set_snapshot(snapshot);
}

void clear_update_registry(AppContext& app) { app.updates().clear_download(); }

std::optional<model::AppUpdateSnapshot> get_cached_app_update_snapshot(AppContext& app) {
    return app.updates().snapshot();
}

// The download is dropped first, then the snapshot, leaving the registry empty.
void clear_cached_app_update(AppContext& app) {
    clear_update_registry(app);
    app.updates().set_snapshot(std::nullopt);
}

}  // namespace velkin::self_update
