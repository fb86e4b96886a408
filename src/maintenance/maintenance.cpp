#include "maintenance/maintenance.hpp"

#include <string>
#include <vector>

#include "core/registries.hpp"
#include "installs/apply/journal.hpp"
#include "installs/apply/run_locks.hpp"
#include "installs/apply/run_records.hpp"
#include "model/time.hpp"
#include "obs/detection.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "state/settings.hpp"
#include "state/store.hpp"

namespace velkin::maintenance {

namespace fs = std::filesystem;

namespace {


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
    // The page reveals it: exact, or none for a folder that is not UTF-8.
    r.path = platform::stored_path(path);
    r.count = count;
    return r;
}

constexpr std::string_view kExportPrefix = "velkin-diagnostics-";
constexpr std::string_view kExportSuffix = ".json";
constexpr std::size_t kStampSize = 15;  // YYYYMMDD-HHMMSS

}  // namespace

std::string diagnostics_file_name(std::string_view stamp) {
    return std::string(kExportPrefix) + std::string(stamp) + std::string(kExportSuffix);
}

bool is_diagnostics_file_name(std::string_view name) {
    if (name.size() != kExportPrefix.size() + kStampSize + kExportSuffix.size() || !name.starts_with(kExportPrefix) ||
        !name.ends_with(kExportSuffix))
        return false;
    const std::string_view stamp = name.substr(kExportPrefix.size(), kStampSize);
    for (std::size_t i = 0; i < stamp.size(); ++i)
        if (i == 8 ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return false;
    return true;
}

Result<std::uint64_t> empty_directory(const fs::path& folder) {
    if (platform::fs::resolved_type(folder) == platform::fs::EntryType::Missing) return std::uint64_t{0};
    auto names = platform::fs::list_directory(folder);
    if (!names) return names.error();
    std::uint64_t count = 0;
    for (const auto& name : names.value()) {
        // Links inside go as links: nothing outside is touched.
        auto removed = platform::fs::remove_tree(folder / name);
        if (!removed) return removed.error();
        ++count;
    }
    return count;
}

json::Value collect_log_files(const fs::path& folder) {
    json::Value files = json::Value::array();
    // Neither the folder nor a file in it is read through a link.
    if (!platform::fs::is_directory(folder)) return files;
    auto names = platform::fs::list_directory(folder);
    if (!names) return files;
    for (const auto& name : names.value()) {
        fs::path path = folder / name;
        // A link could pull any readable file of the user into the export
        // (read_file refuses one planted after this check).
        if (!platform::fs::is_file(path)) continue;
        // An export saved here (where they go without HOME) would carry every
        // earlier one, escaped again, into the next.
        if (is_diagnostics_file_name(name)) continue;
        auto read = platform::fs::read_file(path);
        if (!read || !json::valid_utf8(read.value())) continue;
        json::Value item = json::Value::object();
        // Exact: the export writes a byte that is not UTF-8 as its own escape.
        item["path"] = path.native();
        item["contents"] = std::move(read).value();
        files.push_back(std::move(item));
    }
    return files;
}

Result<model::MaintenanceResponse> export_logs(AppContext& app) {
    const std::string& id = app.info.identifier;
    std::optional<fs::path> folder;
    std::optional<fs::path> passed_over;
    for (auto candidate : {platform::downloads_dir(), platform::desktop_dir(), platform::documents_dir(),
                           platform::log_dir(id), platform::app_data_dir(id)}) {
        if (!candidate) continue;
        // The reply names the file and the page reveals it: a folder it could
        // not name exactly (not UTF-8) gives way to the next.
        if (!platform::stored_path(candidate.value())) {
            if (!passed_over) passed_over = candidate.value();
            continue;
        }
        folder = candidate.value();
        break;
    }
    if (!folder && passed_over)
        return AppError::message("Could not export diagnostics: the folder \"" + platform::shown_path(*passed_over) +
                                 "\" has a path that is not valid UTF-8 and no other export folder could be used, "
                                 "so the reply could not name the file exactly. Nothing was written.");
    if (!folder) return AppError::message(std::string(kNoExportFolderMessage));
    if (auto made = platform::fs::create_directories(*folder); !made)
        return AppError::message("Could not export diagnostics: " +
                                 platform::folder_not_made_error(*folder, made.error()).detail());

    auto loaded = state::load_persisted_state(app);
    if (!loaded) return loaded.error();
    const model::PersistedState& state = loaded.value();
    model::ObsDetectionState detection = obs::detect_obs_installation(state.settings);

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
    const std::uint64_t count = logs.size();
    body["logFiles"] = std::move(logs);

    std::string text;
    try {
        // Names from archives and folders stay as they are, but no control,
        // separator or bidirectional control is written raw into the file.
        text = json::controls_escaped(json::write_tree(body, /*pretty=*/true));
    } catch (const std::exception& e) {
        return AppError::message(e.what());
    }
    // A new file renamed into place: a link or a second name of another file
    // planted at the stamped name is replaced, never written into.
    if (auto written = platform::fs::write_file_atomically(file, text); !written)
        return AppError::message("Could not export diagnostics: " +
                                 platform::file_not_written_error(file, written.error()).detail());
    return response(std::string(kExportedMessage), file, count);
}

namespace {

// Holds off new installs until the maintenance step is done.
class QuietHold {
public:
    explicit QuietHold(RunRegistry& registry) : registry_(registry), held_(registry.try_hold_quiet()) {}
    ~QuietHold() {
        if (held_) registry_.release_quiet();
    }
    QuietHold(const QuietHold&) = delete;
    QuietHold& operator=(const QuietHold&) = delete;
    bool held() const { return held_; }

private:
    RunRegistry& registry_;
    bool held_;
};

// Removes `folder` with all it holds except the folders in `keep` (normal
// paths), and the folders on the way to them. Failures are ignored.
void remove_tree_except(const fs::path& folder, const std::vector<fs::path>& keep) {
    bool on_the_way = false;
    for (const auto& kept : keep) {
        if (kept == folder) return;
        on_the_way = on_the_way || platform::fs::is_strictly_inside(kept, folder);
    }
    // A link on the way goes as a link: nothing is kept through one.
    if (!on_the_way || !platform::fs::is_directory(folder)) {
        (void)platform::fs::remove_tree(folder);
        return;
    }
    if (auto names = platform::fs::list_directory(folder))
        for (const auto& name : names.value()) remove_tree_except(folder / name, keep);
}

}  // namespace

Result<model::MaintenanceResponse> clear_app_cache(AppContext& app) {
    QuietHold quiet(app.runs());
    if (!quiet.held()) return AppError::message(std::string(kClearWhileInstallingMessage));
    auto folder = cache_folder(app);
    if (!folder) return folder.error();
    if (folder.value().has_parent_path()) {
        if (auto made = platform::fs::create_directories(folder.value().parent_path()); !made)
            return AppError::message(made.error().detail());
    }
    auto removed = empty_directory(folder.value());
    if (!removed) return removed.error();
    std::uint64_t n = removed.value();
    std::string message = n == 0 ? std::string(kCacheEmptyMessage)
                                 : "Cleared " + std::to_string(n) + " cached item" + (n == 1 ? "" : "s") + ".";
    return response(std::move(message), folder.value(), n);
}

Result<model::MaintenanceResponse> reset_app_state(AppContext& app) {
    QuietHold quiet(app.runs());
    if (!quiet.held()) return AppError::message(std::string(kResetWhileInstallingMessage));
    // The same for runs of other processes: one with a journal is live; the
    // others wait to start theirs until this reset has ended.
    const auto runs_held_off = installs::hold_runs_off_for_reset(app);
    if (installs::a_journaled_run_is_live(app)) return AppError::message(std::string(kResetWhileInstallingMessage));
    // Dead runs are undone while their backups and the records they check still exist.
    installs::recover_interrupted_installs(app);
    {
        auto lock = state::lock_persisted_state_for_change(app);
        auto loaded = state::load_persisted_state(app);
        if (!loaded) return loaded.error();
        if (loaded.value().settings.launchOnStartup) {
            auto synced = state::sync_launch_on_startup(app, false);
            if (!synced) return synced.error();
        }
        auto saved = state::save_persisted_state(app, model::PersistedState{});
        if (!saved) return saved.error();
    }

    auto folder = cache_folder(app);
    if (!folder) return folder.error();
    auto removed = empty_directory(folder.value());
    if (!removed) return removed.error();

    // Only our own backups folder goes; managed tools and OBS files stay, and
    // so do the backups a journal that recovery kept still names: they may
    // hold the only copy of a user's file.
    if (auto data = platform::app_data_dir(app.info.identifier))
        remove_tree_except(platform::fs::normal_path(data.value() / std::string(installs::kInstallBackupsFolder)),
                           installs::backup_folders_of_journals(app));
    return response(std::string(kResetMessage), folder.value(), removed.value());
}

}  // namespace velkin::maintenance
