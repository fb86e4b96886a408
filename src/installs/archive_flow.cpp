/*
 * Unpacks a downloaded archive into an "extracted" folder beside it and decides what kind of
 * package it holds. It then hands the unpacked files to the installer for that kind: theme,
 * layout, standalone package, managed plugin or managed tool. Plans that need review return a
 * review result, and nothing is copied. The cancel flag is checked before extraction and after it,
 * and is polled during extraction and kind detection. The OBS install target is looked up only in
 * the branches that copy into OBS.
 */
#include "installs/archive_flow.hpp"

#include "core/log.hpp"
#include "installs/extract.hpp"
#include "installs/installers.hpp"
#include "installs/layouts.hpp"
#include "installs/progress.hpp"
#include "installs/target_check.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace {

// Turns a set cancel flag into a canceled error carrying the given text; otherwise it succeeds and
// the caller carries on.
Result<void> check(const CancelFlag& cancel, const char* text) {
    if (is_canceled(cancel)) return AppError::canceled(text);
    return {};
}

}  // namespace

Result<model::InstallPluginResponse> run_archive_install(AppContext& app, const model::PluginCatalogEntry& entry,
                                                         const std::filesystem::path& package_path,
                                                         std::optional<model::PackageFileType> file_type,
                                                         bool overwrite, const std::optional<std::string>& package_id,
                                                         const CancelFlag& cancel) {
    // The workspace sits beside the package: "/tmp/x/pkg.zip" gives "/tmp/x/extracted". A bare
    // "pkg.zip" has no parent path, so it gives "pkg.zip/extracted".
    const auto extracted =
        (package_path.has_parent_path() ? package_path.parent_path() : package_path) / "extracted";
    const bool theme = is_theme_entry(entry);

    if (auto c = check(cancel, "The install was canceled before extraction started."); !c) return c.error();
    emit_install_progress(app, entry.id, "extracting", 56,
                          theme ? "Unpacking the theme archive into a temporary workspace."
                                : "Unpacking the archive into a temporary workspace.",
                          "Extracting " + entry.name);
    // The callback lets extraction stop partway when the flag is set. The check right after it
    // catches a cancel that arrives just as extraction finishes.
    auto unpacked = extract_archive(package_path, extracted, file_type, [&] { return is_canceled(cancel); });
    if (!unpacked) return unpacked.error();
    if (auto c = check(cancel, "The install was canceled after extraction completed."); !c) return c.error();

    emit_install_progress(app, entry.id, "inspecting", 66,
                          theme ? "Checking whether the archive matches a safe OBS theme layout before anything is copied."
                                : "Checking the package structure before anything is copied.",
                          "Inspecting " + entry.name);
    if (auto c = check_inspection_canceled(cancel); !c) return c.error();

    // Kind detection reads the extracted tree and polls the same flag, so a cancel during
    // inspection ends the run.
    auto decided = decide_package_kind(extracted, entry, [&] { return is_canceled(cancel); });
    if (!decided) return decided.error();
    PackageKindDecision& d = decided.value();

    // Kept as a lambda so the OBS target is checked only when a branch needs it; the Standalone
    // and ManagedTool branches never call it. The variant holds either the target or a ready
    // response. That response is returned as a normal result, not an error.
    auto target_or_failure = [&]() { return check_obs_install_target(app, entry.id); };

    switch (d.kind) {
        case PackageKind::Theme: {
            auto t = target_or_failure();
            if (auto* failed = std::get_if<model::InstallPluginResponse>(&t)) return *failed;
            const auto& target = std::get<ObsInstallTarget>(t);
            auto themes = resolve_obs_themes_dir(target.obs_root, target.validation_kind);
            if (!themes) return themes.error();
            const ArchiveInstallPlan& plan = *d.plan;
            // A review-only theme plan stops here with its review summary, before the themes
            // folder is written to.
            if (plan.mode == ArchivePlanMode::ReviewOnly) {
                log::info(kLogTarget, "theme archive requires review: plugin=" + entry.id + " summary=" + plan.review.summary);
                return build_review_result(entry.id, plan.review.summary, plan.review, app);
            }
            log::info(kLogTarget, "theme archive accepted: plugin=" + entry.id + " destination=" +
                                      platform::display_path(themes.value()) + " files=" + std::to_string(plan.files.size()));
            auto entries = install_plan_to_copy_entries(plan, entry, themes.value());
            if (!entries) return entries.error();
            return install_theme(app, entry, entries.value(), themes.value(), target.obs_version, overwrite, package_id,
                                 cancel);
        }
        case PackageKind::Layout: {
            auto t = target_or_failure();
            if (auto* failed = std::get_if<model::InstallPluginResponse>(&t)) return *failed;
            const auto& target = std::get<ObsInstallTarget>(t);
            auto entries = layout_to_copy_entries(*d.layout, entry, target.install_target);
            if (!entries) return entries.error();
            return install_managed_plugin(app, entry, entries.value(), target.install_target,
                                          target.install_target_label, overwrite, package_id, cancel);
        }
        // A standalone package installs from the content root its layout found, without an OBS
        // target check.
        case PackageKind::Standalone: {
            const auto& layout = std::get<StandalonePackageLayout>(*d.layout);
            return install_standalone_package(app, entry, layout.contentRoot, overwrite, package_id, cancel);
        }
        // A plugin plan leaves this switch, and the plan's own mode picks the install below.
        case PackageKind::PluginPlan: break;
    }
    const ArchiveInstallPlan& plan = *d.plan;
    switch (plan.mode) {
        case ArchivePlanMode::ManagedPlugin: {
            auto t = target_or_failure();
            if (auto* failed = std::get_if<model::InstallPluginResponse>(&t)) return *failed;
            const auto& target = std::get<ObsInstallTarget>(t);
            auto entries = install_plan_to_copy_entries(plan, entry, target.install_target);
            if (!entries) return entries.error();
            return install_managed_plugin(app, entry, entries.value(), target.install_target,
                                          target.install_target_label, overwrite, package_id, cancel);
        }
        case ArchivePlanMode::ManagedTool: {
            auto tools = resolve_managed_tools_dir(app);
            if (!tools) return tools.error();
            // The module name names one folder inside managed-tools, nothing else.
            auto joined = platform::fs::ContainedRoot(tools.value()).join(entry.moduleName);
            // The join must stay inside managed-tools, and the name must hold no slash or
            // backslash. For example, "a/b" is refused even when it would join inside, so the tool
            // lands in exactly one folder.
            if (!joined || entry.moduleName.find_first_of("/\\") != std::string::npos)
                return AppError::message("The catalog entry's module name is not a safe folder name.");
            auto tool_dir = *joined;
            auto entries = install_plan_to_copy_entries(plan, entry, tool_dir);
            if (!entries) return entries.error();
            return install_managed_tool(app, entry, entries.value(), tool_dir, overwrite, package_id, cancel);
        }
        // Every mode not listed above, review-only among them, returns the review result, and
        // nothing is copied.
        default:
            return build_review_result(entry.id, plan.review.summary, plan.review, app);
    }
}

}  // namespace velkin::installs
