/*
 * Writes, reads and holds the on-disk journal of an install run. write_journal_text turns a
 * JournalContent into a magic line, escaped tab-separated key/value lines and an "end" line, and
 * read_journal_text parses that text back, refusing anything malformed. InstallJournal::begin
 * publishes the text under a unique name in the journals folder and keeps the lock it gets back;
 * rewrite replaces the content at the same path, and finish removes the workspace and then the
 * journal. start_journaled_run builds the content, writes the journal before making the backup
 * folder, then makes that folder, moving to the next free name on a collision.
 */
#include "installs/apply/journal.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <unordered_set>
#include <thread>

#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/apply/run_locks.hpp"
#include "installs/apply/transaction.hpp"
#include "installs/records/tracked_paths.hpp"
#include "installs/sources/workspace.hpp"
#include "model/time.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "state/store.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

// The first line of every journal; read_journal_text refuses any text whose first line differs
// from this.
constexpr std::string_view kMagic = "velkin-install-journal 1";

// Added to each journal name so two journals begun in one process with the same nanosecond reading
// still get different names.
std::atomic<unsigned> g_journal_counter{0};

// Values are written one per field, tab separated; these bytes would break
// a line apart, so they are written as %XX (paths may hold any byte).
std::string escape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Example: a tab (0x09) becomes "%09" and '%' becomes "%25"; escaping '%' itself keeps a
        // literal "%09" in a path from being read back as a tab.
        if (c == '%' || c == '\n' || c == '\t' || c == '\r') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses escape. A '%' not followed by two uppercase hex digits (a lowercase "%0a", or "%4" at
// the very end) returns nullopt, which makes the whole journal unreadable.
std::optional<std::string> unescape(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // For "%41" the size is 3 and i is 0, so 2 >= 3 is false and both digits exist; for "%4"
        // the check fails.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Keeps empty pieces: "a\n" splits into {"a", ""} and an empty text into one empty piece, so the
// text ending in "end\n" always has a trailing empty piece.
std::vector<std::string_view> split(std::string_view line, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = line.find(sep, start);
        parts.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

// nullopt when the app data folder cannot be resolved; begin turns that into a path-resolution
// error.
std::optional<stdfs::path> install_journals_dir(const AppContext& app) {
    auto data = platform::app_data_dir(app.info.identifier);
    if (!data) return std::nullopt;
    return data.value() / std::string(kInstallJournalsFolder);
}

// ---- the journal file -----------------------------------------------------------------

std::string write_journal_text(const JournalContent& c) {
    // Optional fields are written only when set. Each operation line carries two values,
    // destination then tracked path, and "create" or "replace" follows its existed flag.
    std::string out(kMagic);
    out += '\n';
    auto field = [&](std::string_view key, std::string_view value) {
        out += key;
        out += '\t';
        out += escape(value);
        out += '\n';
    };
    field("plugin", c.pluginId);
    field("pid", std::to_string(c.pid));
    field("installedAt", c.installedAt);
    field("installRoot", c.installRoot.native());
    if (c.workspace) field("workspace", c.workspace->native());
    if (c.backupRoot) field("backupRoot", c.backupRoot->native());
    if (c.previousBackupRoot) field("previousBackupRoot", *c.previousBackupRoot);
    for (const auto& d : c.createdDirectories) field("folder", d.native());
    for (const auto& op : c.operations) {
        out += op.existed ? "replace\t" : "create\t";
        out += escape(op.destination.native());
        out += '\t';
        out += escape(op.trackedPath);
        out += '\n';
    }
    out += "end\n";
    return out;
}

std::optional<JournalContent> read_journal_text(std::string_view text) {
    auto lines = split(text, '\n');
    // "magic\nend\n" splits into exactly three pieces; the same text without its final newline
    // gives two and is refused.
    if (lines.size() < 3 || lines.front() != kMagic) return std::nullopt;
    JournalContent c;
    bool ended = false;
    // Anything after the "end" line is never read.
    for (std::size_t i = 1; i < lines.size() && !ended; ++i) {
        auto parts = split(lines[i], '\t');
        const std::string_view key = parts[0];
        // An "end" line with extra fields is not a terminator; it falls through to the key chain
        // below and is refused there.
        if (key == "end" && parts.size() == 1) {
            ended = true;
            continue;
        }
        std::vector<std::string> values;
        for (std::size_t k = 1; k < parts.size(); ++k) {
            auto v = unescape(parts[k]);
            if (!v) return std::nullopt;
            values.push_back(std::move(*v));
        }
        // Operation lines need exactly two values. A create or replace line with any other count
        // reaches the key chain, matches nothing and is refused.
        if ((key == "create" || key == "replace") && values.size() == 2) {
            c.operations.push_back({values[0], values[1], key == "replace"});
            continue;
        }
        // Every other key takes exactly one value. A blank line before "end" yields key "" with no
        // values and is refused, as is any unknown key. A repeated key keeps its last value.
        if (values.size() != 1) return std::nullopt;
        std::string& v = values[0];
        if (key == "plugin") c.pluginId = v;
        else if (key == "pid") {
            try {
                // std::stol throws on text with no leading number or on a number out of long's
                // range; either makes the journal unreadable.
                c.pid = std::stol(v);
            } catch (...) {
                return std::nullopt;
            }
        } else if (key == "installedAt") c.installedAt = v;
        else if (key == "installRoot") c.installRoot = v;
        else if (key == "workspace") c.workspace = stdfs::path(v);
        else if (key == "backupRoot") c.backupRoot = stdfs::path(v);
        else if (key == "previousBackupRoot") c.previousBackupRoot = v;
        else if (key == "folder") c.createdDirectories.emplace_back(v);
        else return std::nullopt;
    }
    // A journal cut short before its "end" line, or one naming no plugin or no install root, is
    // not acted on.
    if (!ended || c.pluginId.empty() || c.installRoot.empty()) return std::nullopt;
    return c;
}

Result<std::shared_ptr<InstallJournal>> InstallJournal::begin(const AppContext& app, const JournalContent& content) {
    auto dir = install_journals_dir(app);
    if (!dir) return AppError::path_resolution();
    if (auto made = fs::create_directories(*dir); !made) return platform::folder_not_made_error(*dir, made.error());
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The name is "run-<pid>-<nanoseconds>-<counter>" plus the journal suffix: the pid keeps
    // processes apart and the counter keeps calls within one process apart.
    const stdfs::path path =
        *dir / ("run-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
                std::to_string(g_journal_counter.fetch_add(1)) + std::string(kJournalSuffix));
    // The returned lock is stored in the journal object; while it is held the run counts as live.
    auto lock = fs::FileLock::publish(path, write_journal_text(content));
    if (!lock) return platform::file_not_written_error(path, lock.error());
    return std::shared_ptr<InstallJournal>(new InstallJournal(path, std::move(lock).value(), content.workspace));
}

Result<void> InstallJournal::rewrite(const JournalContent& content) {
    // Writes to the same path as begin, so the journal keeps its name and the run keeps a lock on
    // it.
    auto lock = fs::FileLock::publish(path_, write_journal_text(content));
    if (!lock) return platform::file_not_written_error(path_, lock.error());
    lock_ = std::move(lock).value();
    workspace_ = content.workspace;
    return {};
}

void InstallJournal::finish() {
    // After the first call the lock is gone, so calling finish again does nothing.
    if (!lock_) return;
    // The workspace is removed before the journal, and only when is_workspace_path accepts it, so
    // a kill between the two steps still leaves a journal naming that workspace.
    if (workspace_ && is_workspace_path(*workspace_)) remove_run_workspace(*workspace_);
    (void)fs::remove_file(path_);
    lock_.reset();
}

// ---- the start of a run ----------------------------------------------------------------

std::variant<StartedRun, RunStartFailure> start_journaled_run(const AppContext& app, const std::string& plugin_id,
                                                              const stdfs::path& install_root,
                                                              std::vector<JournalOperation> operations, bool replaces) {
    // Until the backup folder exists, a reset in another process would not see this run.
    const auto reset_wait = wait_for_reset(app);
    JournalContent c;
    c.pluginId = plugin_id;
    c.pid = static_cast<long>(::getpid());
    c.installRoot = install_root;
    c.workspace = InstallWorkspace::current();
    // The folders the copy will make: missing now, and nothing else makes
    // them. Each folder is asked once.
    const fs::FolderChecks inside(install_root);
    std::unordered_set<std::string> asked;
    std::string_view last_parent;
    // Example: destination root/a/b/f with root/a present and root/a/b missing. The walk pushes
    // root/a/b, then stops at root/a because it exists. Reversing the result lists parents before
    // children.
    for (const auto& op : operations) {
        // Operations come folder by folder: the next in the same folder adds nothing.
        const std::string_view dir = fs::parent_text(op.destination);
        if (dir == last_parent) continue;
        last_parent = dir;
        std::vector<stdfs::path> missing;
        // The walk also stops outside the install root and at any folder already asked, so a
        // sibling's shared ancestors are neither checked nor listed twice.
        for (stdfs::path d = op.destination.parent_path();
             inside.contains(d) && asked.insert(d.native()).second && !fs::exists(d); d = d.parent_path())
            missing.push_back(d);
        c.createdDirectories.insert(c.createdDirectories.end(), missing.rbegin(), missing.rend());
    }
    c.operations = std::move(operations);

    std::optional<std::string> previous_installed_at;
    // State that fails to load counts as no previous record.
    if (auto loaded = state::load_persisted_state(app)) {
        auto found = loaded.value().installedPlugins.find(plugin_id);
        if (found != loaded.value().installedPlugins.end()) {
            previous_installed_at = found->second.installedAt;
            if (found->second.backup) c.previousBackupRoot = found->second.backup->backupRoot;
        }
    }
    c.installedAt = model::now_rfc3339();
    // Without a backup folder the time alone tells this run's record from the
    // one it replaces, so the two must differ.
    while (!replaces && previous_installed_at && c.installedAt == *previous_installed_at) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.installedAt = model::now_rfc3339();
    }

    std::optional<BackupFolderNames> names;
    if (replaces) {
        auto base = make_plugin_backups_dir(app, plugin_id);
        if (!base) return RunStartFailure{true, base.error()};
        names.emplace(base.value(), model::now_file_time_stamp());
        c.backupRoot = names->next_free();
    }
    // A run that does not start leaves no empty backups folder of the plugin.
    auto fail = [&](bool backup_folder, AppError error) {
        if (replaces) remove_plugin_backups_dir_if_empty(app, plugin_id);
        return RunStartFailure{backup_folder, std::move(error)};
    };
    // The record names the backup folder: one it could not name exactly (the
    // data folder's path is not UTF-8) would be found by no rollback or uninstall.
    if (c.backupRoot && !platform::stored_path(*c.backupRoot))
        return fail(true,
                    AppError::message(unrecordable_text("folder", c.backupRoot->native(), kNotUtf8Name)));
    // The journal names the backup folder before it is made, so no kill leaves
    // a backup folder that nothing names.
    auto journal = InstallJournal::begin(app, c);
    if (!journal) return fail(false, journal.error());
    auto& j = journal.value();
    // Only a replacing run makes a backup folder. Each new candidate name is written to the
    // journal before the next attempt, so the journal always names the folder being made.
    while (replaces) {
        auto made = file_ops().create_directory(*c.backupRoot);
        if (made) break;
        // Another run took the name meanwhile: the next one, named first. A
        // name that cannot be looked up is no sign of that.
        const auto there = fs::entry_type(*c.backupRoot);
        // A name counts as taken only on an Io error with an entry now present whose type is
        // known; any other failure ends the run start.
        const bool taken = made.error().kind() == AppError::Kind::Io && there != fs::EntryType::Missing &&
                           there != fs::EntryType::Unknown;
        if (!taken || !names->skip()) {
            // finish removes the workspace and the journal before the failure is returned.
            j->finish();
            return fail(true, platform::folder_not_made_error(*c.backupRoot, made.error()));
        }
        c.backupRoot = names->next_free();
        if (auto rewritten = j->rewrite(c); !rewritten) {
            j->finish();
            return fail(false, rewritten.error());
        }
    }
    // Reached with the journal written and, for a replacing run, the backup folder made.
    test_kill_point("journal");
    return StartedRun{j, c.backupRoot, c.installedAt, std::move(c.createdDirectories)};
}

Result<void> sync_placed_files(const InstallRun& run) {
    auto folders = changed_folders(run);
    // The backup folder's file system is synced along with those of the changed folders.
    if (run.transaction.backupRoot) folders.push_back(*run.transaction.backupRoot);
    return sync_file_systems_of(folders);
}

void test_kill_point(std::string_view stage) {
    // Read once, on the first call; changes to the variable later in the process are not seen.
    static const std::optional<std::string> wanted = platform::env_var("VELKIN_TEST_KILL_AT");
    if (wanted && *wanted == stage) ::raise(SIGKILL);
}

}  // namespace velkin::installs
