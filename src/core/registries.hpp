#pragma once
// Shared registries: the cancel flags of running installs and the app
// update slots. Each lock is held only for one lookup, insert or copy.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/update_records.hpp"

namespace velkin {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The add-on runs of this process: each install's cancel flag, each
// uninstall's hold on its id, and the quiet hold that reset and clear-cache
// take while no run is going.
class RunRegistry {
public:
    // A new flag for this plugin; replaces the flag of an earlier run of the same id.
    // Both register calls wait while a quiet hold is taken.
    CancelFlag register_install(const std::string& plugin_id);
    // A new flag only when no install of this id is registered; else nullptr.
    CancelFlag try_register_install(const std::string& plugin_id);
    // Reset and clear-cache work on files an install uses: the hold is taken
    // only while no install runs, and keeps new installs waiting until released.
    bool try_hold_quiet();
    void release_quiet();
    // An uninstall's hold on one id, for its whole run: refused (false)
    // while an install of that id runs; installs of that id that start
    // meanwhile wait until it is released. A second uninstall of the id
    // waits for the first. Cancelling never touches it.
    bool try_hold_uninstall(const std::string& plugin_id);
    void release_uninstall(const std::string& plugin_id);
    // Callers now waiting for a quiet hold to end (tests watch it).
    std::size_t waiting_for_quiet() const;
    // Removes the entry only if it still holds `flag`, so a finishing run
    // never drops the flag of a newer run of the same plugin.
    void unregister(const std::string& plugin_id, const CancelFlag& flag);
    // Sets the flag; false when no install of that id is running.
    bool cancel(const std::string& plugin_id);
    bool empty() const;

private:
    void wait_while_quiet(std::unique_lock<std::mutex>& lk, const std::string* plugin_id = nullptr);

    mutable std::mutex m_;
    std::condition_variable quiet_released_;
    bool quiet_held_ = false;
    std::size_t quiet_waiters_ = 0;
    std::map<std::string, CancelFlag> flags_;
    std::set<std::string> uninstalling_;
};

// Holds an id against installs while an uninstall runs.
class UninstallHold {
public:
    UninstallHold(RunRegistry& registry, std::string plugin_id)
        : registry_(registry), id_(std::move(plugin_id)), held_(registry.try_hold_uninstall(id_)) {}
    ~UninstallHold() {
        if (held_) registry_.release_uninstall(id_);
    }
    UninstallHold(const UninstallHold&) = delete;
    UninstallHold& operator=(const UninstallHold&) = delete;
    bool held() const { return held_; }

private:
    RunRegistry& registry_;
    std::string id_;
    bool held_;
};

// An update offered by the update service and not yet installed.
struct PendingUpdate {
    std::string version{};
    std::string download_url{};
    std::string signature{};
    std::optional<std::uint64_t> size{};
    std::string target{};  // the build target the update was found for
};

// The registry's three parts as one read saw them.
struct StagedAppUpdate {
    std::optional<PendingUpdate> pending;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<model::AppUpdateSnapshot> snapshot;
};

class AppUpdateRegistry {
public:
    // All three parts under one lock, so a download staged or cleared
    // meanwhile is seen whole or not at all.
    StagedAppUpdate staged() const;
    void set_snapshot(std::optional<model::AppUpdateSnapshot> s);
    std::optional<model::AppUpdateSnapshot> snapshot() const;

    // Empties the pending update and its downloaded bytes together, so no
    // reader sees one without the other. The snapshot is kept.
    void clear_download();
    // Puts a downloaded update, its bytes and its snapshot in place together.
    void stage_download(PendingUpdate update, std::vector<std::uint8_t> bytes, model::AppUpdateSnapshot snapshot);

private:
    mutable std::mutex m_;
    std::optional<PendingUpdate> pending_;
    std::optional<std::vector<std::uint8_t>> bytes_;
    std::optional<model::AppUpdateSnapshot> snapshot_;
};

}  // namespace velkin
