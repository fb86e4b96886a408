/*
 * Installs each kind of add-on: managed OBS plugins, themes, OBS scripts, managed tools and
 * standalone packages. Each installer expands its copy entries into operations and calls
 * place_files(), which copies with backups, checks for cancel and verifies; any failure there is
 * rolled back and returned as a failure response. The installer then fills a RecordSpec with what
 * differs for its kind and calls record_install(). That call makes the placed files durable,
 * writes the record and history entry in one state update, rolls back on failure, and only then
 * removes the previous record's backup folder. Success ends with a terminal progress event and
 * success_result().
 */
#include "installs/apply/installers.hpp"

#include <variant>

#include "core/log.hpp"
#include "installs/apply/backups.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/apply/run_records.hpp"
#include "installs/apply/target_check.hpp"
#include "installs/package/layouts.hpp"
#include "installs/progress.hpp"
#include "installs/records/status.hpp"
#include "model/text.hpp"
#include "model/time.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "state/store.hpp"

namespace velkin::installs {

namespace {

using model::InstallPluginResponse;
using model::InstalledPluginRecord;

// A path as the record holds it: its very bytes. Every install folder was
// refused before the copy when it is not UTF-8, and the state store refuses
// whatever else is, so nothing reaches the record with a byte changed.
std::string recorded(const stdfs::path& p) { return p.native(); }
// A path as messages show it.
std::string show(const stdfs::path& p) { return platform::shown_path(p); }

using text::join;

// Steps shared by every installer up to the point where the files count as
// placed: copy with backups, cancel check, verification, cancel check.
std::variant<InstallRun, InstallPluginResponse> place_files(AppContext& app, const model::PluginCatalogEntry& entry,
                                                            const std::vector<InstallOperation>& ops, bool overwrite,
                                                            const std::string& target_label,
                                                            std::string_view verify_text, const CancelFlag& cancel,
                                                            const stdfs::path& install_root) {
    // Returns either the run or a finished failure response, which is passed on unchanged.
    auto applied = apply_install_operations(app, entry, ops, overwrite, target_label, cancel, install_root);
    if (auto* failed = std::get_if<InstallPluginResponse>(&applied)) return std::move(*failed);
    InstallRun run = std::get<InstallRun>(std::move(applied));
    // When this yields a response, that response ends the install.
    if (auto r = rollback_if_canceled(app, entry, run, cancel, "The install was canceled before verification completed."))
        return std::move(*r);
    // Verification runs after all copies: each destination is either there, missing, or could not
    // be looked up.
    auto unverified = collect_missing_destinations(ops);
    if (!unverified.empty()) {
        // Rolled back first, so that the rollback's problems can go into the failure message.
        auto problems = rollback_install_transaction(app, run);
        std::string text(verify_text);
        if (!unverified.missing.empty()) text += " Missing files: " + join(unverified.missing, ", ");
        // The separator depends on what came before, giving for example "… Missing files: a, b.
        // Could not look up: c", or " Could not look up: c" when nothing is missing.
        if (!unverified.unreadable.empty())
            text += std::string(unverified.missing.empty() ? " " : ". ") +
                    "Could not look up: " + join(unverified.unreadable, ", ");
        return build_failure_result(entry.id, "INSTALL_VERIFY_FAILED", compose_rollback_message(text, problems), app);
    }
    // A second cancel check after verification is the last point before the record is written.
    if (auto r = rollback_if_canceled(app, entry, run, cancel, "The install was canceled before it was finalized."))
        return std::move(*r);
    return run;
}

// How one installer's record and history entry differ.
struct RecordSpec {
    std::string installLocation;
    // The defaults describe a verified full archive install; each installer sets only what differs
    // for its kind.
    model::InstalledPluginStatus status = model::InstalledPluginStatus::Installed;
    model::InstalledPluginSourceType sourceType = model::InstalledPluginSourceType::Archive;
    model::InstallKind installKind = model::InstallKind::Full;
    std::optional<std::string> packageId;
    std::optional<std::string> downloadPath;
    model::VerificationStatus verification = model::VerificationStatus::Verified;
    std::string historyMessage;
};

// One state update with the record and its history entry. When the state
// cannot be loaded or saved the run is rolled back first, so files are never
// left placed but untracked.
Result<InstalledPluginRecord> record_install(AppContext& app, const model::PluginCatalogEntry& entry,
                                             const InstallRun& run, const RecordSpec& spec) {
    // previous and record are filled inside the state update and are used after it, for the
    // history action and for removing the old backup.
    std::optional<InstalledPluginRecord> previous;
    InstalledPluginRecord record;
    test_kill_point("verified");
    // The placed files reach the disk before the record that names them.
    if (auto synced = sync_placed_files(run); !synced) {
        auto problems = rollback_install_transaction(app, run);
        return AppError::message(compose_rollback_message(
            "Could not make the installed files durable: " + format_app_error(synced.error()), problems));
    }
    auto saved = file_ops().update_state(app, [&](model::PersistedState& state) -> Result<void> {
        auto found = state.installedPlugins.find(entry.id);
        previous = found == state.installedPlugins.end() ? std::nullopt : std::optional(found->second);

        // Reset so that the record holds only what this update sets.
        record = {};
        record.pluginId = entry.id;
        record.installedVersion = entry.version;
        // A run without its own time is stamped at the moment of saving.
        record.installedAt = run.installedAt.empty() ? model::now_rfc3339() : run.installedAt;
        record.managed = true;
        record.installLocation = spec.installLocation;
        record.installedFiles = run.transaction.installedFiles;
        record.status = spec.status;
        record.sourceType = spec.sourceType;
        record.installKind = spec.installKind;
        record.packageId = spec.packageId;
        record.downloadPath = spec.downloadPath;
        record.installMethod = model::InstallMethod::Managed;
        // Taken from the run's transaction; when it holds a backup, its backupRoot is what decides
        // below whether the previous backup is kept.
        record.backup = build_install_backup_record(run.transaction);
        record.verificationStatus = spec.verification;
        record.lastVerifiedAt = model::now_rfc3339();

        // The history action is chosen from the previous record and the new version, and the entry
        // counts the files recorded.
        auto h = make_history_entry(record, entry.name, choose_history_action(previous, entry.version),
                                    spec.historyMessage, record.installedFiles.size());
        // The history entry and the record go into the same save, so neither is stored without the
        // other.
        state::append_install_history(state, std::move(h));
        state.installedPlugins[entry.id] = record;
        return {};
    });
    // A failed load or save rolls the files back, so nothing stays placed but untracked.
    if (!saved) {
        auto problems = rollback_install_transaction(app, run);
        return AppError::message(compose_rollback_message(format_app_error(saved.error()), problems));
    }
    test_kill_point("recorded");
    // This happens only after the save, since until then the state still names the previous
    // backup.
    remove_superseded_backup(app, previous,
                             record.backup ? std::optional<std::string>(record.backup->backupRoot) : std::nullopt);
    // When the run has a journal, it is finished only once the record is saved.
    if (run.journal) run.journal->finish();
    return record;
}

InstallPluginResponse success_result(InstalledPluginRecord record, std::string message, bool requires_restart,
                                     std::optional<std::string> download_path) {
    InstallPluginResponse r;
    r.success = true;
    r.message = std::move(message);
    r.installedPlugin = std::move(record);
    r.requiresRestart = requires_restart;
    r.downloadPath = std::move(download_path);
    return r;
}

}  // namespace

void remove_superseded_backup(AppContext& app, const std::optional<InstalledPluginRecord>& previous,
                              const std::optional<std::string>& new_backup_root) {
    // There is nothing to remove without a previous record that had a backup.
    if (!previous || !previous->backup) return;
    // If the new record reuses the same backup root, that folder now belongs to the new record and
    // is kept.
    if (new_backup_root && *new_backup_root == previous->backup->backupRoot) return;
    // This uses the previous record's plugin id, so only that plugin's own backup folder passes
    // the check; a refusal or a failure is ignored here.
    remove_backup_folder(app, previous->pluginId, previous->backup->backupRoot);
}

// ---- managed plugin ------------------------------------------------------------

Result<InstallPluginResponse> install_managed_plugin(AppContext& app, const model::PluginCatalogEntry& entry,
                                                     const std::vector<InstallCopyEntry>& copy_entries,
                                                     const stdfs::path& install_target, const std::string& target_label,
                                                     bool overwrite, const std::optional<std::string>& package_id,
                                                     const CancelFlag& cancel) {
    // Copy entries are expanded against the install target, which place_files() also receives as
    // the install root.
    auto ops = expand_copy_entries(copy_entries, install_target);
    auto placed = place_files(app, entry, ops, overwrite, target_label,
                              "The install finished copying files, but verification failed.", cancel,
                              install_target);
    if (auto* failed = std::get_if<InstallPluginResponse>(&placed)) return std::move(*failed);
    const auto& run = std::get<InstallRun>(placed);

    RecordSpec spec;
    // The install target's own bytes, as recorded() keeps them.
    spec.installLocation = recorded(install_target);
    spec.packageId = package_id;
    spec.historyMessage = "Managed OBS plugin install completed and verification passed.";
    auto record = record_install(app, entry, run, spec);
    if (!record) return record.error();
    emit_terminal_install_progress(app, entry.id, "completed", entry.name + " installed successfully",
                                   "Restart OBS Studio so the new plugin loads cleanly.");
    // Only the managed plugin install asks for an OBS restart.
    return success_result(std::move(record).value(), entry.name + " was installed successfully.", true, std::nullopt);
}

// ---- theme -----------------------------------------------------------------------

Result<stdfs::path> resolve_obs_themes_dir(const stdfs::path& obs_root, std::string_view layout_kind) {
    // The themes folder is found for this OBS layout and made if it is missing, before any theme
    // file is placed.
    auto dir = obs::obs_themes_dir(obs_root, layout_kind);
    if (!dir) return dir;
    if (auto made = file_ops().create_directories(dir.value()); !made)
        return platform::folder_not_made_error(dir.value(), made.error());
    return dir;
}

std::string compose_legacy_theme_message(const std::string& name, const std::string& themes_dir,
                                         const std::string& version) {
    return name + " was installed as an OBS theme into " + themes_dir +
           ", but this package only includes a legacy .qss theme. " + "OBS " + version +
           " expects .obt/.ovt theme files for the theme picker." +
           " The theme may not appear in OBS. Review the source page for an updated package or manual instructions.";
}

Result<InstallPluginResponse> install_theme(AppContext& app, const model::PluginCatalogEntry& entry,
                                            const std::vector<InstallCopyEntry>& copy_entries,
                                            const stdfs::path& themes_dir, const std::optional<std::string>& obs_version,
                                            bool overwrite, const std::optional<std::string>& package_id,
                                            const CancelFlag& cancel) {
    // The shown form of the path is used in every message, and recorded() is used for the state.
    const std::string folder = show(themes_dir);
    std::string message = entry.name + " was installed as an OBS theme into " + folder +
                          ". Open OBS Settings -> General to select it.";
    auto ops = expand_copy_entries(copy_entries, themes_dir);
    auto placed = place_files(app, entry, ops, overwrite, "the OBS theme folder",
                              "The theme install finished copying files, but verification failed.",
                              cancel, themes_dir);
    if (auto* failed = std::get_if<InstallPluginResponse>(&placed)) return std::move(*failed);
    const auto& run = std::get<InstallRun>(placed);

    const auto& files = run.transaction.installedFiles;
    // A follow-up is needed when the placed files hold only a legacy theme and this OBS version
    // uses the new theme files.
    const bool followup = has_only_legacy_theme(files) && obs_uses_new_themes(obs_version);

    RecordSpec spec;
    spec.installLocation = recorded(themes_dir);
    spec.packageId = package_id;
    spec.historyMessage = "Managed OBS theme install completed and verification passed.";
    // A follow-up marks the install as a guided, unverified manual step and replaces both messages
    // with the legacy-theme warning.
    if (followup) {
        message = compose_legacy_theme_message(entry.name, folder, *obs_version);
        log::warn(kLogTarget, "theme install requires follow-up: plugin=" + entry.id + " obs_version=Some(\"" +
                                  *obs_version + "\") destination=" + folder +
                                  " tracked_files=" + std::to_string(files.size()));
        spec.status = model::InstalledPluginStatus::ManualStep;
        spec.installKind = model::InstallKind::Guided;
        spec.verification = model::VerificationStatus::Unverified;
        spec.historyMessage =
            "Managed OBS theme install completed, but the package uses the legacy .qss theme format and may not "
            "appear in this OBS build.";
    }
    auto record = record_install(app, entry, run, spec);
    if (!record) return record.error();
    emit_terminal_install_progress(
        app, entry.id, "completed",
        entry.name + (followup ? " installed with follow-up required" : " installed successfully"), message);
    // A theme needs no restart, so requiresRestart is false.
    return success_result(std::move(record).value(), message, false, std::nullopt);
}

// ---- OBS script ------------------------------------------------------------------

std::string compose_script_attach_detail(const std::string& path) {
    return "Installed OBS Script:\n" + path +
           "\n\nEnable it in OBS:\n1. Open OBS\n2. Go to Tools -> Scripts\n3. Click \"+\"\n4. Select this file: " + path;
}

Result<InstallPluginResponse> install_obs_script(AppContext& app, const model::PluginCatalogEntry& entry,
                                                 const stdfs::path& package_path, const std::string& file_name,
                                                 bool overwrite, const CancelFlag& cancel) {
    auto checked = check_obs_install_target(app, entry.id);
    if (auto* failed = std::get_if<InstallPluginResponse>(&checked)) return std::move(*failed);
    const auto& target = std::get<ObsInstallTarget>(checked);
    auto scripts = obs::resolve_obs_scripts_dir(target.obs_root, target.validation_kind);
    if (!scripts) return scripts.error();
    // A single file goes to <scripts>/<moduleName>/<file_name>; for example, scripts "/s", module
    // "m" and file "a.lua" give "/s/m/a.lua".
    const stdfs::path destination = scripts.value() / entry.moduleName / file_name;
    // The tracked path is taken relative to the scripts folder.
    std::vector<InstallOperation> ops{{package_path, destination, tracked_path(destination, scripts.value())}};
    auto placed = place_files(app, entry, ops, overwrite, "your managed OBS scripts library",
                              "The script file was copied, but verification failed.", cancel,
                              scripts.value());
    if (auto* failed = std::get_if<InstallPluginResponse>(&placed)) return std::move(*failed);
    const auto& run = std::get<InstallRun>(placed);

    const std::string dest = show(destination);
    RecordSpec spec;
    // The location is the scripts folder, while downloadPath names the script file itself, the one
    // the user attaches in OBS.
    spec.installLocation = recorded(scripts.value());
    // A script always counts as a manual step, since it still has to be attached in OBS.
    spec.status = model::InstalledPluginStatus::ManualStep;
    spec.sourceType = model::InstalledPluginSourceType::Script;
    spec.downloadPath = recorded(destination);
    spec.historyMessage = "OBS script copied successfully. Attach it in OBS from " + dest + ".";
    auto record = record_install(app, entry, run, spec);
    if (!record) return record.error();
    emit_terminal_install_progress(app, entry.id, "completed", entry.name + " copied into OBS scripts",
                                   compose_script_attach_detail(dest));
    return success_result(std::move(record).value(),
                          entry.name + " was installed as an OBS Script at " + dest +
                              ". In OBS, open Tools -> Scripts, click \"+\", and select that exact file.",
                          false, recorded(destination));
}

// ---- managed tools and bundles -------------------------------------------------

Result<stdfs::path> resolve_managed_tools_dir(AppContext& app) {
    auto dir = managed_tools_root(app);
    // No tools root resolves to a path-resolution error before anything is made.
    if (!dir) return AppError::path_resolution();
    if (auto made = file_ops().create_directories(*dir); !made) return platform::folder_not_made_error(*dir, made.error());
    return *dir;
}

Result<stdfs::path> managed_tool_dir(AppContext& app, const std::string& module_name) {
    auto tools = resolve_managed_tools_dir(app);
    if (!tools) return tools.error();
    // The folder name comes from the catalogue entry: it must name one folder inside the library.
    auto dir = platform::fs::ContainedRoot(tools.value()).join(module_name);
    if (!dir || dir->parent_path() != tools.value())
        return AppError::message("The add-on's folder name \"" + module_name + "\" is not a safe folder name.");
    return *dir;
}

Result<InstallPluginResponse> install_managed_tool(AppContext& app, const model::PluginCatalogEntry& entry,
                                                   const std::vector<InstallCopyEntry>& copy_entries,
                                                   const stdfs::path& tool_dir, bool overwrite,
                                                   const std::optional<std::string>& package_id,
                                                   const CancelFlag& cancel) {
    const std::string folder = show(tool_dir);
    std::vector<std::string> key_files;
    // Key files are shown as full paths inside the tool folder.
    for (const auto& f : entry.primaryEntryFiles) key_files.push_back(show(tool_dir / f.relativePath));
    std::string message;
    // The message depends on what the entry provides: with follow-up steps it names the key files,
    // with only key files it points to the details page, and otherwise it is a plain note.
    if (!entry.obsFollowupSteps.empty())
        message = entry.name + " was extracted into " + folder +
                  ". Complete the OBS setup steps using the installed files." +
                  (key_files.empty() ? "" : " Key files: " + join(key_files, " | ") + ".");
    else if (!key_files.empty())
        message = entry.name + " was installed into " + folder +
                  ". Review the installed files and complete the OBS setup steps from the plugin details page.";
    else
        message = entry.name + " was installed into the managed desktop tools library.";

    auto ops = expand_copy_entries(copy_entries, tool_dir);
    auto placed = place_files(app, entry, ops, overwrite, "the managed desktop tools folder",
                              "The tool install finished copying files, but verification failed.",
                              cancel, tool_dir);
    if (auto* failed = std::get_if<InstallPluginResponse>(&placed)) return std::move(*failed);
    const auto& run = std::get<InstallRun>(placed);

    using RIT = model::ResourceInstallType;
    const auto rit = entry.resourceInstallType;
    // Follow-up steps, or an install type that is an extracted zip, a browser source bundle or a
    // dock bundle, make the install a guided manual step.
    const bool followup = !entry.obsFollowupSteps.empty() ||
                          (rit && (*rit == RIT::ZipExtract || *rit == RIT::BrowserSourceBundle || *rit == RIT::DockBundle));
    RecordSpec spec;
    spec.installLocation = recorded(tool_dir);
    spec.sourceType = model::InstalledPluginSourceType::StandaloneTool;
    spec.packageId = package_id;
    // For tools, downloadPath is the tool folder itself, which is also what success_result()
    // returns.
    spec.downloadPath = recorded(tool_dir);
    spec.historyMessage = "Managed desktop tool install completed and verification passed.";
    if (followup) {
        spec.status = model::InstalledPluginStatus::ManualStep;
        spec.installKind = model::InstallKind::Guided;
        spec.historyMessage = "Managed bundle install completed. Follow-up OBS setup is still required.";
    }
    auto record = record_install(app, entry, run, spec);
    if (!record) return record.error();
    emit_terminal_install_progress(app, entry.id, "completed", entry.name + " installed successfully", message);
    return success_result(std::move(record).value(), message, false, recorded(tool_dir));
}

Result<InstallPluginResponse> install_standalone_package(AppContext& app, const model::PluginCatalogEntry& entry,
                                                         const stdfs::path& content_root, bool overwrite,
                                                         const std::optional<std::string>& package_id,
                                                         const CancelFlag& cancel) {
    auto tools = managed_tool_dir(app, entry.moduleName);
    if (!tools) return tools.error();
    const stdfs::path tool_dir = tools.value();
    // The content root is wrapped as a standalone layout, so standalone packages reuse the managed
    // tool install.
    auto entries = layout_to_copy_entries(ArchiveLayout{StandalonePackageLayout{content_root}}, entry, tool_dir);
    if (!entries) return entries.error();
    return install_managed_tool(app, entry, entries.value(), tool_dir, overwrite, package_id, cancel);
}

}  // namespace velkin::installs
