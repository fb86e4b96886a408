/*
 * Maintenance commands. export_logs writes a JSON diagnostics file (settings, OBS detection,
 * tracked installs, history and the app's UTF-8 log files) into the first folder it can resolve.
 * clear_app_cache empties the cache folder. reset_app_state turns off launch on startup, saves a
 * default state, empties the cache and removes the install backups folder. Clearing and resetting
 * are refused while the cancellation registry is not empty. Each command answers with a message, a
 * displayed path and a count.
 */
#include "commands/maintenance.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/install_records.hpp"
#include "commands/obs_detection.hpp"
#include "commands/settings.hpp"
#include "commands/state.hpp"
#include "core/dispatcher.hpp"
#include "core/registries.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::commands {

namespace fs = std::filesystem;

namespace {


// Creates or truncates `path` and writes all of `text`; errno on failure.
int write_whole(const fs::path& path, const std::string& text) {
    // The mode applies only when the file is created. O_TRUNC drops any earlier contents.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::size_t done = 0;
    // write may take only part of the text, so the loop resumes where it stopped. EINTR is
    // retried.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return err;
        }
        done += static_cast<std::size_t>(n);
    }
    // Errors reported by close are returned as well.
    if (::close(fd) != 0) return errno;
    return 0;
}

// The cache folder, or the path service's own text for a folder it cannot
// resolve.
Result<fs::path> cache_folder(const AppContext& app) {
    auto dir = platform::cache_dir(app.info.identifier);
    if (!dir) return AppError::message(std::string(kUnknownPathMessage));
    return dir;
}

model::MaintenanceResponse response(std::string message, const fs::path& path, std::uint64_t count) {
    model::MaintenanceResponse r;
    r.message = std::move(message);
    r.path = platform::display_path(path);
    r.count = count;
    return r;
}

}  // namespace

std::string diagnostics_file_name(std::string_view stamp) {
    // Example: the stamp "X" gives "velkin-diagnostics-X.json".
    return "velkin-diagnostics-" + std::string(stamp) + ".json";
}

Result<std::uint64_t> empty_directory(const fs::path& folder) {
    struct stat st {};
    // A folder that does not exist counts as zero removed items, not an error.
    if (::stat(folder.c_str(), &st) != 0) return std::uint64_t{0};

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return AppError::io_errno(errno);
    std::vector<std::string> names;
    // Names are collected and the directory closed before anything is deleted, so removals never
    // change a listing still being read.
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            int err = errno;
            ::closedir(dir);
            if (err != 0) return AppError::io_errno(err);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }

    std::uint64_t count = 0;
    for (const auto& name : names) {
        fs::path entry = folder / name;
        struct stat est {};
        // lstat means a link to a folder is unlinked rather than followed.
        if (::lstat(entry.c_str(), &est) != 0) return AppError::io_errno(errno);
        std::error_code ec;
        if (S_ISDIR(est.st_mode)) {
            // remove_all takes links inside as links: nothing outside is touched.
            fs::remove_all(entry, ec);
            if (ec) return AppError::io_errno(ec.value());
        } else if (::unlink(entry.c_str()) != 0) {
            return AppError::io_errno(errno);
        }
        // A folder counts as one item, whatever it holds. The first failure stops the loop, and
        // items already removed stay removed.
        ++count;
    }
    return count;
}

json::Value collect_log_files(const fs::path& folder) {
    json::Value files = json::Value::array();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list.
    if (!dir) return files;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        fs::path path = folder / std::string(name);
        // A link could pull any readable file of the user into the export.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto read = platform::fs::read_file(path);
        // Unreadable files and files that are not valid UTF-8 are skipped without a message.
        if (!read || !json::valid_utf8(read.value())) continue;
        const std::string& contents = read.value();
        json::Value item = json::Value::object();
        item["path"] = platform::display_path(path);
        item["contents"] = contents;
        files.push_back(std::move(item));
    }
    ::closedir(dir);
    return files;
}

Result<model::MaintenanceResponse> export_logs(AppContext& app) {
    const std::string& id = app.info.identifier;
    std::optional<fs::path> folder;
    // Folders are tried in this order; the first that resolves is used and created if missing.
    for (auto candidate : {platform::downloads_dir(), platform::desktop_dir(), platform::documents_dir(),
                           platform::log_dir(id), platform::app_data_dir(id)}) {
        if (candidate) {
            folder = candidate.value();
            break;
        }
    }
    if (!folder) return AppError::message(std::string(kNoExportFolderMessage));
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return AppError::message(os_error_text(ec.value()));

    auto loaded = load_persisted_state(app);
    // Unlike bootstrap, a failed state load fails the export.
    if (!loaded) return loaded.error();
    const model::PersistedState& state = loaded.value();
    model::ObsDetectionState detection = detect_obs_installation(state.settings);

    fs::path file = *folder / diagnostics_file_name(model::now_file_time_stamp());

    json::Value logs = json::Value::array();
    if (auto log_folder = platform::log_dir(id)) logs = collect_log_files(log_folder.value());

    json::Value installed = json::Value::array();
    for (const auto& [plugin_id, record] : state.installedPlugins) installed.push_back(model::to_tree(record));
    json::Value history = json::Value::array();
    for (const auto& entry : state.installHistory) history.push_back(model::to_tree(entry));

    json::Value body = json::Value::object();
    body["exportedAt"] = model::now_rfc3339();
    body["settings"] = model::to_tree(state.settings);
    body["obsDetection"] = model::to_tree(detection);
    body["installedPlugins"] = std::move(installed);
    body["installHistory"] = std::move(history);
    // The count returned is the number of log files included.
    const std::uint64_t count = logs.size();
    body["logFiles"] = std::move(logs);

    std::string text;
    try {
        text = json::write_tree(body, /*pretty=*/true);
    } catch (const std::exception& e) {
        // A throw from write_tree becomes an error reply.
        return AppError::message(e.what());
    }
    // write_whole returns 0 on success, so any nonzero value is an errno.
    if (int err = write_whole(file, text)) return AppError::message(os_error_text(err));
    return response(std::string(kExportedMessage), file, count);
}

Result<model::MaintenanceResponse> clear_app_cache(AppContext& app) {
    if (!app.cancellations().empty()) return AppError::message(std::string(kClearWhileInstallingMessage));
    auto folder = cache_folder(app);
    if (!folder) return folder.error();
    // The parent is created so that emptying a cache folder that does not yet exist simply reports
    // zero.
    if (folder.value().has_parent_path()) {
        std::error_code ec;
        fs::create_directories(folder.value().parent_path(), ec);
        if (ec) return AppError::message(os_error_text(ec.value()));
    }
    auto removed = empty_directory(folder.value());
    if (!removed) return removed.error();
    std::uint64_t n = removed.value();
    std::string message = n == 0 ? std::string(kCacheEmptyMessage)
                                 : "Cleared " + std::to_string(n) + " cached item" + (n == 1 ? "" : "s") + ".";
    return response(std::move(message), folder.value(), n);
}

Result<model::MaintenanceResponse> reset_app_state(AppContext& app) {
    if (!app.cancellations().empty()) return AppError::message(std::string(kResetWhileInstallingMessage));
    {
        auto lock = lock_persisted_state();
        auto loaded = load_persisted_state(app);
        if (!loaded) return loaded.error();
        // Launch on startup is turned off only when it was on. If that fails, the state is not
        // reset.
        if (loaded.value().settings.launchOnStartup) {
            auto synced = sync_launch_on_startup(app, false);
            if (!synced) return synced.error();
        }
        // A default state replaces the saved one, while the lock is still held.
        auto saved = save_persisted_state(app, model::PersistedState{});
        if (!saved) return saved.error();
    }

    auto folder = cache_folder(app);
    if (!folder) return folder.error();
    // This runs after the state reset, so a failure here leaves the state already reset.
    auto removed = empty_directory(folder.value());
    if (!removed) return removed.error();

    // Only our own backups folder goes; managed tools and OBS files stay.
    if (auto data = platform::app_data_dir(app.info.identifier)) {
        std::error_code ec;
        // Removal errors are ignored, and nothing is removed when the app data folder does not
        // resolve.
        fs::remove_all(data.value() / std::string(kInstallBackupsFolder), ec);
    }
    return response(std::string(kResetMessage), folder.value(), removed.value());
}

namespace {

Reply reply_of(const Result<model::MaintenanceResponse>& r) {
    if (!r) return Reply::error(r.error().display());
    return Reply::record(r.value());
}

}  // namespace

void register_maintenance_commands(Dispatcher& d) {
    // All three commands ignore their arguments.
    d.set_body("export_logs", [](AppContext& app, const json::Value&) { return reply_of(export_logs(app)); });
    d.set_body("clear_app_cache", [](AppContext& app, const json::Value&) { return reply_of(clear_app_cache(app)); });
    d.set_body("reset_app_state", [](AppContext& app, const json::Value&) { return reply_of(reset_app_state(app)); });
}

}  // namespace velkin::commands
