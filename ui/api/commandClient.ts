import { ANSWER_LOST, findBridge, invokeCommand, requireBridge, type EventEnvelope } from './bridge';
import type { CommandArgs, CommandName, CommandReplies } from './commands';
import type {
  AnalyticsEventRequest,
  AppSettings,
  AppUpdateProgressPayload,
  InstallProgressPayload,
  InstallRequest,
  SupportSubmissionRequest,
} from './types';

export type Unsubscribe = () => Promise<void>;
export type Environment = 'desktop' | 'web';

export function isDesktopShell(): boolean {
  return findBridge() !== undefined;
}

/** The support form's own test: the page bridge or the shell's global page API object. */
export function isDesktopForSupport(): boolean {
  return isDesktopShell() || (typeof window !== 'undefined' && window.__VELKIN__ !== undefined);
}

export function getEnvironment(): Environment {
  return isDesktopShell() ? 'desktop' : 'web';
}

/**
 * Turns a failed call into the text shown to the user: a non-blank text as
 * it came, else a non-blank `message` of an error object, else the caller's
 * own sentence. A lost answer's text is the transport's ("TypeError: Failed
 * to fetch"), not the native side's: the caller's sentence stands for it.
 */
export function toErrorMessage(error: unknown, fallback: string): string {
  if (isAnswerLost(error)) return fallback;
  if (typeof error === 'string') {
    return error.trim() !== '' ? error : fallback;
  }
  if (error !== null && typeof error === 'object' && 'message' in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === 'string' && message.trim() !== '') return message;
  }
  return fallback;
}

/** A call whose answer never came back: the command may have run, or not. */
export function isAnswerLost(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === ANSWER_LOST;
}

async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  const bridge = requireBridge();
  const callbackId = bridge.transformCallback((envelope: EventEnvelope) => {
    handler(envelope.payload as T);
  });
  let eventId: number;
  try {
    eventId = (await bridge.invoke('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    })) as number;
  } catch (error) {
    bridge.unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    bridge.unregisterCallback(callbackId);
    await bridge.invoke('plugin:event|unlisten', { event, eventId });
  };
}

/** Shown where the program's version is needed but the native side cannot tell it. */
export const UNKNOWN_VERSION = 'unknown';

let versionRead: Promise<string> | null = null;

/**
 * The program's version as the native side reports it (its build is the one
 * place the number is written). Read once per page life; a failed read is
 * tried again next time.
 */
export function readAppVersion(): Promise<string> {
  versionRead ??= invokeCommand<unknown>('plugin:app|version').then(
    (version) => (typeof version === 'string' && version.trim() !== '' ? version : UNKNOWN_VERSION),
    () => {
      versionRead = null;
      return UNKNOWN_VERSION;
    },
  );
  return versionRead;
}

/** One command of the native table, with the argument keys and reply it declares. */
function call<K extends CommandName>(name: K, args: CommandArgs[K]): Promise<CommandReplies[K]> {
  return invokeCommand<CommandReplies[K]>(name, args);
}

export const commandClient = {
  captureAnalyticsEvent: (request: AnalyticsEventRequest) => call('capture_analytics_event', { request }),
  submitSupportRequest: (request: SupportSubmissionRequest) => call('submit_support_request', { request }),
  bootstrap: () => call('bootstrap', {}),
  detectObs: () => call('detect_obs', {}),
  chooseObsDirectory: () => call('choose_obs_directory', {}),
  saveObsPath: (path: string) => call('save_obs_path', { path }),
  saveAppSettings: (settings: AppSettings) => call('save_app_settings', { settings }),
  installPlugin: (request: InstallRequest) => call('install_plugin', { request }),
  cancelPluginInstall: (pluginId: string) => call('cancel_plugin_install', { pluginId }),
  getGitHubReleaseInfo: (pluginId: string) => call('get_github_release_info', { pluginId }),
  uninstallPlugin: (pluginId: string) => call('uninstall_plugin', { pluginId }),
  adoptInstallation: (pluginId: string) => call('adopt_installation', { pluginId }),
  openExternal: (url: string) => call('open_external', { url }),
  openLocalPath: (path: string) => call('open_local_path', { path }),
  revealPath: (path: string) => call('reveal_path', { path }),
  clearAppCache: () => call('clear_app_cache', {}),
  checkAppUpdate: () => call('check_app_update', {}),
  downloadAppUpdate: () => call('download_app_update', {}),
  installAppUpdate: () => call('install_app_update', {}),
  exportLogs: () => call('export_logs', {}),
  resetAppState: () => call('reset_app_state', {}),
  onInstallProgress: (handler: (payload: InstallProgressPayload) => void) =>
    listen<InstallProgressPayload>('install-progress', handler),
  onAppUpdateProgress: (handler: (payload: AppUpdateProgressPayload) => void) =>
    listen<AppUpdateProgressPayload>('app-update-progress', handler),
};

export type CommandClient = typeof commandClient;
