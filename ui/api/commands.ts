// The native side's commands and default settings.
// Generated from the native command table and records by tools/typesgen
// (cmake --build <dir> --target ui-types); do not edit by hand.

import type {
  AnalyticsEventRequest,
  AppSettings,
  AppUpdateSnapshot,
  BootstrapPayload,
  CancelInstallResponse,
  GitHubReleaseInfo,
  InstallPluginResponse,
  InstallRequest,
  InstalledPluginRecord,
  MaintenanceResponse,
  ObsDetectionState,
  SupportSubmissionRequest,
  SupportSubmissionResult,
  UninstallPluginResponse,
} from './types';

/** Every command of the native side, in its table's order. */
export const commandNames = [
  'bootstrap',
  'detect_obs',
  'choose_obs_directory',
  'save_obs_path',
  'validate_obs_path_command',
  'cancel_plugin_install',
  'open_external',
  'open_local_path',
  'reveal_path',
  'save_app_settings',
  'clear_app_cache',
  'export_logs',
  'reset_app_state',
  'uninstall_plugin',
  'adopt_installation',
  'install_app_update',
  'get_cached_app_update_snapshot',
  'clear_cached_app_update',
  'install_plugin',
  'get_github_release_info',
  'check_app_update',
  'download_app_update',
  'capture_analytics_event',
  'submit_support_request',
] as const;

export type CommandName = (typeof commandNames)[number];

/** Each command's argument object, by its JSON keys. */
export interface CommandArgs {
  bootstrap: Record<string, never>;
  detect_obs: Record<string, never>;
  choose_obs_directory: Record<string, never>;
  save_obs_path: { path: string };
  validate_obs_path_command: { path: string };
  cancel_plugin_install: { pluginId: string };
  open_external: { url: string };
  open_local_path: { path: string };
  reveal_path: { path: string };
  save_app_settings: { settings: AppSettings };
  clear_app_cache: Record<string, never>;
  export_logs: Record<string, never>;
  reset_app_state: Record<string, never>;
  uninstall_plugin: { pluginId: string };
  adopt_installation: { pluginId: string };
  install_app_update: Record<string, never>;
  get_cached_app_update_snapshot: Record<string, never>;
  clear_cached_app_update: Record<string, never>;
  install_plugin: { request: InstallRequest };
  get_github_release_info: { pluginId: string };
  check_app_update: Record<string, never>;
  download_app_update: Record<string, never>;
  capture_analytics_event: { request: AnalyticsEventRequest };
  submit_support_request: { request: SupportSubmissionRequest };
}

/** What each command answers with on success. */
export interface CommandReplies {
  bootstrap: BootstrapPayload;
  detect_obs: ObsDetectionState;
  choose_obs_directory: ObsDetectionState;
  save_obs_path: ObsDetectionState;
  validate_obs_path_command: ObsDetectionState;
  cancel_plugin_install: CancelInstallResponse;
  open_external: null;
  open_local_path: null;
  reveal_path: null;
  save_app_settings: AppSettings;
  clear_app_cache: MaintenanceResponse;
  export_logs: MaintenanceResponse;
  reset_app_state: MaintenanceResponse;
  uninstall_plugin: UninstallPluginResponse;
  adopt_installation: InstalledPluginRecord;
  install_app_update: AppUpdateSnapshot;
  get_cached_app_update_snapshot: AppUpdateSnapshot | null;
  clear_cached_app_update: null;
  install_plugin: InstallPluginResponse;
  get_github_release_info: GitHubReleaseInfo | null;
  check_app_update: AppUpdateSnapshot;
  download_app_update: AppUpdateSnapshot;
  capture_analytics_event: null;
  submit_support_request: SupportSubmissionResult;
}

/** The settings of a fresh start, as the native side fills in a missing field. */
export const defaultSettings: Readonly<AppSettings> = {
  obsPath: null,
  setupCompleted: false,
  launchOnStartup: true,
  minimizeToTray: false,
  language: 'English (US)',
  autoDetectObsVersion: true,
  installScope: 'user',
  theme: 'dark',
  accentColor: 'purple',
  autoUpdatePlugins: true,
  betaUpdates: false,
  desktopNotifications: true,
  releaseNotifications: true,
  developerNews: false,
  developerMode: false,
};
