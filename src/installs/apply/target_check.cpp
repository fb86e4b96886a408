/*
 * Finds, from the stored settings alone, the folders installers may place files in and the OBS
 * target an install uses. managed_tools_root joins the application data folder with the
 * managed-tools name without creating it. current_install_roots adds the validated OBS folder with
 * the install scope applied, plus its themes and scripts folders when they resolve.
 * InstallRoots::includes matches an absolute folder against these roots after normalising both
 * sides. check_obs_install_target loads the persisted state and returns either the target or an
 * "OBS_PATH_INVALID" failure result.
 */
#include "installs/apply/target_check.hpp"

#include "installs/progress.hpp"
#include "installs/apply/run_records.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "state/store.hpp"

namespace velkin::installs {

namespace fs = platform::fs;

std::optional<std::filesystem::path> managed_tools_root(const AppContext& app) {
    auto data = platform::app_data_dir(app.info.identifier);
    if (!data) return std::nullopt;
    return data.value() / kManagedToolsFolder;
}

InstallRoots current_install_roots(const AppContext& app, const model::AppSettings& settings) {
    InstallRoots roots;
    roots.managedTools = managed_tools_root(app);
    // Without an OBS path, obs keeps its default "not configured" error, while managedTools is
    // still filled in.
    if (!settings.obsPath) return roots;
    auto location = obs::validate_obs_folder(*settings.obsPath);
    if (!location) {
        roots.obs = location.error();
        return roots;
    }
    roots.obs = obs::apply_install_scope(std::move(location).value(), settings);
    const auto& target = roots.obs.value();
    if (auto themes = obs::obs_themes_dir(target.obs_root, target.validation_kind)) roots.themes = themes.value();
    if (auto scripts = obs::resolve_obs_scripts_dir(target.obs_root, target.validation_kind))
        roots.scripts = scripts.value();
    return roots;
}

bool InstallRoots::includes(const std::filesystem::path& root) const {
    const auto r = fs::normal_path(root);
    // A relative path or a bare file system root is refused before any comparison, so neither can
    // ever count as an install folder.
    if (!root.is_absolute() || r == r.root_path()) return false;
    auto same = [&](const std::optional<std::filesystem::path>& p) { return p && fs::normal_path(*p) == r; };
    if (obs && same(obs.value().install_target)) return true;
    if (same(themes) || same(scripts)) return true;
    // A tool's folder: one name below the library, as managed_tool_dir() makes it.
    return managedTools && r.parent_path() == fs::normal_path(*managedTools) && r.filename() != "..";
}

std::variant<ObsInstallTarget, model::InstallPluginResponse> check_obs_install_target(AppContext& app,
                                                                                     const std::string& plugin_id) {
    auto state = state::load_persisted_state(app);
    // A state that cannot be loaded is reported with the same code as an invalid OBS folder.
    if (!state) return build_failure_result(plugin_id, "OBS_PATH_INVALID", format_app_error(state.error()), app);
    auto roots = current_install_roots(app, state.value().settings);
    if (!roots.obs) return build_failure_result(plugin_id, "OBS_PATH_INVALID", format_app_error(roots.obs.error()), app);
    return std::move(roots.obs).value();
}

}  // namespace velkin::installs
