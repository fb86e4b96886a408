/*
 * Runs the archive part of a plugin or theme install. It unpacks the downloaded package into an
 * extracted folder next to it, reports progress at 56 and then 66, and hands the unpacked tree to
 * install_extracted_package, whose result it returns. Cancellation is checked before extraction,
 * polled during it, and checked again after it.
 */
#include "installs/apply/archive_flow.hpp"

#include "installs/package/extract.hpp"
#include "installs/apply/extracted_install.hpp"
#include "installs/package/layouts.hpp"
#include "installs/progress.hpp"

namespace velkin::installs {

namespace {

// Turns a set cancel flag into a canceled error carrying the given text, or gives success.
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
    // /tmp/j/pkg.zip unpacks into /tmp/j/extracted; a bare pkg.zip has no parent, so it unpacks
    // into pkg.zip/extracted.
    const auto extracted =
        (package_path.has_parent_path() ? package_path.parent_path() : package_path) / "extracted";
    const bool theme = is_theme_entry(entry);

    if (auto c = check(cancel, "The install was canceled before extraction started."); !c) return c.error();
    emit_install_progress(app, entry.id, "extracting", 56,
                          theme ? "Unpacking the theme archive into a temporary workspace."
                                : "Unpacking the archive into a temporary workspace.",
                          "Extracting " + entry.name);
    // The lambda lets extract_archive stop partway through when the flag is set.
    auto unpacked = extract_archive(package_path, extracted, file_type, [&] { return is_canceled(cancel); });
    if (!unpacked) return unpacked.error();
    if (auto c = check(cancel, "The install was canceled after extraction completed."); !c) return c.error();

    emit_install_progress(app, entry.id, "inspecting", 66,
                          theme ? "Checking whether the archive matches a safe OBS theme layout before anything is copied."
                                : "Checking the package structure before anything is copied.",
                          "Inspecting " + entry.name);
    return install_extracted_package(app, entry, extracted, overwrite, package_id, cancel);
}

}  // namespace velkin::installs
