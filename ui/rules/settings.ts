import { defaultSettings } from '../api/commands';
import type { AppSettings, AppUpdateProgressPayload, AppUpdateSnapshot, ObsDetectionState } from '../api/types';
import type { SelfUpdateStatus } from './selfUpdate';
import { shown, shownText, type ShownText } from './shownText';

/** Keys the Settings screen writes with a switch. */
export type ToggleKey =
  | 'launchOnStartup'
  | 'minimizeToTray'
  | 'autoDetectObsVersion'
  | 'autoUpdatePlugins'
  | 'betaUpdates'
  | 'developerMode';

export type CheckboxKey = 'desktopNotifications' | 'releaseNotifications' | 'developerNews';

export interface SettingText {
  title: string;
  description?: string;
}

export interface SettingChoice {
  value: string;
  label: string;
}

export interface KeyboardShortcut {
  title: string;
  description: string;
  keys: string[];
}

/** True when the detection's install target names the shared (all users) plugin folder. */
export function isSharedScopeLabel(label: string | null | undefined): boolean {
  const lower = (label ?? '').toLowerCase();
  return lower.includes('shared') || lower.includes('global');
}

/** Setup is done: an OBS folder is stored and setup was completed; else the setup screen shows. */
export function isSetupDone(settings: Pick<AppSettings, 'setupCompleted' | 'obsPath'>): boolean {
  return settings.setupCompleted && Boolean(settings.obsPath);
}

/** The native side's defaults, with the install scope the detection names. */
export function defaultAppSettings(sharedScope: boolean): AppSettings {
  return { ...defaultSettings, installScope: sharedScope ? 'global' : defaultSettings.installScope };
}

/** The settings the page shows: the held ones, else the defaults for the held detection. */
export function shownSettings(
  settings: AppSettings | null | undefined,
  detection: Pick<ObsDetectionState, 'installTargetLabel'> | null | undefined,
): AppSettings {
  return settings ?? defaultAppSettings(isSharedScopeLabel(detection?.installTargetLabel));
}

export const settingToggles: Record<ToggleKey, SettingText> = {
  launchOnStartup: { title: 'Launch on System Startup', description: 'Automatically start Velkin when you sign in.' },
  minimizeToTray: {
    title: 'Minimize to System Tray',
    description: 'Keep the app available in the background instead of fully closing it.',
  },
  autoDetectObsVersion: {
    title: 'Auto-detect OBS version',
    description: 'Refresh compatibility messaging automatically when OBS changes.',
  },
  autoUpdatePlugins: {
    title: 'Auto-update plugins',
    description: 'Install curated plugin updates in the background when it is safe to do so.',
  },
  betaUpdates: {
    title: 'Beta updates',
    description: 'Receive early builds and experimental plugin metadata when available.',
  },
  developerMode: {
    title: 'Enable Developer Mode',
    description: 'Reveal advanced diagnostics, compatibility metadata, and install troubleshooting details.',
  },
};

export const languageSetting: SettingText = {
  title: 'Interface Language',
  description: 'Choose the display language for the app UI.',
};

/** The option's text is the stored value. */
export const languageOptions: readonly string[] = ['English (US)', 'Deutsch', 'Español', 'Français', '日本語'];

export const installScopeSetting: SettingText = {
  title: 'Plugin Install Directory',
  description:
    'The app decides this safely from your validated OBS setup, but you can still see which scope is currently active.',
};

export const installScopeOptions: readonly SettingChoice[] = [
  { value: 'user', label: 'User Profile' },
  { value: 'global', label: 'Global (All Users)' },
];

export const themeOptions: readonly SettingChoice[] = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'system', label: 'System' },
];

export const notificationOptions: ReadonlyArray<{ key: CheckboxKey; title: string }> = [
  { key: 'desktopNotifications', title: 'Desktop notifications for plugin updates' },
  { key: 'releaseNotifications', title: 'New curated plugin releases in your categories' },
  { key: 'developerNews', title: 'Velkin product and developer news' },
];

export const keyboardShortcuts: readonly KeyboardShortcut[] = [
  {
    title: 'Open command palette',
    description: 'Search plugins, navigation, and commands from anywhere in the app shell.',
    keys: ['Ctrl/Cmd', 'K'],
  },
  { title: 'Quick search', description: 'Open the command palette when you are not typing into a field.', keys: ['/'] },
  { title: 'Open settings', description: 'Jump straight to the Settings screen.', keys: ['Ctrl/Cmd', ','] },
  { title: 'Go to Dashboard', description: 'Open the system dashboard.', keys: ['Alt', '1'] },
  { title: 'Go to Plugins', description: 'Open the main plugin catalog view.', keys: ['Alt', '2'] },
  { title: 'Go to Installed', description: 'Open the installed plugins view.', keys: ['Alt', '3'] },
  { title: 'Go to Updates', description: 'Open the updates view.', keys: ['Alt', '4'] },
  { title: 'Go to Settings', description: 'Open this page directly from anywhere in the app shell.', keys: ['Alt', '5'] },
  { title: 'Open feedback and requests', description: 'Jump to the in-app support intake screen.', keys: ['Alt', '6'] },
  {
    title: 'Close command palette or finished install modal',
    description: 'Dismiss the command palette or a safe install modal state.',
    keys: ['Esc'],
  },
];

export const resetConfirmation = {
  title: 'Reset local app data?',
  description:
    "This resets the app's saved OBS path, tracked install history, and local preferences on this machine. It does not remove plugins or tools that are already installed on disk.",
  confirmLabel: 'Reset App Data',
  cancelLabel: 'Keep Data',
} as const;

/** "v" and the program's version; 0.0.0 while no payload is held. */
export function versionText(version: string | null | undefined): string {
  return `v${version || '0.0.0'}`;
}

export function updateChannelLabel(settings: Pick<AppSettings, 'betaUpdates'>): string {
  return settings.betaUpdates ? 'beta' : 'stable';
}

export function selfUpdateStatusText(status: SelfUpdateStatus): string {
  return status === 'idle' ? 'Not checked yet' : status.replaceAll('-', ' ');
}

export function canCheckForSelfUpdate(isChecking: boolean, status: SelfUpdateStatus): boolean {
  return !isChecking && status !== 'downloading';
}

export interface SelfUpdateProgressView {
  text: string;
  /** Width of the bar in percent, never below 10. */
  width: number;
}

export function selfUpdateProgressView(payload: Pick<AppUpdateProgressPayload, 'progressPercent'>): SelfUpdateProgressView {
  const percent = payload.progressPercent;
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return { text: 'Working...', width: 10 };
  return { text: `${Math.round(percent)}%`, width: Math.min(100, Math.max(10, percent)) };
}

/** "Latest release: v1.2.0 • minimum supported: v1.0.0", or null without a latest version; the service's versions escaped. */
export function latestReleaseLine(snapshot: Pick<AppUpdateSnapshot, 'latestVersion' | 'minimumSupportedVersion'>): ShownText | null {
  if (!snapshot.latestVersion) return null;
  const latest = shown`Latest release: v${snapshot.latestVersion}`;
  return snapshot.minimumSupportedVersion ? shown`${latest} \u2022 minimum supported: v${snapshot.minimumSupportedVersion}` : latest;
}

export function pluginTargetText(detection: Pick<ObsDetectionState, 'installTargetLabel' | 'installTargetPath'>): string {
  return `${detection.installTargetLabel ?? ''}: ${detection.installTargetPath ?? ''}`;
}

/**
 * The export is on disk even when its folder cannot be shown, so the user is
 * told where it is rather than that the export failed.
 */
export function exportRevealFailedText(path: string, reason: string): string {
  const why = reason.trim() ? `: ${reason.trim()}` : '.';
  return `The diagnostics file was written to ${shownText(path)}, but its folder could not be opened${why}`;
}
