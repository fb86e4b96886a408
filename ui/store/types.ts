import type { StoreApi } from 'zustand/vanilla';
import type { CommandClient } from '../api/commandClient';
import type {
  AppSettings,
  AppUpdateProgressPayload,
  AppUpdateSnapshot,
  BootstrapPayload,
  InstallPluginResponse,
  InstallProgressPayload,
  ObsDetectionState,
} from '../api/types';
import type { Notifier } from '../lib/notify';
import type { KeyValueStorage } from '../lib/storage';
import type { SelfUpdateStatus } from '../rules/selfUpdate';
import type { ShownText } from '../rules/shownText';
import type { BootstrapKeeper } from './bootstrapKeeper';
import type { SaveTurns } from './saveTurns';

export type CatalogViewMode = 'grid' | 'list';

/** What the page may choose for one install; the native request adds the plugin id. */
export interface InstallOptions {
  packageId?: string | null;
  overwrite?: boolean;
  githubAssetName?: string | null;
  githubAssetUrl?: string | null;
}

export interface LastInstallRequest {
  pluginId: string;
  options: InstallOptions;
}

// ---- boot and setup ----------------------------------------------------------

export interface BootFields {
  bootstrap: BootstrapPayload | null;
  bootError: string | null;
  isBootstrapping: boolean;
  isSetupWorking: boolean;
}

export interface BootActions {
  /**
   * Resolves true when the start-up data was loaded; a failure is toasted and resolves false.
   * While a load runs, a caller shares it when nothing changed since it was asked for, and
   * otherwise gets the next load, which starts as soon as the running one ends.
   */
  loadApp(options?: { silent?: boolean }): Promise<boolean>;
  applyDetection(detection: ObsDetectionState): void;
  /** Resolves true when a detection was applied; a failure is toasted and resolves false. */
  detectObs(): Promise<boolean>;
  /** `silent`: the reload after a stored folder keeps the screen (Settings); setup shows the loading view. */
  chooseObsDirectory(options?: { silent?: boolean }): Promise<void>;
  saveObsPath(path: string): Promise<void>;
}

// ---- settings and maintenance ----------------------------------------------------

export interface SettingsFields {
  isSettingsWorking: boolean;
}

/** Each resolves to the text the user was shown for a failure, or null when it went through. */
export interface SettingsActions {
  updateSettings(patch: Partial<AppSettings>): Promise<string | null>;
  clearCache(): Promise<string | null>;
  exportLogs(): Promise<string | null>;
  resetAppData(): Promise<string | null>;
}

// ---- catalogue view ----------------------------------------------------------------

export interface CatalogViewFields {
  searchQuery: string;
  selectedCategory: string;
  catalogViewMode: CatalogViewMode;
}

export interface CatalogViewActions {
  setSearchQuery(query: string): void;
  setSelectedCategory(category: string): void;
  setCatalogViewMode(mode: CatalogViewMode): void;
}

// ---- self-update ---------------------------------------------------------------------

export interface SelfUpdateFields {
  appUpdate: AppUpdateSnapshot | null;
  appUpdateStatus: SelfUpdateStatus;
  appUpdateProgress: AppUpdateProgressPayload | null;
  isCheckingAppUpdate: boolean;
  isApplyingAppUpdate: boolean;
  dismissedAppUpdateVersion: string | null;
}

export interface SelfUpdateActions {
  checkForAppUpdate(options?: { silent?: boolean; forcePrompt?: boolean }): Promise<AppUpdateSnapshot | undefined>;
  downloadAppUpdate(): Promise<AppUpdateSnapshot | undefined>;
  installAppUpdate(): Promise<void>;
  dismissAppUpdate(): void;
  handleAppUpdateProgress(payload: AppUpdateProgressPayload): void;
}

// ---- installs, uninstall and adoption -------------------------------------------------

export interface InstallFields {
  /** The add-on whose install command is running, until its reply is handled. */
  installingPluginId: string | null;
  /**
   * The install run the dialog and banner show: each start is a new run, and only its own
   * reply and progress change what they show. 0 for none of the page's own: before the
   * first, or a run whose reply never reaches the page (begun before the page loaded, its
   * answer lost, or one an Install of its plugin follows), which ends on its own final event.
   */
  installRun: number;
  uninstallingPluginId: string | null;
  adoptingPluginId: string | null;
  cancelingInstallPluginId: string | null;
  installProgress: InstallProgressPayload | null;
  isInstallProgressVisible: boolean;
  lastInstallResponse: InstallPluginResponse | null;
  lastInstallRequest: LastInstallRequest | null;
}

export interface InstallActions {
  installPlugin(pluginId: string, options?: InstallOptions): Promise<InstallPluginResponse | undefined>;
  retryLastInstall(): Promise<InstallPluginResponse | undefined>;
  cancelInstall(pluginId: string): Promise<void>;
  /**
   * Resolves true once the removal's confirmation has nothing left to ask:
   * the plugin is no longer tracked (its removal answered, or after a lost
   * answer the snapshot read shows it gone), or a refusal showed the page's
   * view older than what is stored and the page now shows what is stored.
   */
  uninstallPlugin(pluginId: string): Promise<boolean>;
  /** Resolves true once the adoption is stored and the start-up data reloaded. */
  adoptInstallation(pluginId: string): Promise<boolean>;
  showInstallProgress(): void;
  hideInstallProgress(): void;
  clearInstallProgress(): void;
  handleInstallProgress(payload: InstallProgressPayload): void;
}

// ---- links ------------------------------------------------------------------------------

export interface LinkActions {
  openExternal(url: string): Promise<void>;
  openLocalPath(path: string): Promise<void>;
  revealPath(path: string): Promise<void>;
}

// ---- the whole store ----------------------------------------------------------------------

export type AppStoreFields = BootFields & SettingsFields & CatalogViewFields & SelfUpdateFields & InstallFields;
export type AppStoreActions = BootActions &
  SettingsActions &
  CatalogViewActions &
  SelfUpdateActions &
  InstallActions &
  LinkActions;
export type AppStoreState = AppStoreFields & AppStoreActions;

export interface AppStoreDeps {
  client: Omit<CommandClient, 'onInstallProgress' | 'onAppUpdateProgress'>;
  notify: Notifier;
  track: (name: string, properties: Record<string, unknown>) => void;
  /** Asks the user; the question holds the native side's texts, so it comes escaped. */
  confirm: (text: ShownText) => boolean;
  storage: KeyValueStorage;
  now: () => Date;
}

/** What every slice is built from: the one store's set and get, and the shared dependencies. */
export interface SliceContext {
  set: StoreApi<AppStoreState>['setState'];
  get: StoreApi<AppStoreState>['getState'];
  deps: AppStoreDeps;
  /** The only writer of `bootstrap`. */
  keeper: BootstrapKeeper;
  /** When settings saves and folder choices may reach the native side. */
  turns: SaveTurns;
}
