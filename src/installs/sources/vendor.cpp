/*
 * Finishes an install that the user completes outside the program. It resolves the Downloads
 * subfolder used for vendor downloads. For a downloaded file, it checks that the file is a regular
 * file, hands it over, stores a guided-install record with a history entry, and builds the reply.
 * run_vendor_installer_flow calls hand_over, vendor_record and save_vendor_record in that order,
 * so a failed check or a failed opener returns before the persisted state changes. Progress events
 * at 94 and 98 come before a terminal "manual" event, and one Handover message is shared by the
 * history entry, the last event and the reply.
 */
#include "installs/sources/vendor.hpp"

#include "state/store.hpp"
#include "installs/apply/backups.hpp"
#include "installs/apply/run_records.hpp"
#include "installs/sources/download_links.hpp"
#include "installs/progress.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

using model::PackageFileType;

namespace {

// Picks the guidance text by package type. An empty optional, or any type not tested here, falls
// through to the generic line. The text becomes the detail of the launching progress event and the
// starting value of the Handover message.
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

// The AppContext is not used. A Downloads folder that cannot be resolved becomes a path-resolution
// error carrying the platform's detail, and a subfolder that cannot be made becomes a folder error
// naming it.
Result<std::filesystem::path> resolve_vendor_download_folder(AppContext&) {
    auto downloads = platform::downloads_dir();
    if (!downloads) return AppError::path_resolution(downloads.error().detail());
    auto folder = downloads.value() / std::string(kVendorFolderName);
    auto made = platform::fs::create_directories(folder);
    if (!made) return platform::folder_not_made_error(folder, made.error());
    return folder;
}

namespace {

// What handing the installer over did.
struct Handover {
    std::string message;  // the history entry's and the last progress event's text
    bool started = false;
    // Set only for Exe and Msi. The flow turns it into manualInstallerPath and
    // canOpenInstallerManually in the reply.
    bool launch_failed = false;
};

// A Windows installer is never started here (the user opens it by hand);
// anything else goes to the default handler.
Result<Handover> hand_over(AppContext& app, const model::PluginCatalogEntry& entry, const std::string& installer_label,
                           const std::filesystem::path& package_path, std::optional<PackageFileType> file_type) {
    const std::string path_text = platform::shown_path(package_path);
    Handover h{installer_text(file_type)};
    // Windows packages return before any progress event or opener call. The message is rebuilt
    // around kWindowsInstallerNotStartable and the downloaded path, and the result is still a
    // success, so the flow goes on to record the install.
    if (file_type == PackageFileType::Exe || file_type == PackageFileType::Msi) {
        h.launch_failed = true;
        AppError err = AppError::io(std::string(kWindowsInstallerNotStartable));
        h.message = "The installer was downloaded to " + path_text +
                    ", but it could not be started automatically: " + format_app_error(err) +
                    ". Use \u201cOpen installer manually\u201d to continue.";
        return h;
    }
    // Reported at 98 percent, after the flow's verifying event at 94.
    emit_install_progress(app, entry.id, "launching-installer", 98, "Opening " + installer_label,
                          installer_text(file_type));
    std::filesystem::path target = package_path;
    // For an AppImage the containing folder is opened instead of the file. A bare file name with
    // no parent is opened as it is.
    if (file_type == PackageFileType::Appimage && package_path.has_parent_path()) target = package_path.parent_path();
    // A missing opener, or an error string returned by open(), fails the whole flow, so nothing is
    // saved for that download.
    if (!app.opener) return AppError::message("No default handler is available to open " + path_text + ".");
    if (auto err = app.opener->open(target.native())) return AppError::message(*err);
    return h;
}

// Builds the record of an unmanaged guided install that waits on a manual step and is unverified.
// installedAt and lastVerifiedAt come from two separate clock reads.
model::InstalledPluginRecord vendor_record(const model::PluginCatalogEntry& entry,
                                           const std::filesystem::path& package_path,
                                           const std::optional<std::string>& package_id) {
    model::InstalledPluginRecord record;
    record.pluginId = entry.id;
    record.installedVersion = entry.version;
    record.installedAt = model::now_rfc3339();
    record.managed = false;
    // Its bytes: an installer path that is not UTF-8 is never downloaded.
    record.installLocation = (package_path.has_parent_path() ? package_path.parent_path() : package_path).native();
    record.status = model::InstalledPluginStatus::ManualStep;
    record.sourceType = model::InstalledPluginSourceType::ExternalInstaller;
    record.installKind = model::InstallKind::Guided;
    record.packageId = package_id;
    record.downloadPath = package_path.native();
    record.installMethod = model::InstallMethod::Installer;
    record.verificationStatus = model::VerificationStatus::Unverified;
    record.lastVerifiedAt = model::now_rfc3339();
    return record;
}

// Stores the record and its history entry; the replaced install's backup folder goes.
Result<void> save_vendor_record(AppContext& app, const model::PluginCatalogEntry& entry,
                                const model::InstalledPluginRecord& record, const std::string& message) {
    // Filled inside the update callback and read after it, so the old backup folder is removed
    // only once the new state has been saved.
    std::optional<model::InstallBackupRecord> replaced_backup;
    auto saved = state::update_persisted_state(app, [&](model::PersistedState& state) {
        std::optional<model::InstalledPluginRecord> previous;
        if (auto it = state.installedPlugins.find(entry.id); it != state.installedPlugins.end()) {
            previous = it->second;
            replaced_backup = it->second.backup;
        }
        // The previous record, when there is one, lets choose_history_action tell a fresh install
        // from a change of version. The entry is appended before the record is replaced in the
        // map.
        auto h = make_history_entry(record, entry.name, choose_history_action(previous, entry.version), message, 0);
        state::append_install_history(state, std::move(h));
        state.installedPlugins[entry.id] = record;
    });
    // A failed save returns before the backup removal, so the old backup folder stays in place.
    if (!saved) return saved.error();
    if (replaced_backup) remove_backup_folder(app, entry.id, replaced_backup->backupRoot);
    return {};
}

}  // namespace

Result<model::InstallPluginResponse> run_vendor_installer_flow(AppContext& app, const model::PluginCatalogEntry& entry,
                                                               const std::string& installer_label,
                                                               const std::filesystem::path& package_path,
                                                               const std::optional<std::string>& package_id,
                                                               std::optional<PackageFileType> file_type) {
    // The file's name came from the download: messages show it escaped, the
    // reply and the record carry it as it is.
    const std::string& path_text = package_path.native();
    const std::string shown = platform::shown_path(package_path);
    emit_install_progress(app, entry.id, "verifying", 94, "Verifying " + installer_label,
                          "Checking that the downloaded installer exists at " + shown + ".");

    // look_up tells an I/O failure apart from a missing entry and from an entry that is not a
    // file, and each case gets its own message. For example, a directory at the path reports that
    // it is not a file.
    const auto looked = platform::fs::look_up(package_path);
    if (!looked)
        return AppError::message("The installer download finished, but the file at " + shown +
                                 " could not be checked: " + looked.error().detail() + ".");
    const auto found = looked.value();
    if (found == platform::fs::EntryType::Missing)
        return AppError::message("The installer download finished, but the file could not be found at " + shown + ".");
    if (found != platform::fs::EntryType::File) return AppError::message("The downloaded installer path is not a file: " + shown + ".");

    auto handed = hand_over(app, entry, installer_label, package_path, file_type);
    if (!handed) return handed.error();
    const Handover& h = handed.value();

    // Built only after a successful handover. The same record is saved and returned in the reply.
    const model::InstalledPluginRecord record = vendor_record(entry, package_path, package_id);
    if (auto saved = save_vendor_record(app, entry, record, h.message); !saved) return saved.error();

    // The terminal event's title switches on started, and its detail is the same message that was
    // stored in the history entry.
    emit_terminal_install_progress(app, entry.id, "manual",
                                   h.started ? "Waiting for installer to complete" : installer_label + " downloaded",
                                   h.message);

    model::InstallPluginResponse r;
    r.success = true;
    r.message = entry.name + (h.started ? " downloaded successfully and the installer started."
                                        : " downloaded successfully, but the installer could not be started automatically.");
    r.installedPlugin = record;
    // Only a Windows package, which sets launch_failed, gets manualInstallerPath and
    // canOpenInstallerManually. downloadPath is set to the raw path in every case.
    if (h.launch_failed) r.manualInstallerPath = path_text;
    r.downloadPath = path_text;
    r.installerStarted = h.started;
    r.canOpenInstallerManually = h.launch_failed;
    return r;
}

}  // namespace velkin::installs
