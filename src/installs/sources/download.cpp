#include "installs/sources/download.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "installs/progress.hpp"
#include "installs/sources/release.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace {

std::string megabytes(std::uint64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1024.0 / 1024.0);
    return buf;
}

// A partial download and the lock its run holds on it until it ends, so a
// recovery in any process removes only the parts of dead runs.
struct LockedPart {
    platform::fs::OutputFile file;
    std::optional<platform::fs::FileLock> lock;
};

// A file we create ourselves, so a link planted under the final name or the
// temporary one is never written through.
Result<LockedPart> create_locked_part(const std::filesystem::path& prefix) {
    for (int attempt = 0;; ++attempt) {
        auto created = platform::fs::OutputFile::create_unique(prefix);
        if (!created) return created.error();
        auto lock = platform::fs::FileLock::try_existing(created.value().path());
        // A recovery took it for a dead run's before it was locked: make another.
        if (lock && !*lock && attempt < 8) {
            created.value().discard();
            continue;
        }
        LockedPart part{std::move(created).value(), std::nullopt};
        if (lock && *lock) part.lock = std::move(*lock.value());
        return part;
    }
}

}  // namespace

std::pair<std::uint8_t, std::optional<std::string>> download_progress(std::uint64_t downloaded,
                                                                     std::optional<std::uint64_t> total) {
    double p = 18;
    std::optional<std::string> detail;
    if (total) {
        p = *total == 0 ? 0 : std::round(static_cast<double>(downloaded) / static_cast<double>(*total) * 42.0);
        if (std::isnan(p)) p = 0;
        p = std::clamp(p, 0.0, 255.0);
        detail = megabytes(downloaded) + " MB of " + megabytes(*total) + " MB downloaded";
    }
    p = std::clamp(p, 8.0, 48.0);
    return {static_cast<std::uint8_t>(p), detail};
}

Result<void> download_package(AppContext& app, const model::PluginCatalogEntry& entry, const std::string& url,
                              const std::filesystem::path& destination, const CancelFlag& cancel,
                              const std::string& origin) {
    if (is_canceled(cancel)) return AppError::canceled(std::string(kCanceledBeforeDownload));
    auto response = fetch(url, FetchOptions{std::string(kGitHubUserAgent), cancel}, origin);
    if (!response) {
        // A cancel while waiting for the head: nothing was written yet.
        if (is_canceled(cancel)) return AppError::canceled(std::string(kCanceledBeforeDownload));
        return response.error();
    }
    long status = response.value()->status();
    // Only a 2xx body is a package; anything else would save an error page.
    if (status < 200 || status > 299) return AppError::network(status_error_text(status, response.value()->final_url()));
    return stream_download_to_file(app, entry.id, entry.name, std::move(response.value()), destination, cancel);
}

namespace {

// The download's file could not be made or written: named, as the folder may be one the user chose.
AppError not_saved(const std::filesystem::path& destination, const AppError& error) {
    return AppError::message("Could not save the download: " +
                             platform::file_not_written_error(destination, error).detail());
}

}  // namespace

Result<void> stream_download_to_file(AppContext& app, const std::string& plugin_id, const std::string& plugin_name,
                                     std::unique_ptr<FetchResponse> response,
                                     const std::filesystem::path& destination, const CancelFlag& cancel) {
    const auto total = response->content_length();
    const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    if (total) {
        auto space = platform::fs::free_space(folder);
        if (*total > kMaxDownloadBytes || (space && *total > *space))
            return AppError::message(std::string(kDownloadTooLarge));
    }

    auto created = create_locked_part(folder / ("." + destination.filename().string() + ".part-"));
    if (!created) return not_saved(destination, created.error());
    auto& part = created.value().file;
    (void)part.set_mode(0644);

    std::vector<char> buffer(kDownloadBufferBytes, 0);
    std::uint64_t downloaded = 0;
    const std::string message = "Downloading " + plugin_name;
    for (;;) {
        if (is_canceled(cancel)) {
            part.discard();
            return AppError::canceled(std::string(kDownloadCanceled));
        }
        auto n = response->read(buffer.data(), buffer.size());
        if (!n) {
            // A read that ended because of the cancel flag is the cancellation.
            if (is_canceled(cancel)) {
                part.discard();
                return AppError::canceled(std::string(kDownloadCanceled));
            }
            return n.error();
        }
        if (n.value() == 0) break;
        if (auto w = part.write({buffer.data(), n.value()}); !w) return not_saved(destination, w.error());
        downloaded += n.value();
        if (downloaded > kMaxDownloadBytes) {
            part.discard();
            return AppError::message(std::string(kDownloadTooLarge));
        }
        auto [progress, detail] = download_progress(downloaded, total);
        emit_install_progress(app, plugin_id, "downloading", progress, message, detail);
    }
    response.reset();
    (void)part.close();
    if (auto moved = platform::fs::move_file(part.path(), destination); !moved) {
        part.discard();
        return not_saved(destination, moved.error());
    }
    return {};
}

}  // namespace velkin::installs
