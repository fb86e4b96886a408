#include "state/store.hpp"

#include <string>

#include "core/diag.hpp"
#include "model/json.hpp"
#include "model/text.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSaveFailedPrefix = "Could not save Velkin's state: ";

// Folder name of the older builds' state files.
constexpr const char* kLegacyFolder = "tarnwick";

std::recursive_mutex g_state_mutex;
// Guarded by g_state_mutex: how deep the holding thread is, and the file lock
// its outermost level took (a second flock in one process would wait on itself).
int g_depth = 0;
std::optional<platform::fs::FileLock> g_file_lock;

// The first text in `v` (a key or a string) that is not valid UTF-8.
std::optional<std::string> first_text_not_utf8(const json::Value& v) {
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        return json::valid_utf8(text) ? std::nullopt : std::optional(text);
    }
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!json::valid_utf8(it.key())) return it.key();
            if (auto found = first_text_not_utf8(it.value())) return found;
        }
    }
    if (v.is_array())
        for (const auto& element : v)
            if (auto found = first_text_not_utf8(element)) return found;
    return std::nullopt;
}

// "state.json" -> "state.invalid.json", replacing an older one; a failed
// move leaves the file where it is and is not reported.
void set_aside(const fs::path& path, const std::string& reason) {
    diag_line("Ignoring unreadable desktop state at " + platform::shown_path(path) + ": " + reason);
    fs::path aside = path;
    aside.replace_extension("invalid.json");
    (void)platform::fs::move_file(path, aside);
}

}  // namespace

// Held until the calling thread's outermost StateLock ends. A first start
// writes nothing, so the lock file is made only once the folder exists.
static void take_file_lock(const fs::path& state_file) {
    if (g_file_lock || platform::fs::resolved_type(state_file.parent_path()) != platform::fs::EntryType::Directory)
        return;
    fs::path lock_file = state_file;
    lock_file += ".lock";
    auto taken = platform::fs::FileLock::acquire(lock_file);
    if (taken) g_file_lock.emplace(std::move(taken).value());
    else diag_line("Could not lock " + platform::shown_path(lock_file) + ": " + format_app_error(taken.error()));
}

StateLock::StateLock(const AppContext& app, Purpose purpose) : in_process_(g_state_mutex) {
    bool outermost = g_depth++ == 0;
    if (g_file_lock || (!outermost && purpose == Purpose::Read)) return;
    // An unresolvable folder fails the load or save itself with its own error.
    auto path = state_file_path(app);
    if (!path) return;
    // A folder that cannot be made fails the save, which reports it.
    if (purpose == Purpose::Change) (void)platform::fs::create_directories(path.value().parent_path());
    take_file_lock(path.value());
}

StateLock::~StateLock() {
    if (--g_depth == 0) g_file_lock.reset();
}

Result<fs::path> state_file_path(const AppContext& app) {
    auto dir = platform::app_data_dir(app.info.identifier);
    if (!dir) return AppError::path_resolution(dir.error().detail());
    return dir.value() / "state.json";
}

Result<std::optional<model::PersistedState>> read_state_file(const fs::path& path) {
    if (platform::fs::resolved_type(path) == platform::fs::EntryType::Missing)
        return std::optional<model::PersistedState>{};

    auto read = platform::fs::read_file(path, UINT64_MAX, /*follow_link=*/true);
    if (!read) return read.error();
    std::string text = std::move(read).value();

    // Text that is not UTF-8 can never be read; setting it aside (rather than
    // failing every load) lets the program start again.
    if (!json::valid_utf8(text)) {
        set_aside(path, "stream did not contain valid UTF-8");
        return std::optional<model::PersistedState>{};
    }
    auto parsed = model::read_text<model::PersistedState>(text, /*check_utf8=*/false);
    if (!parsed) {
        set_aside(path, parsed.error().detail());
        return std::optional<model::PersistedState>{};
    }
    return std::optional<model::PersistedState>(std::move(parsed).value());
}

std::vector<fs::path> legacy_state_candidates() {
    std::vector<fs::path> out;
    if (auto home = platform::home_dir()) {
        out.push_back(home.value() / "Library" / "Application Support" / kLegacyFolder / "velkin.json");
        out.push_back(home.value() / ".config" / kLegacyFolder / "velkin.json");
    }
    if (auto appdata = platform::env_text("APPDATA")) {
        out.push_back(fs::path(*appdata) / kLegacyFolder / "config.json");
        out.push_back(fs::path(*appdata) / kLegacyFolder / "velkin.json");
    }
    return out;
}

Result<model::PersistedState> load_persisted_state(const AppContext& app) {
    auto lock = lock_persisted_state(app);
    auto path = state_file_path(app);
    if (!path) return path.error();

    auto current = read_state_file(path.value());
    if (!current) return current.error();
    if (current.value()) return std::move(*current.value());

    for (const fs::path& legacy : legacy_state_candidates()) {
        auto found = read_state_file(legacy);
        if (!found) return found.error();
        if (!found.value()) continue;
        // The migration writes: hold the file lock from here on, and keep a
        // state file that another process saved meanwhile rather than
        // writing the old record over it.
        auto change_lock = lock_persisted_state_for_change(app);
        auto saved_meanwhile = read_state_file(path.value());
        if (!saved_meanwhile) return saved_meanwhile.error();
        if (saved_meanwhile.value()) return std::move(*saved_meanwhile.value());
        model::PersistedState state = std::move(*found.value());
        auto saved = save_persisted_state(app, state);
        if (saved) {
            diag_line("Migrated legacy desktop state from " + platform::shown_path(legacy) + ".");
        } else {
            diag_line("Loaded legacy desktop state from " + platform::shown_path(legacy) +
                       " but could not persist it to the new location: " + format_app_error(saved.error()));
        }
        return state;
    }
    return model::PersistedState{};
}

Result<void> save_persisted_state(const AppContext& app, const model::PersistedState& state) {
    auto lock = lock_persisted_state(app);
    auto path = state_file_path(app);
    if (!path) return path.error();

    auto made = platform::fs::create_directories(path.value().parent_path());
    if (!made)
        return AppError::message(std::string(kSaveFailedPrefix) +
                                 platform::folder_not_made_error(path.value().parent_path(), made.error()).detail());
    take_file_lock(path.value());
    std::string text = model::to_pretty(state);
    // A file that is not UTF-8 is set aside whole on the next load, every
    // record with it; and a value made UTF-8 by changing a byte names
    // another path. Writers refuse such a path first; this is the last word.
    if (!json::valid_utf8(text)) {
        const std::optional<std::string> value = first_text_not_utf8(model::to_tree(state));
        return AppError::message(std::string(kSaveFailedPrefix) + "the value \"" +
                                 text::escape_controls(value.value_or(std::string())) +
                                 "\" is not valid UTF-8, so the state file could not hold it exactly. Nothing was "
                                 "saved.");
    }
    auto written = platform::fs::write_file_atomically(path.value(), text);
    if (!written)
        return AppError::message(std::string(kSaveFailedPrefix) +
                                 platform::file_not_written_error(path.value(), written.error()).detail());
    return {};
}

void cap_install_history(model::PersistedState& state) {
    auto& history = state.installHistory;
    if (history.size() > kInstallHistoryLimit)
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - kInstallHistoryLimit));
}

void append_install_history(model::PersistedState& state, model::InstallHistoryEntry entry) {
    state.installHistory.push_back(std::move(entry));
    cap_install_history(state);
}

}  // namespace velkin::state
