#pragma once
// The installers that place files by rule (managed plugin, theme, OBS
// script, managed tool or bundle) and the finalisation they share: copy with
// backups, cancel check, verification, cancel check, one state update with
// the record and one history entry, removal of the superseded backup folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog/records.hpp"
#include "core/app.hpp"
#include "core/registries.hpp"
#include "installs/package/operations.hpp"
#include "installs/apply/transaction.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::installs {

// Removes the previous install's backup folder unless it is the new one
// (only inside our own install-backups/<plugin id>).
void remove_superseded_backup(AppContext& app, const std::optional<model::InstalledPluginRecord>& previous,
                              const std::optional<std::string>& new_backup_root);

Result<model::InstallPluginResponse> install_managed_plugin(AppContext& app, const model::PluginCatalogEntry& entry,
                                                            const std::vector<InstallCopyEntry>& copy_entries,
                                                            const stdfs::path& install_target,
                                                            const std::string& target_label, bool overwrite,
                                                            const std::optional<std::string>& package_id,
                                                            const CancelFlag& cancel);

// <obs>/data/obs-studio/themes for "windows-portable", else
// <roaming app data>/obs-studio/themes; created.
Result<stdfs::path> resolve_obs_themes_dir(const stdfs::path& obs_root, std::string_view layout_kind);
std::string compose_legacy_theme_message(const std::string& name, const std::string& themes_dir,
                                         const std::string& version);
Result<model::InstallPluginResponse> install_theme(AppContext& app, const model::PluginCatalogEntry& entry,
                                                   const std::vector<InstallCopyEntry>& copy_entries,
                                                   const stdfs::path& themes_dir,
                                                   const std::optional<std::string>& obs_version, bool overwrite,
                                                   const std::optional<std::string>& package_id,
                                                   const CancelFlag& cancel);

std::string compose_script_attach_detail(const std::string& path);
Result<model::InstallPluginResponse> install_obs_script(AppContext& app, const model::PluginCatalogEntry& entry,
                                                        const stdfs::path& package_path, const std::string& file_name,
                                                        bool overwrite, const CancelFlag& cancel);

// <app data>/managed-tools, created.
Result<stdfs::path> resolve_managed_tools_dir(AppContext& app);
// One add-on's folder inside the managed tools library; a module name that is
// not one plain folder name (empty, "..", separators) is refused.
Result<stdfs::path> managed_tool_dir(AppContext& app, const std::string& module_name);
Result<model::InstallPluginResponse> install_managed_tool(AppContext& app, const model::PluginCatalogEntry& entry,
                                                          const std::vector<InstallCopyEntry>& copy_entries,
                                                          const stdfs::path& tool_dir, bool overwrite,
                                                          const std::optional<std::string>& package_id,
                                                          const CancelFlag& cancel);
Result<model::InstallPluginResponse> install_standalone_package(AppContext& app, const model::PluginCatalogEntry& entry,
                                                                const stdfs::path& content_root, bool overwrite,
                                                                const std::optional<std::string>& package_id,
                                                                const CancelFlag& cancel);

}  // namespace velkin::installs
