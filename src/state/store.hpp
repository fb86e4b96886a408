#pragma once
// The state store: the one persistent record (settings, tracked installs,
// install history) in "state.json" in the application data folder.
//
// Nothing is cached between operations: each load reads and parses the file
// anew, each save rewrites it whole. A save goes through a synced temporary
// file renamed over "state.json", so a crash leaves the old file or the new
// one, never a truncated mix.
//
// Writers: every operation that changes the state uses
// update_persisted_state(), which holds one process-wide lock from the load
// to the save, so two commands (the event-loop thread and an install worker,
// say) never undo each other's changes. Do only local work inside the change
// callback (file checks are fine); never network or other long waits, since
// every other state reader and writer waits on that lock meanwhile. Do the
// slow work first, then call update_persisted_state with its result.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "model/error.hpp"
#include "model/state_records.hpp"

namespace velkin::state {

// The newest entries the install history keeps.
inline constexpr std::size_t kInstallHistoryLimit = 200;

// <application data folder>/state.json; the path-resolution error when the
// folder cannot be resolved.
Result<std::filesystem::path> state_file_path(const AppContext& app);

// Reads one state file: a state; nullopt when there is no file, or when it
// could not be used (not UTF-8, not a PersistedState) and was set aside as
// "<name>.invalid.json" with a line on standard error; or an I/O error.
Result<std::optional<model::PersistedState>> read_state_file(const std::filesystem::path& path);

// The older state files a first load migrates from, in the order tried.
std::vector<std::filesystem::path> legacy_state_candidates();

// "state.json", else the first legacy file that reads (saved at once as
// "state.json"), else the defaults (not written).
Result<model::PersistedState> load_persisted_state(const AppContext& app);

// Writes the whole record (pretty JSON) to "state.json", creating the folder.
// Writers of a change use update_persisted_state instead; a plain save is
// for replacing the whole record while holding lock_persisted_state().
Result<void> save_persisted_state(const AppContext& app, const model::PersistedState& state);

// Appends at the end and drops the oldest entries beyond the limit.
void append_install_history(model::PersistedState& state, model::InstallHistoryEntry entry);
// The same cap for code that appended in place.
void cap_install_history(model::PersistedState& state);

// The state lock: a process-wide recursive lock, and while its outermost
// holder keeps it, an advisory lock on "state.json.lock" beside the state
// file, so the window, velkin-invoke and the test bridge (separate
// processes) never undo each other's changes either. Load and save take it
// too, so they may be called inside an update.
//
// A start that only reads writes nothing, so a plain lock takes the file
// lock only when the data folder already exists. A lock for a change makes
// the folder first: on a brand-new home two processes making their first
// save then still take turns from the load on.
class StateLock {
public:
    enum class Purpose { Read, Change };
    explicit StateLock(const AppContext& app, Purpose purpose = Purpose::Read);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> in_process_;
};
inline StateLock lock_persisted_state(const AppContext& app) { return StateLock(app); }
// For a load that is followed by a save of the changed record.
inline StateLock lock_persisted_state_for_change(const AppContext& app) {
    return StateLock(app, StateLock::Purpose::Change);
}

namespace detail {
template <class R>
struct UpdateReturn {
    using type = R;
};
template <>
struct UpdateReturn<void> {
    using type = Result<void>;
};
template <class R>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

// Load, change, save under the state lock. `change` takes the loaded
// PersistedState& and returns void, Result<void> or Result<T>; an error from
// it leaves the file untouched. The result is the load error, the change's
// error or value, or the save error. Do not nest updates: the outer save
// would write back the record it loaded, over the inner one's change.
template <class F>
auto update_persisted_state(const AppContext& app, F&& change) ->
    typename detail::UpdateReturn<std::invoke_result_t<F&, model::PersistedState&>>::type {
    using Ret = std::invoke_result_t<F&, model::PersistedState&>;
    static_assert(std::is_void_v<Ret> || detail::is_result<Ret>::value,
                  "the change returns void, Result<void> or Result<T>");
    auto lock = lock_persisted_state_for_change(app);
    auto loaded = load_persisted_state(app);
    if (!loaded) return loaded.error();
    model::PersistedState& state = loaded.value();
    if constexpr (std::is_void_v<Ret>) {
        change(state);
        return save_persisted_state(app, state);
    } else {
        Ret r = change(state);
        if (!r) return r;
        auto saved = save_persisted_state(app, state);
        if (!saved) return saved.error();
        return r;
    }
}

}  // namespace velkin::state
