#include "installs/sources/download.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>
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
// recovery in any process removes only the parts of dead runs. Removed when
// it goes, whatever ended the download, unless it was moved into place.
class PartFile {
public:
    // A file we create ourselves, so a link planted under the final name or
    // the temporary one is never written through.
    static Result<PartFile> create(const std::filesystem::path& prefix) {
        for (int attempt = 0;; ++attempt) {
            auto created = platform::fs::OutputFile::create_unique(prefix);
            if (!created) return created.error();
            auto lock = platform::fs::FileLock::try_existing(created.value().path());
            // A recovery took it for a dead run's before it was locked: make another.
            if (lock && !*lock && attempt < 8) {
                created.value().discard();
                continue;
            }
            PartFile part(std::move(created).value());
            if (lock && *lock) part.lock_ = std::move(*lock.value());
            return part;
        }
    }
    PartFile(PartFile&& other) noexcept
        : file_(std::move(other.file_)), lock_(std::move(other.lock_)), placed_(std::exchange(other.placed_, true)) {}
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile() {
        if (!placed_) file_.discard();
    }

    Result<void> write(std::string_view data) { return file_.write(data); }
    void set_mode(unsigned mode) { (void)file_.set_mode(mode); }
    // Closes the file and renames it to `destination`.
    Result<void> place_at(const std::filesystem::path& destination) {
        if (auto closed = file_.close(); !closed) return closed.error();
        if (auto moved = platform::fs::move_file(file_.path(), destination); !moved) return moved.error();
        placed_ = true;
        return {};
    }

private:
    explicit PartFile(platform::fs::OutputFile file) : file_(std::move(file)) {}
    platform::fs::OutputFile file_;
    std::optional<platform::fs::FileLock> lock_;
    bool placed_ = false;
};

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

std::string announced_size_differs_text(const std::string& name, std::uint64_t announced, std::uint64_t stated) {
    return "The server announced the download of \"" + name + "\" as " + std::to_string(announced) +
           " bytes, but its release lists " + std::to_string(stated) + " bytes, so nothing was saved.";
}

std::string download_ended_short_text(const std::string& name, std::uint64_t received, std::uint64_t expected) {
    return "The download of \"" + name + "\" ended at " + std::to_string(received) + " of " +
           std::to_string(expected) + " bytes, so it was discarded.";
}

std::string download_ran_long_text(const std::string& name, std::uint64_t expected) {
    return "The download of \"" + name + "\" went on past its " + std::to_string(expected) +
           " bytes, so it was discarded.";
}

std::string download_broke_off_text(const std::string& name, std::uint64_t received, std::uint64_t expected,
                                    const std::string& cause) {
    return "The download of \"" + name + "\" broke off at " + std::to_string(received) + " of " +
           std::to_string(expected) + " bytes (" + cause + "), so it was discarded.";
}

Result<void> download_package(AppContext& app, const model::PluginCatalogEntry& entry, const std::string& url,
                              const std::filesystem::path& destination, const CancelFlag& cancel,
                              const std::string& origin, std::optional<std::uint64_t> expected_size) {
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
    return stream_download_to_file(app, entry.id, entry.name, std::move(response.value()), destination, cancel,
                                   expected_size);
}

namespace {

// The download's file could not be made or written: named, as the folder may be one the user chose.
AppError not_saved(const std::filesystem::path& destination, const AppError& error) {
    return AppError::message("Could not save the download: " +
                             platform::file_not_written_error(destination, error).detail());
}

// The length the body must have: the release's word, else the server's,
// once the two agree; nullopt when neither is known.
Result<std::optional<std::uint64_t>> expected_length(const std::string& name, std::optional<std::uint64_t> announced,
                                                     std::optional<std::uint64_t> stated) {
    if (stated && announced && *announced != *stated)
        return AppError::message(announced_size_differs_text(name, *announced, *stated));
    return stated ? stated : announced;
}

}  // namespace

Result<void> stream_download_to_file(AppContext& app, const std::string& plugin_id, const std::string& plugin_name,
                                     std::unique_ptr<FetchResponse> response,
                                     const std::filesystem::path& destination, const CancelFlag& cancel,
                                     std::optional<std::uint64_t> expected_size) {
    const std::string name = platform::shown_path(destination.filename());
    const auto expected = expected_length(name, response->content_length(), expected_size);
    if (!expected) return expected.error();
    const std::optional<std::uint64_t> total = expected.value();
    const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    if (total) {
        if (*total > kMaxDownloadBytes) return AppError::message(std::string(kDownloadTooLarge));
        // Said as the write that found the disk full would say it.
        auto space = platform::fs::free_space(folder);
        if (space && *total > *space) return not_saved(destination, AppError::io_errno(ENOSPC));
    }

    auto created = PartFile::create(folder / ("." + destination.filename().string() + ".part-"));
    if (!created) return not_saved(destination, created.error());
    PartFile& part = created.value();
    part.set_mode(0644);

    std::vector<char> buffer(kDownloadBufferBytes, 0);
    std::uint64_t downloaded = 0;
    const std::string message = "Downloading " + plugin_name;
    for (;;) {
        if (is_canceled(cancel)) return AppError::canceled(std::string(kDownloadCanceled));
        auto n = response->read(buffer.data(), buffer.size());
        if (!n) {
            // A read that ended because of the cancel flag is the cancellation.
            if (is_canceled(cancel)) return AppError::canceled(std::string(kDownloadCanceled));
            if (total) return AppError::message(download_broke_off_text(name, downloaded, *total, n.error().detail()));
            return n.error();
        }
        if (n.value() == 0) break;
        downloaded += n.value();
        if (total && downloaded > *total) return AppError::message(download_ran_long_text(name, *total));
        if (downloaded > kMaxDownloadBytes) return AppError::message(std::string(kDownloadTooLarge));
        if (auto w = part.write({buffer.data(), n.value()}); !w) return not_saved(destination, w.error());
        auto [progress, detail] = download_progress(downloaded, total);
        emit_install_progress(app, plugin_id, "downloading", progress, message, detail);
    }
    response.reset();
    // A body that ended cleanly but short (a proxy or a TLS peer that closed
    // without saying the body was done) is no package.
    if (total && downloaded != *total) return AppError::message(download_ended_short_text(name, downloaded, *total));
    if (auto placed = part.place_at(destination); !placed) return not_saved(destination, placed.error());
    return {};
}

}  // namespace velkin::installs
