#include "installs/apply/run_locks.hpp"

#include <sodium.h>

#include <cstdio>

#include "core/log.hpp"
#include "installs/apply/journal.hpp"
#include "installs/progress.hpp"
#include "platform/folders.hpp"

namespace velkin::installs {

namespace fs = platform::fs;
using Mode = fs::SlotLock::Mode;

namespace {

constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kResetLockName = "reset.lock";
// The slots of an add-on's lock file: every run passes the gate, which an
// uninstall keeps for its whole run; an install keeps the run slot.
constexpr unsigned kGate = 0, kRun = 1;

std::optional<stdfs::path> journals_dir(const AppContext& app) {
    auto data = platform::app_data_dir(app.info.identifier);
    if (!data) return std::nullopt;
    return data.value() / std::string(kInstallJournalsFolder);
}

void warn_lock_not_taken(const stdfs::path& path, const AppError& error) {
    log::warn(kLogTarget, "could not take the run lock \"" + platform::shown_path(path) + "\": " + error.detail());
}

// The lock file `name` in the journal folder, taken as asked; nullopt (with
// a log line) when the folder cannot be used.
std::optional<fs::SlotLock> take_in_journals(const AppContext& app, std::string_view name, Mode mode) {
    auto dir = journals_dir(app);
    if (!dir) return std::nullopt;
    const stdfs::path path = *dir / std::string(name);
    auto made = fs::create_directories(*dir);
    auto lock = made ? fs::SlotLock::take(path, kGate, mode)
                     : Result<fs::SlotLock>(platform::folder_not_made_error(*dir, made.error()));
    if (lock) return std::move(lock).value();
    warn_lock_not_taken(path, lock.error());
    return std::nullopt;
}

std::vector<stdfs::path> journal_files(const stdfs::path& dir) {
    std::vector<stdfs::path> out;
    if (fs::entry_type(dir) != fs::EntryType::Directory) return out;
    auto names = fs::list_directory(dir);
    if (!names) return out;
    for (const auto& name : names.value())
        if (name.ends_with(".journal")) out.push_back(dir / name);
    return out;
}

}  // namespace

model::InstallPluginResponse install_in_progress_result(const std::string& name) {
    return failed_result(std::string(kInstallInProgressCode),
                         name + " is already being installed. Wait for it to finish or cancel it first.");
}

std::string plugin_lock_name(std::string_view plugin_id) {
    std::string id;
    for (unsigned char c : plugin_id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '-' || c == '_' || c == '.') {
            id += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            id += hex;
        }
    }
    constexpr std::size_t kKeep = 160;  // well below a file name's 255 bytes
    if (id.size() > kKeep) {
        unsigned char digest[16];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(plugin_id.data()),
                           plugin_id.size(), nullptr, 0);
        id.resize(kKeep);
        id += '~';
        for (unsigned char b : digest) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            id += hex;
        }
    }
    return "plugin-" + id + std::string(kLockSuffix);
}

PluginRunLock PluginRunLock::take(const AppContext& app, const std::string& plugin_id, bool install) {
    // The gate waits for an uninstall (or another run passing through).
    auto lock = take_in_journals(app, plugin_lock_name(plugin_id), Mode::Exclusive);
    if (!lock) return PluginRunLock(std::nullopt, false);
    auto free = lock->try_take(kRun, Mode::Exclusive);
    if (free && !free.value()) return PluginRunLock(std::nullopt, true);
    // An install lets the next comer through the gate to be refused, and
    // keeps the run slot; an uninstall keeps the gate.
    lock->release(install ? kGate : kRun);
    return PluginRunLock(std::move(lock), false);
}

PluginRunLock PluginRunLock::for_install(const AppContext& app, const std::string& plugin_id) {
    return take(app, plugin_id, true);
}

PluginRunLock PluginRunLock::for_uninstall(const AppContext& app, const std::string& plugin_id) {
    return take(app, plugin_id, false);
}

RecoveryHold hold_for_recovery(const AppContext& app, const std::string& plugin_id) {
    auto dir = journals_dir(app);
    if (!dir) return {};
    const std::string name = plugin_lock_name(plugin_id);
    const stdfs::path path = *dir / name;
    auto gate = fs::SlotLock::take_now(path, kGate, Mode::Exclusive);
    if (!gate) {
        warn_lock_not_taken(path, gate.error());
        return {};
    }
    if (!gate.value()) return {true, std::nullopt};
    auto run_free = gate.value()->try_take(kRun, Mode::Exclusive);
    if (run_free && !run_free.value()) return {true, std::nullopt};
    if (run_free) gate.value()->release(kRun);
    return {false, std::move(gate).value()};
}

std::optional<fs::SlotLock> hold_runs_off_for_reset(const AppContext& app) {
    return take_in_journals(app, kResetLockName, Mode::Exclusive);
}

std::optional<fs::SlotLock> wait_for_reset(const AppContext& app) {
    return take_in_journals(app, kResetLockName, Mode::Shared);
}

bool a_journaled_run_is_live(const AppContext& app) {
    auto dir = journals_dir(app);
    if (!dir) return false;
    for (const auto& path : journal_files(*dir)) {
        auto lock = fs::FileLock::try_existing(path);
        // Not lockable and still there: held, or just replaced by its run's
        // rewrite. A journal that cannot be opened at all (a link) is no run's.
        if (lock && !*lock && fs::exists(path)) return true;
    }
    return false;
}

std::vector<stdfs::path> backup_folders_of_journals(const AppContext& app) {
    std::vector<stdfs::path> out;
    auto dir = journals_dir(app);
    if (!dir) return out;
    for (const auto& path : journal_files(*dir)) {
        auto text = fs::read_file(path, 64 << 20);
        auto content = text ? read_journal_text(text.value()) : std::nullopt;
        if (content && content->backupRoot) out.push_back(fs::normal_path(*content->backupRoot));
    }
    return out;
}

void remove_unused_lock_files(const stdfs::path& dir, const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (name.ends_with(kLockSuffix)) fs::SlotLock::remove_if_unused(dir / name);
}

}  // namespace velkin::installs
