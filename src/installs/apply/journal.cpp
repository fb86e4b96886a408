#include "installs/apply/journal.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <unordered_set>
#include <thread>

#include "core/log.hpp"
#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/apply/run_locks.hpp"
#include "installs/apply/transaction.hpp"
#include "installs/progress.hpp"
#include "installs/sources/workspace.hpp"
#include "model/time.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "state/store.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

namespace {

constexpr std::string_view kMagic = "velkin-install-journal 1";
constexpr std::string_view kJournalSuffix = ".journal";

std::atomic<unsigned> g_journal_counter{0};

// Values are written one per field, tab separated; these bytes would break
// a line apart, so they are written as %XX (paths may hold any byte).
std::string escape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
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
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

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

std::optional<stdfs::path> journals_dir(const AppContext& app) {
    auto data = platform::app_data_dir(app.info.identifier);
    if (!data) return std::nullopt;
    return data.value() / std::string(kInstallJournalsFolder);
}

// A workspace named by a journal is removed only when it is one of ours:
// "velkin-..." directly in the temporary folder.
bool is_own_workspace(const stdfs::path& workspace) {
    const stdfs::path tmp = fs::normal_path(platform::temp_dir());
    const stdfs::path w = fs::normal_path(workspace);
    return w.is_absolute() && w.parent_path() == tmp && w.filename().string().starts_with("velkin-");
}

void remove_workspace(const std::optional<stdfs::path>& workspace) {
    if (workspace && is_own_workspace(*workspace)) (void)fs::remove_tree(*workspace);
}

// Both name one regular file: a hard-linked backup of a file never replaced.
bool same_file(const stdfs::path& a, const stdfs::path& b) {
    if (fs::entry_type(a) != fs::EntryType::File || fs::entry_type(b) != fs::EntryType::File) return false;
    std::error_code ec;
    return stdfs::equivalent(a, b, ec);
}

// ".<name>.<pid>-<digits>.tmp": what the file copy leaves beside a
// destination when its process dies before the rename.
bool is_temporary_of(std::string_view candidate, const std::string& name, long pid) {
    const std::string prefix = "." + name + "." + std::to_string(pid) + "-";
    if (!candidate.starts_with(prefix) || !candidate.ends_with(".tmp")) return false;
    std::string_view digits = candidate.substr(prefix.size(), candidate.size() - prefix.size() - 4);
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

struct Outcome {
    std::size_t restored = 0, removed = 0;
    std::vector<std::string> problems;
};

// Rolls back one dead run, as the run's own rollback would have.
Outcome roll_back(const JournalContent& c, bool own_backup) {
    Outcome out;
    const stdfs::path& root = c.installRoot;
    auto placeable = [&](const stdfs::path& dest) {
        return root.is_absolute() && fs::is_strictly_inside(dest, root) && !fs::has_link_between(root, dest);
    };
    // Temporary files first, one listing per folder.
    std::map<stdfs::path, std::set<std::string>> names_by_folder;
    for (const auto& op : c.operations)
        if (placeable(op.destination)) names_by_folder[op.destination.parent_path()].insert(op.destination.filename().string());
    for (const auto& [folder, names] : names_by_folder) {
        auto listed = fs::list_directory(folder);
        if (!listed) continue;
        for (const auto& candidate : listed.value())
            for (const auto& name : names)
                if (is_temporary_of(candidate, name, c.pid)) {
                    (void)fs::remove_file(folder / candidate);
                    break;
                }
    }
    for (auto it = c.operations.rbegin(); it != c.operations.rend(); ++it) {
        if (it->existed || !placeable(it->destination)) continue;
        const auto kind = fs::entry_type(it->destination);
        if ((kind == fs::EntryType::File || kind == fs::EntryType::Link) && fs::remove_file(it->destination))
            ++out.removed;
    }
    if (own_backup && c.backupRoot) {
        for (auto it = c.operations.rbegin(); it != c.operations.rend(); ++it) {
            if (!it->existed || !placeable(it->destination)) continue;
            const stdfs::path backup = *c.backupRoot / it->trackedPath;
            // No backup: the run never reached this file. Its own file still
            // in place (the backup is a second name of it): nothing to undo.
            if (!fs::exists(backup) || same_file(backup, it->destination)) continue;
            if (auto made = fs::create_directories(it->destination.parent_path()); !made) {
                out.problems.push_back("Could not recreate " + platform::display_path(it->destination.parent_path()) +
                                       " before restoring backup: " + made.error().detail());
                continue;
            }
            // The backup goes back in one step; across file systems it is copied.
            auto restored = fs::rename_file(backup, it->destination);
            if (!restored) restored = file_ops().copy_entry(backup, it->destination);
            if (!restored) {
                out.problems.push_back("Could not restore " + it->trackedPath +
                                       " from backup: " + restored.error().detail());
                continue;
            }
            ++out.restored;
        }
    }
    for (auto it = c.createdDirectories.rbegin(); it != c.createdDirectories.rend(); ++it)
        if (root.is_absolute() && fs::is_strictly_inside(*it, root)) (void)fs::remove_empty_directory(*it);
    return out;
}

}  // namespace

// ---- the journal file -----------------------------------------------------------------

std::string write_journal_text(const JournalContent& c) {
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
    if (lines.size() < 3 || lines.front() != kMagic) return std::nullopt;
    JournalContent c;
    bool ended = false;
    for (std::size_t i = 1; i < lines.size() && !ended; ++i) {
        auto parts = split(lines[i], '\t');
        const std::string_view key = parts[0];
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
        if ((key == "create" || key == "replace") && values.size() == 2) {
            c.operations.push_back({values[0], values[1], key == "replace"});
            continue;
        }
        if (values.size() != 1) return std::nullopt;
        std::string& v = values[0];
        if (key == "plugin") c.pluginId = v;
        else if (key == "pid") {
            try {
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
    if (!ended || c.pluginId.empty() || c.installRoot.empty()) return std::nullopt;
    return c;
}

Result<std::shared_ptr<InstallJournal>> InstallJournal::begin(const AppContext& app, const JournalContent& content) {
    auto dir = journals_dir(app);
    if (!dir) return AppError::path_resolution();
    if (auto made = fs::create_directories(*dir); !made) return made.error();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const stdfs::path path =
        *dir / ("run-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
                std::to_string(g_journal_counter.fetch_add(1)) + std::string(kJournalSuffix));
    auto lock = fs::FileLock::publish(path, write_journal_text(content));
    if (!lock) return lock.error();
    return std::shared_ptr<InstallJournal>(new InstallJournal(path, std::move(lock).value(), content.workspace));
}

Result<void> InstallJournal::rewrite(const JournalContent& content) {
    auto lock = fs::FileLock::publish(path_, write_journal_text(content));
    if (!lock) return lock.error();
    lock_ = std::move(lock).value();
    workspace_ = content.workspace;
    return {};
}

void InstallJournal::finish() {
    if (!lock_) return;
    remove_workspace(workspace_);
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
    for (const auto& op : operations) {
        // Operations come folder by folder: the next in the same folder adds nothing.
        const std::string_view dir = fs::parent_text(op.destination);
        if (dir == last_parent) continue;
        last_parent = dir;
        std::vector<stdfs::path> missing;
        for (stdfs::path d = op.destination.parent_path();
             inside.contains(d) && asked.insert(d.native()).second && !fs::exists(d); d = d.parent_path())
            missing.push_back(d);
        c.createdDirectories.insert(c.createdDirectories.end(), missing.rbegin(), missing.rend());
    }
    c.operations = std::move(operations);

    std::optional<std::string> previous_installed_at;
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

    std::optional<stdfs::path> base;
    std::string stamp;
    int suffix = 0;
    auto next_free = [&] {
        for (; suffix < 1000; ++suffix) {
            stdfs::path dir = *base / (suffix == 0 ? stamp : stamp + "-" + std::to_string(suffix));
            if (!fs::exists(dir)) return dir;
        }
        return *base / (stamp + "-" + std::to_string(suffix));
    };
    if (replaces) {
        base = plugin_backups_dir(app, plugin_id);
        if (!base) return RunStartFailure{true, AppError::path_resolution()};
        if (auto made = file_ops().create_directories(*base); !made) return RunStartFailure{true, made.error()};
        stamp = model::now_file_time_stamp();
        c.backupRoot = next_free();
    }
    // The journal names the backup folder before it is made, so no kill leaves
    // a backup folder that nothing names.
    auto journal = InstallJournal::begin(app, c);
    if (!journal) return RunStartFailure{false, journal.error()};
    auto& j = journal.value();
    while (replaces) {
        auto made = file_ops().create_directory(*c.backupRoot);
        if (made) break;
        // Another run took the name meanwhile: the next one, named first.
        if (!(made.error().kind() == AppError::Kind::Io && fs::exists(*c.backupRoot)) || ++suffix >= 1000) {
            j->finish();
            return RunStartFailure{true, made.error()};
        }
        c.backupRoot = next_free();
        if (auto rewritten = j->rewrite(c); !rewritten) {
            j->finish();
            return RunStartFailure{false, rewritten.error()};
        }
    }
    test_kill_point("journal");
    return StartedRun{j, c.backupRoot, c.installedAt, std::move(c.createdDirectories)};
}

Result<void> sync_placed_files(const InstallRun& run) {
    if (auto synced = fs::sync_file_system(run.installRoot); !synced) return synced;
    const auto& backup = run.transaction.backupRoot;
    if (backup && !fs::same_file_system(run.installRoot, *backup)) return fs::sync_file_system(*backup);
    return {};
}

// ---- recovery --------------------------------------------------------------------------

void recover_interrupted_installs(const AppContext& app) {
    auto dir = journals_dir(app);
    if (!dir || fs::entry_type(*dir) != fs::EntryType::Directory) return;
    auto names = fs::list_directory(*dir);
    if (!names) return;

    remove_unused_lock_files(*dir, names.value());
    std::vector<stdfs::path> journals;
    for (const auto& name : names.value()) {
        const stdfs::path path = *dir / name;
        if (name.ends_with(kJournalSuffix)) {
            journals.push_back(path);
        } else if (name.starts_with(".") && name.ends_with(".tmp")) {
            // A journal that never got its name: its writer is gone once it can be locked.
            auto lock = fs::FileLock::try_existing(path);
            if (lock && *lock) (void)fs::remove_file(path);
        }
    }
    for (const auto& path : journals) {
        auto lock = fs::FileLock::try_existing(path);
        if (!lock || !*lock) continue;  // a live run, or gone meanwhile
        auto text = fs::read_file(path, 64 << 20);
        auto content = text ? read_journal_text(text.value()) : std::nullopt;
        if (!content) {
            log::warn(kLogTarget, "removed an unreadable install journal: " + platform::display_path(path));
            (void)fs::remove_file(path);
            continue;
        }
        const JournalContent& c = *content;
        auto loaded = state::load_persisted_state(app);
        if (!loaded) {
            log::warn(kLogTarget, "interrupted install left for later: plugin=" + c.pluginId +
                                      " reason=state-unreadable error=" + format_app_error(loaded.error()));
            continue;
        }
        const auto& state = loaded.value();
        // Backup folders that a record or another run's journal names are theirs.
        auto named_elsewhere = [&](const std::string& folder) {
            for (const auto& [id, record] : state.installedPlugins)
                if (record.backup && record.backup->backupRoot == folder) return true;
            for (const auto& other : journals) {
                if (other == path) continue;
                auto t = fs::read_file(other, 64 << 20);
                auto o = t ? read_journal_text(t.value()) : std::nullopt;
                if (o && o->backupRoot && platform::display_path(*o->backupRoot) == folder) return true;
            }
            return false;
        };
        const std::optional<std::string> backup_text =
            c.backupRoot ? std::optional(platform::display_path(*c.backupRoot)) : std::nullopt;
        auto found = state.installedPlugins.find(c.pluginId);
        const bool saved = found != state.installedPlugins.end() && found->second.installedAt == c.installedAt &&
                           (!backup_text || (found->second.backup && found->second.backup->backupRoot == *backup_text));
        if (saved) {
            // Killed after its record was saved: finish what the run would have done next.
            if (c.previousBackupRoot && *c.previousBackupRoot != backup_text && !named_elsewhere(*c.previousBackupRoot))
                remove_backup_folder(app, c.pluginId, *c.previousBackupRoot);
            remove_workspace(c.workspace);
            (void)fs::remove_file(path);
            log::info(kLogTarget, "interrupted install had finished: plugin=" + c.pluginId +
                                      " (its record was saved; journal removed)");
            continue;
        }
        const bool own_backup = backup_text && !named_elsewhere(*backup_text);
        Outcome out = roll_back(c, own_backup);
        remove_workspace(c.workspace);
        if (!out.problems.empty()) {
            // The journal stays: it is what points to the originals still in the backup folder.
            std::string joined;
            for (std::size_t i = 0; i < out.problems.size(); ++i) joined += (i ? " | " : "") + out.problems[i];
            log::warn(kLogTarget, "interrupted install could not be fully rolled back, will retry: plugin=" +
                                      c.pluginId + " problems=" + joined);
            continue;
        }
        if (own_backup) remove_backup_folder(app, c.pluginId, *c.backupRoot);
        (void)fs::remove_file(path);
        log::warn(kLogTarget, "rolled back interrupted install: plugin=" + c.pluginId +
                                  " restored_files=" + std::to_string(out.restored) +
                                  " removed_files=" + std::to_string(out.removed));
    }
}

void test_kill_point(std::string_view stage) {
    static const std::optional<std::string> wanted = platform::env_var("VELKIN_TEST_KILL_AT");
    if (wanted && *wanted == stage) ::raise(SIGKILL);
}

}  // namespace velkin::installs
