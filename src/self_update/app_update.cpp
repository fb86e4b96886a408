/*
 * Checks for, downloads, stages and installs application updates. check_app_update fetches update
 * metadata on the blocking pool and stores the resulting snapshot. download_app_update repeats
 * that check and, when an update is offered, uses the updater key and channel endpoint to find and
 * download the package, emitting progress events and staging it in app.updates(). Concurrent
 * download requests for the same AppContext share one run through a mutex-guarded map keyed by the
 * context's address. install_app_update applies whatever was staged, so a download must finish
 * before an install can succeed.
 */
#include "self_update/app_update.hpp"

#include <future>
#include <map>
#include <mutex>

#include "self_update/snapshot.hpp"
#include "core/log.hpp"
#include "core/registries.hpp"
#include "model/record.hpp"
#include "self_update/service_client.hpp"
#include "self_update/updater.hpp"
#include "self_update/updater_host.hpp"

namespace velkin::self_update {

namespace {

constexpr const char* kMissingKey = "This build is missing the updater public key, so in-app updates are disabled.";

using SnapshotResult = Result<model::AppUpdateSnapshot>;

// One download per application at a time; later callers share the running one's result.
struct RunningDownload {
    // Stays in g_downloads only while its download runs; the caller that started it is not counted
    // in sharers.
    std::shared_future<SnapshotResult> result;
    std::size_t sharers = 0;  // later callers waiting on it
};
std::mutex g_download_mutex;
// Keyed by the context's address; the starting caller erases its entry when the download ends.
std::map<const AppContext*, RunningDownload> g_downloads;

// Returns the fresh snapshot untouched when no update is offered or the public key is missing.
// Returns an error when the endpoint, the update check or the download fails, or when no update is
// found.
SnapshotResult run_download(AppContext& app) {
    auto refreshed = check_app_update(app);
    if (!refreshed) return refreshed;
    model::AppUpdateSnapshot s = std::move(refreshed.value());
    if (s.status != "update-available" && s.status != "update-required") return s;

    auto key = updater_public_key();
    if (!key) return s;
    auto endpoint = updater_endpoint(update_base_url(), s.updateChannel);
    if (!endpoint) return endpoint.error();

    auto context = update_target_context(app);
    UpdaterSettings settings{*key, *endpoint, context.target, context.arch, context.bundleType, context.currentVersion};
    settings.stall_window = updater_host().download_stall_window;
    auto found = check_for_update(settings);
    if (!found) return found.error();
    if (!*found) return AppError::message("No update is available for this build.");
    PendingUpdate update = std::move(**found);

    log::info(kLogTarget, "updater download: current_version=" + s.currentVersion +
                              " latest_version=" + s.latestVersion.value_or("unknown") + " target=" + update.target +
                              " asset=" + debug_form(s.selectedAssetName) +
                              " reason=" + debug_form(s.selectedAssetReason));

    emit_update_progress(app, "started", 0, std::nullopt, "Downloading update...");
    // The callback receives each chunk's size; counter sums them so progress events carry the
    // running total, e.g. chunks of 100 and 250 bytes report 100 then 350.
    std::uint64_t counter = 0;
    auto bytes = download_update(
        settings, update,
        [&](std::uint64_t n, std::optional<std::uint64_t> total) {
            counter += n;
            emit_update_progress(app, "progress", counter, total, "Downloading update...");
        },
        [&] { emit_update_progress(app, "finished", 0, std::nullopt, "Update download complete."); });
    if (!bytes) return bytes.error();

    model::AppUpdateSnapshot ready = s;
    ready.status = "ready-to-restart";
    ready.message = "Restart to finish updating.";
    // Staging keeps the package, its bytes and the ready snapshot in app.updates(), where
    // install_app_update finds them.
    app.updates().stage_download(std::move(update), std::move(bytes.value()), ready);
    return ready;
}

}  // namespace

std::string debug_form(const std::optional<std::string>& value) {
    if (!value) return "None";
    std::string out = "Some(\"";
    for (unsigned char c : *value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\")";
}

void emit_update_progress(AppContext& app, std::string stage, std::uint64_t downloaded,
                          std::optional<std::uint64_t> total, std::string message) {
    model::AppUpdateProgressPayload p;
    p.stage = std::move(stage);
    p.downloadedBytes = downloaded;
    p.totalBytes = total;
    p.progressPercent = model::update_progress_percent(downloaded, total);
    p.message = std::move(message);
    try {
        app.emit(kProgressEvent, model::to_compact(p));
    } catch (...) {
        // A failed emit never stops the download.
    }
}

// Without the updater key the check still succeeds, returning a disabled snapshot; otherwise the
// metadata request runs on the blocking pool and this call waits for it. Both paths store the
// snapshot and clear the update registry.
Result<model::AppUpdateSnapshot> check_app_update(AppContext& app) {
    std::string channel = resolve_update_channel(app);
    std::string base = update_base_url();
    if (!updater_public_key()) {
        auto snapshot = self_update::disabled_update_snapshot(app, channel, kMissingKey);
        self_update::store_update_snapshot(app, snapshot);
        self_update::clear_update_registry(app);
        return snapshot;
    }
    auto context = update_target_context(app);
    // Placeholder, overwritten by the task's result.
    Result<model::UpdateMetadataResponse> reply = AppError::message("");
    try {
        // The lambda captures base, context and channel by copy, so the task holds its own values
        // rather than references into this frame.
        reply = app.blocking().submit([=] { return fetch_update_metadata(base, context, channel); }).get();
    } catch (const std::exception& e) {
        return AppError::message(std::string("Could not join the update metadata task: ") + e.what());
    }
    if (!reply) return reply.error();
    auto snapshot = self_update::snapshot_from_metadata(app, std::move(reply.value()));
    self_update::store_update_snapshot(app, snapshot);
    self_update::clear_update_registry(app);
    return snapshot;
}

Result<model::AppUpdateSnapshot> download_app_update(AppContext& app) {
    // A later caller for the same app bumps sharers and waits with the lock released, so the
    // running download can still take the lock to erase its entry.
    std::unique_lock lk(g_download_mutex);
    if (auto it = g_downloads.find(&app); it != g_downloads.end()) {
        auto running = it->second.result;
        ++it->second.sharers;
        lk.unlock();
        return running.get();
    }
    std::promise<SnapshotResult> promise;
    // The shared future is registered before unlocking, so a caller arriving during the download
    // finds it.
    g_downloads.emplace(&app, RunningDownload{promise.get_future().share()});
    lk.unlock();

    SnapshotResult result = AppError::message("The update download stopped unexpectedly.");
    // A std::exception from the download becomes an error result, so waiting sharers receive a
    // value rather than the exception.
    try {
        result = run_download(app);
    } catch (const std::exception& e) {
        result = AppError::message(std::string("The update download stopped unexpectedly: ") + e.what());
    }
    // The entry is erased before the result is published; a caller arriving after the erase starts
    // a new download.
    lk.lock();
    g_downloads.erase(&app);
    lk.unlock();
    promise.set_value(result);
    return result;
}

// How many callers joined the running download for app; 0 when none runs.
std::size_t callers_sharing_download(const AppContext& app) {
    std::lock_guard lk(g_download_mutex);
    auto it = g_downloads.find(&app);
    return it == g_downloads.end() ? 0 : it->second.sharers;
}

Result<model::AppUpdateSnapshot> install_app_update(AppContext& app) {
    return install_staged_update(app, app.updates().staged());
}

Result<model::AppUpdateSnapshot> install_staged_update(AppContext& app, const StagedAppUpdate& staged) {
    // A staged update needs both the pending update and its bytes.
    const auto& [pending, bytes, cached] = staged;
    if (!pending) return AppError::message("No downloaded update is ready to install.");
    if (!bytes) return AppError::message("No downloaded update payload is available.");
    // Replacing the program under a running add-on install would cut it off half-way.
    if (!app.runs().empty())
        return AppError::message(
            "An add-on is still being installed. Wait for it to finish or cancel it, then install the update.");

    model::AppUpdateSnapshot reply;
    // Reuses the snapshot staged with the download; without one, builds a minimal ready-to-restart
    // reply from the running version and channel.
    if (cached) {
        reply = *cached;
    } else {
        reply.status = "ready-to-restart";
        reply.message = "Restart to finish updating.";
        reply.currentVersion = app.info.version;
        reply.updateChannel = resolve_update_channel(app);
    }
    log::info(kLogTarget, "updater install: begin current_version=" + reply.currentVersion +
                              " latest_version=" + debug_form(reply.latestVersion) +
                              " asset=" + debug_form(reply.selectedAssetName));
    auto installed = install_update(*pending, *bytes);
    if (installed) {
        log::info(kLogTarget, "updater install: apply completed");
        self_update::clear_update_registry(app);
        return reply;
    }
    // The registry is cleared whether or not the install succeeded; a failure is logged and
    // returned with the same formatted text.
    self_update::clear_update_registry(app);
    log::error(kLogTarget, "updater install: apply failed: " + format_app_error(installed.error()));
    return AppError::message(format_app_error(installed.error()));
}

}  // namespace velkin::self_update
