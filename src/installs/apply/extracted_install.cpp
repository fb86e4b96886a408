/*
 * Sends an extracted package to the installer for its kind, or answers with a review result
 * instead of copying. decide_package_kind() gives the kind along with either a layout or an
 * archive plan. Themes and OBS plugins first pass check_obs_install_target(), whose failure
 * response is returned as it is; standalone packages and managed tools go to a folder in the
 * managed tools library. Each branch that installs turns its layout or plan into copy entries
 * before the installer runs, and a plan mode not handled above ends in review.
 */
#include "installs/apply/extracted_install.hpp"

#include <variant>

#include "core/log.hpp"
#include "installs/apply/installers.hpp"
#include "installs/package/layouts.hpp"
#include "installs/package/module_guard.hpp"
#include "installs/progress.hpp"
#include "installs/apply/target_check.hpp"
#include "platform/folders.hpp"

namespace velkin::installs {

Result<model::InstallPluginResponse> install_extracted_package(AppContext& app, const model::PluginCatalogEntry& entry,
                                                               const std::filesystem::path& extracted, bool overwrite,
                                                               const std::optional<std::string>& package_id,
                                                               const CancelFlag& cancel) {
    // Cancel is checked before inspection starts, and inspection is also given it as a predicate.
    if (auto c = check_inspection_canceled(cancel); !c) return c.error();
    auto decision = decide_package_kind(extracted, entry, [&] { return is_canceled(cancel); });
    if (!decision) return decision.error();
    auto& d = decision.value();

    if (d.kind == PackageKind::Theme) {
        auto checked = check_obs_install_target(app, entry.id);
        // The check yields either a ready failure response or the target, and a response ends the
        // install unchanged.
        if (auto* failed = std::get_if<model::InstallPluginResponse>(&checked)) return std::move(*failed);
        const auto& target = std::get<ObsInstallTarget>(checked);
        auto themes = resolve_obs_themes_dir(target.obs_root, target.validation_kind);
        if (!themes) return themes.error();
        const auto& plan = *d.plan;
        // A theme plan that needs review is answered before any copy entry is built; only the
        // themes folder made above has been created by then.
        if (plan.mode == ArchivePlanMode::ReviewOnly) {
            log::info(kLogTarget, "theme archive requires review: plugin=" + entry.id + " summary=" + plan.review.summary);
            return build_review_result(entry.id, plan.review.summary, plan.review, app);
        }
        log::info(kLogTarget, "theme archive accepted: plugin=" + entry.id +
                                  " destination=" + platform::shown_path(themes.value()) +
                                  " files=" + std::to_string(plan.files.size()));
        auto entries = install_plan_to_copy_entries(plan, entry, themes.value());
        if (!entries) return entries.error();
        return install_theme(app, entry, entries.value(), themes.value(), target.obs_version, overwrite, package_id,
                             cancel);
    }
    if (d.kind == PackageKind::Standalone) {
        const auto& layout = std::get<StandalonePackageLayout>(*d.layout);
        // Standalone content goes into the managed tools library, not into OBS Studio's folders.
        return install_standalone_package(app, entry, layout.contentRoot, overwrite, package_id, cancel);
    }
    if (d.kind == PackageKind::Layout || d.plan->mode == ArchivePlanMode::ManagedPlugin) {
        auto checked = check_obs_install_target(app, entry.id);
        if (auto* failed = std::get_if<model::InstallPluginResponse>(&checked)) return std::move(*failed);
        const auto& target = std::get<ObsInstallTarget>(checked);
        // A Layout kind is mapped from its layout and a managed-plugin plan from the plan, both
        // onto the OBS install target.
        auto entries = d.kind == PackageKind::Layout
                           ? layout_to_copy_entries(*d.layout, entry, target.install_target)
                           : install_plan_to_copy_entries(*d.plan, entry, target.install_target);
        if (!entries) return entries.error();
        // This is checked on the finished copy entries, so a package whose entries place no module
        // asks for review instead of installing.
        if (auto review = review_if_module_left_out(extracted, entry, entries.value())) {
            log::warn(kLogTarget, "plugin package places no module, review required: plugin=" + entry.id +
                                      " layout=" + (d.layout ? layout_name(*d.layout) : "none"));
            return build_review_result(entry.id, review->review.summary, review->review, app);
        }
        return install_managed_plugin(app, entry, entries.value(), target.install_target, target.install_target_label,
                                      overwrite, package_id, cancel);
    }
    if (d.plan->mode == ArchivePlanMode::ManagedTool) {
        // The tool's folder is named by the entry's moduleName.
        auto tools = managed_tool_dir(app, entry.moduleName);
        if (!tools) return tools.error();
        const auto tool_dir = tools.value();
        auto entries = install_plan_to_copy_entries(*d.plan, entry, tool_dir);
        if (!entries) return entries.error();
        return install_managed_tool(app, entry, entries.value(), tool_dir, overwrite, package_id, cancel);
    }
    // Any other plan mode copies nothing and returns the plan's own review.
    return build_review_result(entry.id, d.plan->review.summary, d.plan->review, app);
}

}  // namespace velkin::installs
