/*
 * Assembles the start-up payload in timed phases: a catalogue parse, then state load, OBS
 * detection and a status refresh under the state lock, then an external scan, merge and sort after
 * the lock is released. `ms_since` advances a single mark, so each phase's time runs from the end
 * of the one before. Refreshed statuses are saved only when at least one changed. A catalogue
 * error is returned only after the refresh, so the refresh and its save still happen.
 */
#include "installs/records/bootstrap.hpp"

#include <algorithm>
#include <chrono>

#include "catalog/catalog.hpp"
#include "core/diag.hpp"
#include "installs/records/external_scan.hpp"
#include "installs/records/status.hpp"
#include "model/time.hpp"
#include "obs/detection.hpp"
#include "state/store.hpp"

namespace velkin::installs {

using model::InstalledPluginRecord;
using model::InstalledPluginStatus;
using model::VerificationStatus;

namespace {

// Returns the milliseconds since `mark` and moves `mark` to now. Calls at 0, 12 and 30 ms give 12,
// then 18.
double ms_since(std::chrono::steady_clock::time_point& mark) {
    auto now = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

}  // namespace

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
    // The static empty list keeps the reference valid when the catalogue failed. No entry is then
    // found, so every theme flag stays false.
    static const std::vector<model::PluginCatalogEntry> kNoEntries;
    const auto& theme_catalog = catalog ? catalog.value() : kNoEntries;

    model::PersistedState state;
    model::ObsDetectionState detection;
    {
        // Load to save under the state lock, so an install finishing meanwhile
        // is not overwritten by the refreshed copy.
        auto lock = state::lock_persisted_state(app);
        auto loaded = state::load_persisted_state(app);
        // A failed load is logged and the default state is used; the lock is still held.
        if (loaded) state = std::move(loaded).value();
        else diag_line(std::string(kBootstrapFallbackLine) + format_app_error(loaded.error()));
        t.load_state = ms_since(mark);

        detection = obs::detect_obs_installation(state.settings);
        t.detect = ms_since(mark);

        // Records are copied out of the map, refreshed, and reinserted only if something changed.
        std::vector<InstalledPluginRecord> records;
        records.reserve(state.installedPlugins.size());
        for (auto& [id, record] : state.installedPlugins) records.push_back(record);
        const bool new_themes = obs_uses_new_themes(detection.obsVersion);
        const std::string now = model::now_rfc3339();
        bool changed = false;
        for (auto& record : records) {
            bool theme_flag = false;
            // Flags a record only when the detected OBS uses new themes, its catalogue entry is a
            // theme, and it has only a legacy theme.
            if (new_themes) {
                const auto* entry = catalog::find_plugin(theme_catalog, record.pluginId);
                theme_flag = entry && is_theme_entry(*entry) && has_only_legacy_theme(record);
            }
            // `|=` still runs the refresh on every record after one has changed.
            changed |= refresh_install_status(record, theme_flag, now);
        }
        if (changed) {
            // The map is rebuilt keyed by each record's own `pluginId`.
            state.installedPlugins.clear();
            for (auto& record : records) state.installedPlugins.insert_or_assign(record.pluginId, std::move(record));
            auto saved = state::save_persisted_state(app, state);
            // A failed save is only logged; the reply still shows the refreshed statuses.
            if (!saved) diag_line(std::string(kRefreshSaveFailedLine) + format_app_error(saved.error()));
        }
        t.refresh = ms_since(mark);
    }
    // On this path `timings` is left unwritten.
    if (!catalog) return catalog.error();

    std::vector<InstalledPluginRecord> list;
    list.reserve(state.installedPlugins.size());
    for (const auto& [id, record] : state.installedPlugins) list.push_back(record);
    merge_scanned_records(list, scan_external_installs(state.settings, catalog.value(), state.installedPlugins));
    // A stable sort keeps the merged order among records with equal ids.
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
    // Measured from `start`, so it also covers the payload moves after the scan.
    t.total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (timings) *timings = t;
    return payload;
}

}  // namespace velkin::installs
