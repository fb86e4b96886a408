/*
 * RunRegistry keeps every install's cancel flag, keyed by plugin id, along with the quiet hold and
 * the ids held by uninstalls, all under one mutex. One condition variable serves both holds:
 * release_quiet and release_uninstall each notify all waiters, and every waiter re-checks its own
 * predicate. AppUpdateRegistry guards its three optional slots with a separate mutex and hands out
 * copies.
 */
#include "core/registries.hpp"

namespace velkin {

void RunRegistry::wait_while_quiet(std::unique_lock<std::mutex>& lk, const std::string* plugin_id) {
    // An install also waits for an uninstall of its own id.
    auto free = [&] { return !quiet_held_ && !(plugin_id && uninstalling_.count(*plugin_id)); };
    // The fast path returns without counting, so quiet_waiters_ counts only callers that actually
    // block.
    if (free()) return;
    ++quiet_waiters_;
    // The predicate form releases m_ while blocked and re-checks after each wake. A notify meant
    // for another id, or a spurious wake, just leads to waiting again.
    quiet_released_.wait(lk, free);
    --quiet_waiters_;
}

std::size_t RunRegistry::waiting_for_quiet() const {
    std::lock_guard lk(m_);
    return quiet_waiters_;
}

CancelFlag RunRegistry::register_install(const std::string& plugin_id) {
    // Allocated before the lock is taken, so the locked section holds only the wait and one map
    // write.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::unique_lock lk(m_);
    wait_while_quiet(lk, &plugin_id);
    flags_[plugin_id] = flag;
    return flag;
}

CancelFlag RunRegistry::try_register_install(const std::string& plugin_id) {
    std::unique_lock lk(m_);
    wait_while_quiet(lk, &plugin_id);
    auto [it, inserted] = flags_.try_emplace(plugin_id);
    // An existing entry is left as it was. With "a" registered, a second call for "a" gets nullptr
    // and the first run's flag stays in place.
    if (!inserted) return nullptr;
    it->second = std::make_shared<std::atomic<bool>>(false);
    return it->second;
}

void RunRegistry::unregister(const std::string& plugin_id, const CancelFlag& flag) {
    std::lock_guard lk(m_);
    auto it = flags_.find(plugin_id);
    if (it != flags_.end() && it->second == flag) flags_.erase(it);
}

bool RunRegistry::cancel(const std::string& plugin_id) {
    std::lock_guard lk(m_);
    auto it = flags_.find(plugin_id);
    if (it == flags_.end()) return false;
    it->second->store(true);
    return true;
}

bool RunRegistry::try_hold_quiet() {
    std::unique_lock lk(m_);
    // No plugin id is passed, so only another quiet hold is waited out; uninstall holds do not
    // block it.
    wait_while_quiet(lk);
    if (!flags_.empty()) return false;
    quiet_held_ = true;
    return true;
}

void RunRegistry::release_quiet() {
    {
        std::lock_guard lk(m_);
        quiet_held_ = false;
    }
    // Notified after unlocking, so woken callers need not block again on m_.
    quiet_released_.notify_all();
}

bool RunRegistry::try_hold_uninstall(const std::string& plugin_id) {
    std::unique_lock lk(m_);
    quiet_released_.wait(lk, [&] { return !uninstalling_.count(plugin_id); });
    if (flags_.count(plugin_id)) return false;
    uninstalling_.insert(plugin_id);
    return true;
}

void RunRegistry::release_uninstall(const std::string& plugin_id) {
    {
        std::lock_guard lk(m_);
        uninstalling_.erase(plugin_id);
    }
    quiet_released_.notify_all();
}

bool RunRegistry::empty() const {
    std::lock_guard lk(m_);
    return flags_.empty();
}

StagedAppUpdate AppUpdateRegistry::staged() const {
    std::lock_guard lk(m_);
    return {pending_, bytes_, snapshot_};
}
void AppUpdateRegistry::set_snapshot(std::optional<model::AppUpdateSnapshot> s) {
    std::lock_guard lk(m_);
    snapshot_ = std::move(s);
}
std::optional<model::AppUpdateSnapshot> AppUpdateRegistry::snapshot() const {
    std::lock_guard lk(m_);
    return snapshot_;
}

void AppUpdateRegistry::clear_download() {
    std::optional<PendingUpdate> old_pending;
    std::optional<std::vector<std::uint8_t>> old_bytes;
    {
        std::lock_guard lk(m_);
        old_pending.swap(pending_);
        old_bytes.swap(bytes_);
    }
    // The old package is freed outside the locks.
}

void AppUpdateRegistry::stage_download(PendingUpdate update, std::vector<std::uint8_t> bytes,
                                       model::AppUpdateSnapshot snapshot) {
    std::lock_guard lk(m_);
    pending_ = std::move(update);
    bytes_ = std::move(bytes);
    snapshot_ = std::move(snapshot);
}

}  // namespace velkin
