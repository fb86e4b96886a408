/*
 * Turns one externally found add-on into a managed record. It recovers interrupted installs, then
 * loads state under the change lock. An id that is already tracked comes back unchanged; otherwise
 * it rescans, takes the unmanaged match for the id and refuses it if any listed file cannot be
 * stored by its on-disk name. Otherwise it marks the record managed, appends an adopt history
 * entry and saves. `unrecordable_file` checks the record against the same roots and candidates the
 * scan used, so it sees the names the scan matched.
 */
#include "installs/records/adoption.hpp"

#include <algorithm>
#include <unordered_set>

#include "catalog/catalog.hpp"
#include "installs/apply/journal.hpp"
#include "installs/records/external_scan.hpp"
#include "installs/records/tracked_paths.hpp"
#include "installs/apply/run_records.hpp"
#include "model/time.hpp"
#include "model/json.hpp"
#include "state/store.hpp"

namespace velkin::installs {

using model::InstalledPluginRecord;
using model::PluginCatalogEntry;

namespace {

// Why the record cannot hold one of the files it lists by the name it has
// on disk (the record would read the name as another path, or it is not
// UTF-8), or nullopt.
std::optional<std::string> unrecordable_file(const InstalledPluginRecord& record, const std::vector<ScanRoot>& roots,
                                             const std::vector<ScanCandidate>& candidates) {
    // The scan names the folder by its exact bytes.
    std::optional<std::size_t> at;
    // Picks the first root whose native path equals the install location byte for byte.
    for (std::size_t i = 0; i < roots.size() && !at; ++i)
        if (roots[i].path.native() == record.installLocation) at = i;
    // A location matching no root leaves nothing to check.
    if (!at) return std::nullopt;
    // The folder is checked before any file, so a non-UTF-8 folder is reported even when every
    // file name is fine.
    if (!json::valid_utf8(record.installLocation))
        return unrecordable_text("folder", record.installLocation, kNotUtf8Name);
    // The views point into `record.installedFiles`, which outlives the set.
    const std::unordered_set<std::string_view> listed(record.installedFiles.begin(), record.installedFiles.end());
    for (const ScanCandidate& c : candidates) {
        // Only candidates under that root that the record lists are checked; the first one refused
        // ends the loop.
        if (c.root != *at || !listed.count(c.relative_path)) continue;
        if (auto why = unrecordable_reason(c.relative_path, c.relative_path))
            return unrecordable_text("file", (roots[c.root].path / c.relative_path).native(), *why);
    }
    return std::nullopt;
}

}  // namespace

Result<InstalledPluginRecord> adopt_installation(AppContext& app, const std::string& plugin_id) {
    // Runs before the state lock is taken.
    recover_interrupted_installs(app);
    // The catalogue parse needs no state lock; its error counts only once
    // the state has loaded.
    auto catalog = catalog::load_plugin_catalog();

    auto lock = state::lock_persisted_state_for_change(app);
    auto loaded = state::load_persisted_state(app);
    if (!loaded) return loaded.error();
    model::PersistedState& state = loaded.value();
    // An already tracked id returns before the catalogue error is checked, so a catalogue failure
    // cannot block it. No history entry is added and nothing is saved.
    if (auto it = state.installedPlugins.find(plugin_id); it != state.installedPlugins.end()) return it->second;
    if (!catalog) return catalog.error();

    const auto roots = external_scan_roots(state.settings);
    const auto candidates = collect_scan_candidates(roots);
    // The snapshot's rule: no file another record tracks.
    auto scanned = match_external_installs(roots, candidates, catalog.value(), state.installedPlugins);
    // Only an unmanaged record with this id qualifies; the first one found is taken.
    auto found = std::find_if(scanned.begin(), scanned.end(),
                              [&](const InstalledPluginRecord& r) { return r.pluginId == plugin_id && !r.managed; });
    if (found == scanned.end()) return AppError::message(std::string(kNothingToAdoptMessage));

    InstalledPluginRecord record = std::move(*found);
    // A refusal returns before the state is touched, so nothing is saved.
    if (auto refused = unrecordable_file(record, roots, candidates)) {
        const PluginCatalogEntry* known = catalog::find_plugin(catalog.value(), record.pluginId);
        return AppError::message("Could not adopt " + (known ? known->name : record.pluginId) + ": " + *refused +
                                 ". Nothing was changed.");
    }
    record.managed = true;
    record.installedAt = model::now_rfc3339();
    record.installMethod = model::InstallMethod::Managed;

    const PluginCatalogEntry* known = catalog::find_plugin(catalog.value(), record.pluginId);
    auto entry = make_history_entry(record, known ? known->name : record.pluginId, model::InstallHistoryAction::Adopt,
                                    std::string(kAdoptedMessage), record.installedFiles.size());
    state::append_install_history(state, std::move(entry));

    // Nothing is stored under this id, as checked under the same lock, so the emplace inserts. The
    // copy keeps `record` to return.
    state.installedPlugins.emplace(plugin_id, record);
    // If the save fails, neither the record nor its history entry is persisted.
    auto saved = state::save_persisted_state(app, state);
    if (!saved) return saved.error();
    return record;
}

}  // namespace velkin::installs
