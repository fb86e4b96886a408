/*
 * Reads and writes the persisted desktop state, stored as state.json in the app data folder. Each
 * load and save holds one process-wide recursive mutex. The mutex is recursive because a load that
 * finds only a legacy file saves it while still holding the lock. A file that is not UTF-8 or not
 * valid JSON is renamed aside and treated as absent, so one corrupt file does not fail every later
 * load.
 */
#include "commands/state.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/json.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::commands {

namespace fs = std::filesystem;

namespace {

// Folder name of the older builds' state files.
constexpr const char* kLegacyFolder = "tarnwick";

std::recursive_mutex g_state_mutex;

// The newline is appended first so each message is written by a single fputs call, and the flush
// makes it appear at once.
void print_line(const std::string& line) {
    std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}


// "state.json" -> "state.invalid.json", replacing an older one; a failed
// move leaves the file where it is and is not reported.
void set_aside(const fs::path& path, const std::string& reason) {
    print_line("Ignoring unreadable desktop state at " + platform::display_path(path) + ": " + reason);
    fs::path aside = path;
    // replace_extension swaps only the last extension, so a legacy velkin.json becomes
    // velkin.invalid.json.
    aside.replace_extension("invalid.json");
    (void)::rename(path.c_str(), aside.c_str());
}

}  // namespace

std::unique_lock<std::recursive_mutex> lock_persisted_state() { return std::unique_lock(g_state_mutex); }

Result<fs::path> state_file_path(const AppContext& app) {
    auto dir = platform::app_data_dir(app.info.identifier);
    if (!dir) return AppError::path_resolution(dir.error().detail());
    return dir.value() / "state.json";
}

Result<std::optional<model::PersistedState>> read_state_file(const fs::path& path) {
    if (platform::fs::resolved_type(path) == platform::fs::EntryType::Missing)
        return std::optional<model::PersistedState>{};

    // No size limit is set, and a link at the path is followed to its target.
    auto read = platform::fs::read_file(path, UINT64_MAX, /*follow_link=*/true);
    // A read failure is returned as an error and the file stays put; only text that is not UTF-8
    // or JSON that does not parse moves the file aside.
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
    // Candidates are tried in this order and the first readable one wins. With neither a home
    // folder nor APPDATA, the list is empty.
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
    auto lock = lock_persisted_state();
    auto path = state_file_path(app);
    if (!path) return path.error();

    auto current = read_state_file(path.value());
    if (!current) return current.error();
    if (current.value()) return std::move(*current.value());

    for (const fs::path& legacy : legacy_state_candidates()) {
        auto found = read_state_file(legacy);
        // An error while reading a legacy file fails the whole load instead of moving on to the
        // next candidate.
        if (!found) return found.error();
        if (!found.value()) continue;
        model::PersistedState state = std::move(*found.value());
        // The legacy file is left in place, so if this save fails, the next load reads and
        // migrates it again.
        auto saved = save_persisted_state(app, state);
        if (saved) {
            print_line("Migrated legacy desktop state from " + platform::display_path(legacy) + ".");
        } else {
            print_line("Loaded legacy desktop state from " + platform::display_path(legacy) +
                       " but could not persist it to the new location: " + saved.error().display());
        }
        return state;
    }
    // Neither the current file nor any legacy candidate exists, so loading starts from a
    // default-constructed state.
    return model::PersistedState{};
}

Result<void> save_persisted_state(const AppContext& app, const model::PersistedState& state) {
    auto lock = lock_persisted_state();
    auto path = state_file_path(app);
    if (!path) return path.error();

    // The app data folder may not exist yet on first run, so it is created before the atomic
    // write.
    auto made = platform::fs::create_directories(path.value().parent_path());
    if (!made) return made;
    return platform::fs::write_file_atomically(path.value(), model::to_pretty(state));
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

}  // namespace velkin::commands
