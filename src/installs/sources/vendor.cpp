#include "installs/sources/vendor.hpp"

#include "state/store.hpp"
#include "installs/apply/backups.hpp"
#include "installs/sources/download_links.hpp"
#include "installs/progress.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

using model::PackageFileType;

namespace {

std::string installer_text(std::optional<PackageFileType> t) {
    if (t == PackageFileType::Exe || t == PackageFileType::Msi)
        return "The Windows installer is running outside Velkin. Complete any admin, UAC, or PowerShell prompts there, "
               "then return to the app.";
    if (t == PackageFileType::Pkg || t == PackageFileType::Dmg)
        return "macOS will open the package next. Approve any Gatekeeper prompts, finish the installer, then restart "
               "OBS if needed.";
    if (t == PackageFileType::Deb || t == PackageFileType::Rpm)
        return "Your Linux package is ready. Open it with your package manager to finish the guided install.";
    if (t == PackageFileType::Appimage)
        return "The AppImage was downloaded. Open the folder, mark it executable if needed, and launch it from there.";
    return "Finish the vendor flow to complete installation.";
}

}  // namespace

Result<std::filesystem::path> resolve_vendor_download_folder(AppContext&) {
    auto downloads = platform::downloads_dir();
    if (!downloads) return AppError::path_resolution(downloads.error().detail());
    auto folder = downloads.value() / std::string(kVendorFolderName);
    auto made = platform::fs::create_directories(folder);
    if (!made) return made.error();
    return folder;
}

Result<model::InstallPluginResponse> run_vendor_installer_flow(AppContext& app, const model::PluginCatalogEntry& entry,
                                                               const std::string& installer_label,
                                                               const std::filesystem::path& package_path,
                                                               const std::optional<std::string>& package_id,
                                                               std::optional<PackageFileType> file_type) {
    const std::string path_text = platform::display_path(package_path);
    emit_install_progress(app, entry.id, "verifying", 94, "Verifying " + installer_label,
                          "Checking that the downloaded installer exists at " + path_text + ".");

    const auto found = platform::fs::entry_type(package_path);
    if (found == platform::fs::EntryType::Missing)
        return AppError::message("The installer download finished, but the file could not be found at " + path_text + ".");
    if (found != platform::fs::EntryType::File) return AppError::message("The downloaded installer path is not a file: " + path_text + ".");

    bool installer_started = false;
    bool launch_failed = false;
    std::string base_message = installer_text(file_type);
    if (file_type == PackageFileType::Exe || file_type == PackageFileType::Msi) {
        // A Windows installer is never started here: the user opens it by hand.
        launch_failed = true;
        AppError err = AppError::io(std::string(kWindowsInstallerNotStartable));
        base_message = "The installer was downloaded to " + path_text +
                       ", but it could not be started automatically: " + err.display() +
                       ". Use \u201cOpen installer manually\u201d to continue.";
    } else {
        emit_install_progress(app, entry.id, "launching-installer", 98, "Opening " + installer_label,
                              installer_text(file_type));
        std::filesystem::path target = package_path;
        if (file_type == PackageFileType::Appimage && package_path.has_parent_path()) target = package_path.parent_path();
        if (!app.opener) return AppError::message("No default handler is available to open " + path_text + ".");
        if (auto err = app.opener->open(platform::display_path(target))) return AppError::message(*err);
    }

    const std::string location =
        platform::display_path(package_path.has_parent_path() ? package_path.parent_path() : package_path);
    model::InstalledPluginRecord record;
    record.pluginId = entry.id;
    record.installedVersion = entry.version;
    record.installedAt = model::now_rfc3339();
    record.managed = false;
    record.installLocation = location;
    record.status = model::InstalledPluginStatus::ManualStep;
    record.sourceType = model::InstalledPluginSourceType::ExternalInstaller;
    record.installKind = model::InstallKind::Guided;
    record.packageId = package_id;
    record.downloadPath = path_text;
    record.installMethod = model::InstallMethod::Installer;
    record.verificationStatus = model::VerificationStatus::Unverified;
    record.lastVerifiedAt = model::now_rfc3339();

    std::optional<model::InstallBackupRecord> replaced_backup;
    auto saved = state::update_persisted_state(app, [&](model::PersistedState& state) {
        auto action = model::InstallHistoryAction::Install;
        if (auto it = state.installedPlugins.find(entry.id); it != state.installedPlugins.end()) {
            const auto& old = it->second;
            action = (old.status == model::InstalledPluginStatus::MissingFiles || old.installedVersion == entry.version)
                         ? model::InstallHistoryAction::Repair
                         : model::InstallHistoryAction::Update;
            replaced_backup = old.backup;
        }
        model::InstallHistoryEntry h;
        h.pluginId = entry.id;
        h.pluginName = entry.name;
        h.version = entry.version;
        h.action = action;
        h.managed = false;
        h.installLocation = location;
        h.message = base_message;
        h.timestamp = model::now_rfc3339();
        h.fileCount = 0;
        h.verificationStatus = model::VerificationStatus::Unverified;
        state::append_install_history(state, std::move(h));
        state.installedPlugins[entry.id] = record;
    });
    if (!saved) return saved.error();
    if (replaced_backup) remove_backup_folder(app, entry.id, replaced_backup->backupRoot);

    emit_terminal_install_progress(app, entry.id, "manual",
                                   installer_started ? "Waiting for installer to complete" : installer_label + " downloaded",
                                   base_message);

    model::InstallPluginResponse r;
    r.success = true;
    r.message = entry.name + (installer_started ? " downloaded successfully and the installer started."
                                                : " downloaded successfully, but the installer could not be started automatically.");
    r.installedPlugin = record;
    if (launch_failed) r.manualInstallerPath = path_text;
    r.downloadPath = path_text;
    r.installerStarted = installer_started;
    r.canOpenInstallerManually = launch_failed;
    return r;
}

}  // namespace velkin::installs
