#pragma once
// The journal of an install run, so a run that dies part way (killed, power
// cut) is undone at the next start instead of leaving the user's originals
// in a backup folder nothing points to.
//
// Before its first change to the target a run writes, and syncs, a journal
// in <app data>/install-journals naming every file it will place and
// whether it was there before, its backup folder and its workspace. The run
// holds an flock on its journal for its whole life: that lock, not a name
// or a process id, tells a live run from a dead one (the window,
// velkin-invoke and the test bridge share these folders). The journal goes
// when the run ends: after its record is saved, after a rollback, after a
// cancel.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "model/error.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kInstallJournalsFolder = "install-journals";
// Recovery reads only names with this ending; one it sets aside gets ".invalid" after it.
inline constexpr std::string_view kJournalSuffix = ".journal";

// <app data>/install-journals; nullopt when the app data folder cannot be resolved.
std::optional<stdfs::path> install_journals_dir(const AppContext& app);

struct JournalOperation {
    stdfs::path destination;
    std::string trackedPath;
    bool existed = false;  // there before the run (its backup, if made, is backupRoot / trackedPath)
};

// What a journal names. installedAt and backupRoot are what the run's record
// will carry that no earlier record of the id has, so a recovery can tell
// whether the run's record was saved.
struct JournalContent {
    std::string pluginId;
    long pid = 0;  // the process whose temporary files ".<name>.<pid>-N.tmp" may lie beside destinations
    std::string installedAt;
    stdfs::path installRoot;
    std::optional<stdfs::path> workspace;
    std::optional<stdfs::path> backupRoot;
    std::optional<std::string> previousBackupRoot;  // of the record the run replaces
    std::vector<stdfs::path> createdDirectories;    // missing before the run, top down
    std::vector<JournalOperation> operations;
};

std::string write_journal_text(const JournalContent& content);
std::optional<JournalContent> read_journal_text(std::string_view text);

class InstallJournal {
public:
    // Writes and syncs the journal and keeps it locked. Makes the journal
    // folder when missing.
    static Result<std::shared_ptr<InstallJournal>> begin(const AppContext& app, const JournalContent& content);
    // Replaces the journal's content (before the run's first change).
    Result<void> rewrite(const JournalContent& content);
    // The run ended: its workspace goes, then the journal; the lock goes with
    // this object.
    void finish();

private:
    InstallJournal(stdfs::path path, platform::fs::FileLock lock, std::optional<stdfs::path> workspace)
        : path_(std::move(path)), lock_(std::move(lock)), workspace_(std::move(workspace)) {}
    stdfs::path path_;
    std::optional<platform::fs::FileLock> lock_;
    std::optional<stdfs::path> workspace_;  // removed when the run ends
};

// The start of a run that changes files, before its first change: its
// backup folder when it will replace files, and its journal.
struct StartedRun {
    std::shared_ptr<InstallJournal> journal;
    std::optional<stdfs::path> backupRoot;
    std::string installedAt;  // the record the run saves carries this
    // The folders the run will make, parents first: missing when it started.
    std::vector<stdfs::path> foldersToMake;
};
struct RunStartFailure {
    bool backupFolder = false;  // the backup folder could not be made; else the journal could not be written
    AppError error;
};
std::variant<StartedRun, RunStartFailure> start_journaled_run(const AppContext& app, const std::string& plugin_id,
                                                              const stdfs::path& install_root,
                                                              std::vector<JournalOperation> operations, bool replaces);

// One syncfs of each file system holding a placed file (a file system
// mounted below the install folder included) and of the backup folder's,
// before the record is saved.
struct InstallRun;
Result<void> sync_placed_files(const InstallRun& run);

// Undoes the runs whose journal is left without a live holder: restores
// replaced files from their backup (made durable before the backup folder
// and the journal go), removes created files, their temporary files and the
// folders the run made, the backup folder and the workspace. When the state
// already holds the run's own record, only the journal (and what the run
// would have removed after saving it) goes. A journal is acted on only when
// its folder is one installers use now and everything it names lies in that
// folder or in the plugin's own backups: one that names anything else is set
// aside as "<name>.invalid"; one whose folder is simply not a current target
// stays for a later recovery. A restore skipped or failed keeps the backup
// folder and the journal. Left-overs of dead runs (state temporary files,
// workspaces, partial downloads) go too. One log line per run. With nothing
// left over it touches and prints nothing.
// A dead run is undone only under its id's lock (run_locks.hpp), taken
// without waiting: while a live run of the id holds it, the journal is left
// to that run. A command passes the id it holds itself as `held_id`: its own
// id's journals are recovered under that hold.
void recover_interrupted_installs(const AppContext& app, const std::optional<std::string>& held_id = std::nullopt);

// Test hook: when VELKIN_TEST_KILL_AT names `stage`, the process ends here
// with SIGKILL, standing in for a crash at that point of an install. Stages:
// "journal", "backups", "copied-<k>" (after the k-th file), "verified"
// (files placed, record not yet saved), "recorded" (record saved, journal
// not yet removed), "workspace-removal-<n>" (before the n-th step of a
// workspace's removal, at a run's end or in recovery).
void test_kill_point(std::string_view stage);

}  // namespace velkin::installs
