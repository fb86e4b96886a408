#include "installs/records/adoption.hpp"

#include <algorithm>

#include "catalog/catalog.hpp"
#include "installs/apply/journal.hpp"
#include "installs/records/external_scan.hpp"
#include "installs/apply/run_records.hpp"
#include "model/time.hpp"
#include "state/store.hpp"

namespace velkin::installs {

using model::InstalledPluginRecord;
using model::PluginCatalogEntry;

Result<InstalledPluginRecord> adopt_installation(AppContext& app, const std::string& plugin_id) {
    recover_interrupted_installs(app);
    // The catalogue parse needs no state lock; its error counts only once
    // the state has loaded.
    auto catalog = catalog::load_plugin_catalog();

    auto lock = state::lock_persisted_state_for_change(app);
    auto loaded = state::load_persisted_state(app);
    if (!loaded) return loaded.error();
    model::PersistedState& state = loaded.value();
    if (auto it = state.installedPlugins.find(plugin_id); it != state.installedPlugins.end()) return it->second;
    if (!catalog) return catalog.error();

    auto scanned = scan_external_installs(state.settings, catalog.value());
    auto found = std::find_if(scanned.begin(), scanned.end(),
                              [&](const InstalledPluginRecord& r) { return r.pluginId == plugin_id && !r.managed; });
    if (found == scanned.end()) return AppError::message(std::string(kNothingToAdoptMessage));

    InstalledPluginRecord record = std::move(*found);
    record.managed = true;
    record.installedAt = model::now_rfc3339();
    record.installMethod = model::InstallMethod::Managed;

    const PluginCatalogEntry* known = catalog::find_plugin(catalog.value(), record.pluginId);
    auto entry = make_history_entry(record, known ? known->name : record.pluginId, model::InstallHistoryAction::Adopt,
                                    std::string(kAdoptedMessage), record.installedFiles.size());
    state::append_install_history(state, std::move(entry));

    state.installedPlugins.emplace(plugin_id, record);
    auto saved = state::save_persisted_state(app, state);
    if (!saved) return saved.error();
    return record;
}

}  // namespace velkin::installs
