#pragma once
// Locks that keep runs of different processes apart (the window,
// velkin-invoke and the test bridge share one app data folder), as the run
// registry (RunRegistry, AppContext::runs()) does within one process. Their
// files lie beside the journals and exist only while someone holds them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "model/records.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kInstallInProgressCode = "INSTALL_IN_PROGRESS";

// The reply to a second install of an id: the first one's progress stays its own.
model::InstallPluginResponse install_in_progress_result(const std::string& name);

// One install or uninstall of an add-on id at a time across processes, held
// from a command's start to its end. Without a usable journal folder there
// is no lock, and the run goes on as it would alone (its journal then fails
// it anyway).
class PluginRunLock {
public:
    // Waits while an uninstall of the id runs; refused while an install of it runs.
    static PluginRunLock for_install(const AppContext& app, const std::string& plugin_id);
    // Waits while another uninstall of the id runs; refused while an install of it runs.
    static PluginRunLock for_uninstall(const AppContext& app, const std::string& plugin_id);
    bool refused() const { return refused_; }

private:
    PluginRunLock(std::optional<platform::fs::SlotLock> lock, bool refused)
        : lock_(std::move(lock)), refused_(refused) {}
    static PluginRunLock take(const AppContext& app, const std::string& plugin_id, bool install);
    std::optional<platform::fs::SlotLock> lock_;
    bool refused_;
};

// Recovery's hold on an id while it undoes a dead run of it: the gate,
// taken without waiting, as an uninstall keeps it (runs of the id that start
// meanwhile wait). Busy while a live run of the id holds the gate or the run
// slot: the dead run's journal is then that run's business. A lock file that
// cannot be used is not busy (as for a run, with a log line).
struct RecoveryHold {
    bool busy = false;
    std::optional<platform::fs::SlotLock> lock;
};
RecoveryHold hold_for_recovery(const AppContext& app, const std::string& plugin_id);

// "plugin-<id>.lock" with every byte but letters, digits, '-', '_' and '.'
// written %XX; a long id is cut and given a hash, to stay a valid name.
std::string plugin_lock_name(std::string_view plugin_id);

// A reset holds this for its whole run (exclusive); a run of any process
// holds it shared from before its journal is written until its backup folder
// exists, so a reset either sees that journal or ends first.
std::optional<platform::fs::SlotLock> hold_runs_off_for_reset(const AppContext& app);
std::optional<platform::fs::SlotLock> wait_for_reset(const AppContext& app);

// Some journal is held by a live run.
bool a_journaled_run_is_live(const AppContext& app);
// The backup folders that the journals now in the journal folder name
// (those recovery kept hold the only copies of the user's originals).
std::vector<stdfs::path> backup_folders_of_journals(const AppContext& app);

// Removes the lock files in `dir` that no one holds: a killed run's.
void remove_unused_lock_files(const stdfs::path& dir, const std::vector<std::string>& names);

}  // namespace velkin::installs
