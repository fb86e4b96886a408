/*
 * Builds the start-up reply. It loads the built-in catalogue first. Under the state lock it then
 * loads the persisted state, detects OBS, re-checks each tracked install against the disk with
 * refresh_install_status, and saves only if some record changed. Outside the lock it copies the
 * tracked records, folds in records from the external scan, sorts them by plugin id and packs them
 * into the payload with the settings, detection, catalogue, history and app version. File checks
 * go through candidate_file_paths, which maps a recorded Windows-style file text to at most two
 * places on disk.
 */
#include "commands/bootstrap.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sys/stat.h>

#include "catalog/catalog.hpp"
#include "commands/external_scan.hpp"
#include "commands/obs_detection.hpp"
#include "commands/state.hpp"
#include "core/dispatcher.hpp"
#include "model/semver.hpp"
#include "model/time.hpp"

namespace velkin::commands {

namespace fs = std::filesystem;
using model::InstalledPluginRecord;
using model::InstalledPluginStatus;
using model::VerificationStatus;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
// ASCII only: every other byte, UTF-8 ones included, passes through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Recorded file texts follow Windows path rules: "/" and "\" both separate,
// a leading separator is a root and "X:" a drive.
struct FileText {
    bool drive = false;   // "X:" prefix
    bool rooted = false;  // separator right after the prefix (or at the start)
    std::vector<std::string_view> parts;  // without empty parts and inner "."

    // The drive and the root count as one component each, so "C:\x" gives 3 and a bare "x" gives
    // 1; has_file_with_extension uses 1 to spot a bare name.
    std::size_t components() const { return parts.size() + (rooted ? 1 : 0) + (drive ? 1 : 0); }
};

// The loop runs until i passes the end, so the last piece is taken too. Empty pieces from doubled
// or trailing separators are dropped. Example: "./a//b/" gives the parts ".", "a" and "b", with
// rooted false.
FileText split_file_text(std::string_view text) {
    FileText f;
    // Only a letter and a colon are needed, so "C:x" is a drive without a root.
    f.drive = text.size() >= 2 && text[1] == ':' &&
              ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (f.drive) text.remove_prefix(2);
    f.rooted = !text.empty() && is_separator(text.front());
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = i;
        while (j < text.size() && !is_separator(text[j])) ++j;
        std::string_view part = text.substr(i, j - i);
        // A "." counts only at the very start, as in "./x".
        if (!part.empty() && !(part == "." && i != 0)) f.parts.push_back(part);
        i = j + 1;
    }
    return f;
}

// The newline is appended first so the line goes out in one fputs, then stderr is flushed at once.
void print_line(std::string line) {
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// stat follows links, so a link to a missing target counts as absent, and so does any other stat
// failure.
bool path_exists(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// First missing file ends the check.
bool all_files_present(const InstalledPluginRecord& record) {
    for (const auto& file : record.installedFiles)
        if (!recorded_file_present(record, file)) return false;
    return true;
}

// Also moves mark to now, so consecutive calls time consecutive phases.
double ms_since(std::chrono::steady_clock::time_point& mark) {
    auto now = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

}  // namespace

// The path is rebuilt from the kept parts, so "\" becomes a native separator. Example: "bin\x.dll"
// with location "/opt/p" gives "/opt/p/bin/x.dll".
std::vector<fs::path> candidate_file_paths(const InstalledPluginRecord& record, std::string_view file) {
    FileText text = split_file_text(file);
    // With no candidates, recorded_file_present reports the file missing.
    if (text.rooted || text.drive) return {};
    for (auto part : text.parts)
        if (part == "..") return {};
    fs::path relative;
    for (auto part : text.parts) relative /= fs::path(std::string(part));

    std::vector<fs::path> out;
    fs::path location(record.installLocation);
    out.push_back(location / relative);
    // Example: a Script record at "/obs/scripts/tool/" with file "tool.lua" gives
    // "/obs/scripts/tool/tool.lua" first, then "/obs/scripts/tool.lua".
    if (record.sourceType == model::InstalledPluginSourceType::Script) {
        // "/a/b/" names the folder b: its parent is "/a".
        std::string trimmed = record.installLocation;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        fs::path parent = fs::path(trimmed).parent_path();
        // This skips locations whose parent is empty (a bare name) or is itself ("/").
        if (!parent.empty() && parent != fs::path(trimmed)) {
            fs::path second = parent / relative;
            // When the two candidates are the same path, the second is not added.
            if (second != out.front()) out.push_back(std::move(second));
        }
    }
    return out;
}

bool recorded_file_present(const InstalledPluginRecord& record, std::string_view file) {
    // True as soon as one candidate exists.
    for (const auto& candidate : candidate_file_paths(record, file))
        if (path_exists(candidate)) return true;
    return false;
}

bool has_file_with_extension(const std::vector<std::string>& files, std::initializer_list<std::string_view> extensions,
                             bool bare_names_only) {
    for (const auto& file : files) {
        FileText text = split_file_text(file);
        // A bare name has one component: no drive, no root and no folder, so "themes/Dark.qss" is
        // skipped here.
        if (bare_names_only && text.components() != 1) continue;
        if (text.parts.empty()) continue;
        std::string_view name = text.parts.back();
        if (name == ".." || name == ".") continue;
        auto dot = name.rfind('.');
        // A name whose only dot leads, like ".qss", has no extension. "a." gives an empty
        // extension.
        if (dot == std::string_view::npos || dot == 0) continue;
        std::string ext(name.substr(dot + 1));
        for (char& c : ext) c = ascii_lower(c);
        for (auto wanted : extensions)
            if (ext == wanted) return true;
    }
    return false;
}

bool obs_uses_new_themes(const std::optional<std::string>& obs_version) {
    if (!obs_version) return false;
    std::string_view v(*obs_version);
    while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!v.empty() && space(v.front())) v.remove_prefix(1);
    while (!v.empty() && space(v.back())) v.remove_suffix(1);
    auto parsed = model::SemVer::parse(v);
    static const model::SemVer threshold{30, 2, 0, {}, {}};
    // A text that does not parse gives false. Example: "v30.2.0\n" trims to "30.2.0" and gives
    // true.
    return parsed && model::semver_at_least(*parsed, threshold);
}

bool is_theme_entry(const model::PluginCatalogEntry& entry) {
    if (entry.resourceType && *entry.resourceType == "theme") return true;
    // The length check skips the lower-cased copy for any category not six characters long.
    if (entry.category.size() == 6) {
        std::string c = entry.category;
        for (char& ch : c) ch = ascii_lower(ch);
        if (c == "themes") return true;
    }
    return entry.resourceInstallType == model::ResourceInstallType::ThemeBundle;
}

bool has_only_legacy_theme(const InstalledPluginRecord& record) {
    // The .qss must be a bare name, while an .obt or .ovt file at any depth rules the record out.
    return has_file_with_extension(record.installedFiles, {"qss"}, true) &&
           !has_file_with_extension(record.installedFiles, {"obt", "ovt"}, false);
}

// Records that are neither theme-flagged nor ManualStep take the plain presence check. Example: an
// Installed record with a file gone becomes MissingFiles, and its verification becomes
// MissingFiles too.
bool refresh_install_status(InstalledPluginRecord& r, bool theme_flag, const std::string& now) {
    const InstalledPluginStatus current = r.status;
    if (!theme_flag && current != InstalledPluginStatus::ManualStep) {
        bool present = all_files_present(r);
        auto status = present ? InstalledPluginStatus::Installed : InstalledPluginStatus::MissingFiles;
        auto verification = present ? VerificationStatus::Verified : VerificationStatus::MissingFiles;
        // An unchanged record that already has a stamp is left as it is, so it does not make
        // bootstrap save on every start.
        if (r.status == status && r.verificationStatus == verification && r.lastVerifiedAt) return false;
        r.status = status;
        r.verificationStatus = verification;
        r.lastVerifiedAt = now;
        return true;
    }

    // Theme-flagged records and ManualStep records come here.
    bool changed = false;
    // An empty file list never counts as missing.
    bool missing = !r.installedFiles.empty() && !all_files_present(r);
    VerificationStatus target;
    // Rules for the target: no files gives Unverified, a missing file gives MissingFiles,
    // otherwise a theme gives Unverified and a ManualStep non-theme record gives Verified.
    if (r.installedFiles.empty()) target = VerificationStatus::Unverified;
    else if (missing) target = VerificationStatus::MissingFiles;
    else target = theme_flag ? VerificationStatus::Unverified : VerificationStatus::Verified;

    // A legacy theme that already waits on its guided step keeps it when a
    // file is gone: moving it back to missing-files would only have the next
    // run make it a guided step again, flipping (and saving) on every start.
    const bool guided_theme = theme_flag && current == InstalledPluginStatus::ManualStep;
    if (missing && current != InstalledPluginStatus::MissingFiles && !guided_theme) {
        // The theme step waits for the next run.
        r.status = InstalledPluginStatus::MissingFiles;
        changed = true;
    } else if (theme_flag && r.status != InstalledPluginStatus::ManualStep) {
        // Example: a theme record that is Installed with all files present becomes ManualStep and
        // Guided, with Unverified verification. On the next run nothing in its status changes.
        r.status = InstalledPluginStatus::ManualStep;
        r.installKind = model::InstallKind::Guided;
        changed = true;
    }
    if (r.verificationStatus != target) {
        r.verificationStatus = target;
        changed = true;
    }
    // On this path the stamp is set only when absent, so an existing stamp is kept.
    if (!r.lastVerifiedAt) {
        r.lastVerifiedAt = now;
        changed = true;
    }
    return changed;
}

// Scanned records are matched to tracked ones by pluginId. A scanned record with no match is
// appended. A matched one changes the tracked record only when that record is ManualStep (and then
// only for an ExternalInstaller becoming Installed) or MissingFiles. Files and location are taken
// over only when the tracked record lists no files.
void merge_scanned_records(std::vector<InstalledPluginRecord>& list, std::vector<InstalledPluginRecord> scanned) {
    for (auto& n : scanned) {
        auto e = std::find_if(list.begin(), list.end(),
                              [&](const InstalledPluginRecord& r) { return r.pluginId == n.pluginId; });
        if (e == list.end()) {
            list.push_back(std::move(n));
            continue;
        }
        if (e->status == InstalledPluginStatus::ManualStep) {
            if (e->sourceType == model::InstalledPluginSourceType::ExternalInstaller &&
                n.status == InstalledPluginStatus::Installed) {
                e->status = InstalledPluginStatus::Installed;
                e->verificationStatus = n.verificationStatus;
                if (e->installedFiles.empty() && !n.installedFiles.empty()) {
                    e->installedFiles = std::move(n.installedFiles);
                    e->installLocation = std::move(n.installLocation);
                }
            }
        } else if (e->status == InstalledPluginStatus::MissingFiles) {
            e->status = n.status;
            e->verificationStatus = n.verificationStatus;
            if (e->installedFiles.empty() && !n.installedFiles.empty()) {
                e->installedFiles = std::move(n.installedFiles);
                e->installLocation = std::move(n.installLocation);
                // Only the MissingFiles path takes over the downloadPath as well.
                e->downloadPath = std::move(n.downloadPath);
            }
        }
    }
}

// The timings are filled only when the whole call succeeds.
Result<model::BootstrapPayload> bootstrap(AppContext& app, BootstrapTimings* timings) {
    BootstrapTimings t;
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;

    // One parse serves the theme rule and the reply: the catalogue is built
    // in, so a second parse could only give the same entries or the same
    // error. An error disables the theme rule and fails the command after
    // the refresh, as if the two loads were separate.
    auto catalog = catalog::load_plugin_catalog();
    t.catalog = ms_since(mark);
    // Static, so the reference below stays valid. If the catalogue failed, the theme rule finds no
    // entry for any record.
    static const std::vector<model::PluginCatalogEntry> kNoEntries;
    const auto& theme_catalog = catalog ? catalog.value() : kNoEntries;

    model::PersistedState state;
    model::ObsDetectionState detection;
    {
        // Load to save under the state lock, so an install finishing meanwhile
        // is not overwritten by the refreshed copy.
        auto lock = lock_persisted_state();
        auto loaded = load_persisted_state(app);
        // On failure the state stays default-constructed: bootstrap prints the reason and goes on.
        if (loaded) state = std::move(loaded).value();
        else print_line(std::string(kBootstrapFallbackLine) + loaded.error().display());
        t.load_state = ms_since(mark);

        // Detection uses the settings just loaded, even the default ones.
        detection = detect_obs_installation(state.settings);
        t.detect = ms_since(mark);

        std::vector<InstalledPluginRecord> records;
        records.reserve(state.installedPlugins.size());
        // Records are copied out, so the state map stays untouched unless some record changed.
        for (auto& [id, record] : state.installedPlugins) records.push_back(record);
        const bool new_themes = obs_uses_new_themes(detection.obsVersion);
        // One stamp serves every record of this run.
        const std::string now = model::now_rfc3339();
        bool changed = false;
        for (auto& record : records) {
            bool theme_flag = false;
            if (new_themes) {
                const auto* entry = catalog::find_plugin(theme_catalog, record.pluginId);
                theme_flag = entry && is_theme_entry(*entry) && has_only_legacy_theme(record);
            }
            // |= keeps checking every record after the first change.
            changed |= refresh_install_status(record, theme_flag, now);
        }
        if (changed) {
            state.installedPlugins.clear();
            // The map is rebuilt keyed by pluginId from the refreshed copies.
            for (auto& record : records) state.installedPlugins.insert_or_assign(record.pluginId, std::move(record));
            auto saved = save_persisted_state(app, state);
            // A failed save is only printed: the reply still carries the refreshed statuses held
            // in memory.
            if (!saved) print_line(std::string(kRefreshSaveFailedLine) + saved.error().display());
        }
        t.refresh = ms_since(mark);
    }
    // The catalogue error is returned only now, so the refresh and its save still happen.
    if (!catalog) return catalog.error();

    std::vector<InstalledPluginRecord> list;
    list.reserve(state.installedPlugins.size());
    for (const auto& [id, record] : state.installedPlugins) list.push_back(record);
    // Scanned records join only the reply. The state is not saved again.
    merge_scanned_records(list, scan_external_installs(state.settings, catalog.value()));
    std::stable_sort(list.begin(), list.end(), [](const InstalledPluginRecord& a, const InstalledPluginRecord& b) {
        return a.pluginId < b.pluginId;
    });
    t.scan = ms_since(mark);

    model::BootstrapPayload payload;
    payload.settings = std::move(state.settings);
    payload.obsDetection = std::move(detection);
    payload.plugins = std::move(catalog).value();
    payload.installedPlugins = std::move(list);
    payload.installHistory = std::move(state.installHistory);
    payload.currentVersion = app.info.version;
    // Measured from start, so it also counts time between the phase marks.
    t.total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (timings) *timings = t;
    return payload;
}

void register_bootstrap_commands(Dispatcher& d) {
    // The command's arguments are ignored.
    d.set_body("bootstrap", [](AppContext& app, const json::Value&) {
        auto payload = bootstrap(app);
        if (!payload) return Reply::error(payload.error().display());
        return Reply::record(payload.value());
    });
}

}  // namespace velkin::commands
