import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { commandClient, toErrorMessage, type CommandClient } from '../api/commandClient';
import type {
  AppSettings,
  AppUpdateProgressPayload,
  AppUpdateSnapshot,
  BootstrapPayload,
  InstallHistoryEntry,
  InstallOptions,
  InstallPluginResponse,
  InstallProgressPayload,
  ObsDetectionState,
  UninstallPluginResponse,
} from '../api/types';
import { baseAnalyticsProperties, pluginAnalyticsProperties, trackEvent } from '../analytics';
import { BLOCKED_LINK_MESSAGE, isSafeExternalUrl } from '../rules/links';
import { classifyAppUpdate, type AppUpdateStatus } from '../shell/update/classifyAppUpdate';
import { toastNotifier, type Notifier } from './notify';
import {
  browserStorage,
  CATALOG_VIEW_MODE_KEY,
  DISMISSED_APP_UPDATE_VERSION_KEY,
  type KeyValueStorage,
} from './storage';

export type CatalogViewMode = 'grid' | 'list';

export interface LastInstallRequest {
  pluginId: string;
  options: InstallOptions;
}

export interface AppStoreFields {
  bootstrap: BootstrapPayload | null;
  bootError: string | null;
  isBootstrapping: boolean;
  isSetupWorking: boolean;
  isSettingsWorking: boolean;
  uninstallingPluginId: string | null;
  adoptingPluginId: string | null;
  cancelingInstallPluginId: string | null;
  searchQuery: string;
  selectedCategory: string;
  catalogViewMode: CatalogViewMode;
  appUpdate: AppUpdateSnapshot | null;
  appUpdateStatus: AppUpdateStatus;
  appUpdateProgress: AppUpdateProgressPayload | null;
  isCheckingAppUpdate: boolean;
  isApplyingAppUpdate: boolean;
  dismissedAppUpdateVersion: string | null;
  installProgress: InstallProgressPayload | null;
  isInstallProgressVisible: boolean;
  lastInstallResponse: InstallPluginResponse | null;
  lastInstallRequest: LastInstallRequest | null;
}

export interface AppStoreActions {
  loadApp(options?: { silent?: boolean }): Promise<void>;
  checkForAppUpdate(options?: { silent?: boolean; forcePrompt?: boolean }): Promise<AppUpdateSnapshot | undefined>;
  downloadAppUpdate(): Promise<AppUpdateSnapshot | undefined>;
  installAppUpdate(): Promise<void>;
  dismissAppUpdate(): void;
  applyDetection(detection: ObsDetectionState): void;
  detectObs(): Promise<void>;
  chooseObsDirectory(): Promise<void>;
  saveObsPath(path: string): Promise<void>;
  updateSettings(patch: Partial<AppSettings>): Promise<void>;
  clearCache(): Promise<void>;
  exportLogs(): Promise<void>;
  resetAppData(): Promise<void>;
  installPlugin(pluginId: string, options?: InstallOptions): Promise<InstallPluginResponse | undefined>;
  retryLastInstall(): Promise<InstallPluginResponse | undefined>;
  cancelInstall(pluginId: string): Promise<void>;
  uninstallPlugin(pluginId: string): Promise<UninstallPluginResponse | undefined>;
  adoptInstallation(pluginId: string): Promise<void>;
  openExternal(url: string): Promise<void>;
  openLocalPath(path: string): Promise<void>;
  revealPath(path: string): Promise<void>;
  setSearchQuery(query: string): void;
  setSelectedCategory(category: string): void;
  setCatalogViewMode(mode: CatalogViewMode): void;
  showInstallProgress(): void;
  hideInstallProgress(): void;
  clearInstallProgress(): void;
  handleInstallProgress(payload: InstallProgressPayload): void;
  handleAppUpdateProgress(payload: AppUpdateProgressPayload): void;
}

export type AppStoreState = AppStoreFields & AppStoreActions;

export interface AppStoreDeps {
  client: Omit<CommandClient, 'onInstallProgress' | 'onAppUpdateProgress'>;
  notify: Notifier;
  track: (name: string, properties: Record<string, unknown>) => void;
  confirm: (text: string) => boolean;
  storage: KeyValueStorage;
  now: () => Date;
}

export const texts = {
  loadFailed: 'Failed to load the desktop app state.',
  checkFailed: 'Could not check for app updates.',
  alreadyLatest: 'You are already on the latest desktop app build.',
  downloadFailed: 'Could not download the app update.',
  installUpdateFailed: 'Could not finish installing the app update.',
  detectFailed: 'Automatic detection could not be completed.',
  chooserFailed: 'Could not open the folder chooser.',
  saveObsFailed: 'Could not save the OBS folder.',
  settingsFailed: 'Could not save these app settings.',
  clearCacheFailed: 'Could not clear the app cache.',
  exportFailed: 'Could not export diagnostics.',
  resetFailed: 'Could not reset the local app data.',
  installFailed: 'Unexpected plugin install failure.',
  cancelFailed: 'Could not stop the install safely.',
  uninstallFailed: 'This plugin could not be removed automatically.',
  adopted: 'This installation is now managed by Velkin.',
  adoptFailed: 'Could not adopt that installation.',
  openExternalFailed: 'Could not open the external link.',
  openLocalFailed: 'Could not open the downloaded installer file.',
  revealFailed: 'Could not open that folder in your file manager.',
  overwriteQuestion: 'Continue and overwrite these files?',
} as const;

function initialFields(storage: KeyValueStorage): AppStoreFields {
  return {
    bootstrap: null,
    bootError: null,
    isBootstrapping: true,
    isSetupWorking: false,
    isSettingsWorking: false,
    uninstallingPluginId: null,
    adoptingPluginId: null,
    cancelingInstallPluginId: null,
    searchQuery: '',
    selectedCategory: 'Compatible',
    catalogViewMode: storage.read(CATALOG_VIEW_MODE_KEY) === 'grid' ? 'grid' : 'list',
    appUpdate: null,
    appUpdateStatus: 'idle',
    appUpdateProgress: null,
    isCheckingAppUpdate: false,
    isApplyingAppUpdate: false,
    dismissedAppUpdateVersion: storage.read(DISMISSED_APP_UPDATE_VERSION_KEY) || null,
    installProgress: null,
    isInstallProgressVisible: false,
    lastInstallResponse: null,
    lastInstallRequest: null,
  };
}

function preparingRecord(pluginId: string): InstallProgressPayload {
  return {
    pluginId,
    stage: 'preparing',
    progress: 4,
    message: 'Preparing installation',
    detail: 'Starting plugin install workflow.',
  };
}

export function createAppStore(overrides: Partial<AppStoreDeps> = {}): StoreApi<AppStoreState> {
  const deps: AppStoreDeps = {
    client: commandClient,
    notify: toastNotifier,
    track: trackEvent,
    confirm: (text) => (typeof window !== 'undefined' ? window.confirm(text) : false),
    storage: browserStorage,
    now: () => new Date(),
    ...overrides,
  };
  const { client, notify, track, storage } = deps;
  let runningLoad: Promise<void> | null = null;

  return createStore<AppStoreState>()((set, get) => {
    const patchBootstrap = (patch: (current: BootstrapPayload) => BootstrapPayload) => {
      const current = get().bootstrap;
      if (current) set({ bootstrap: patch(current) });
    };

    const failedSnapshot = (text: string): AppUpdateSnapshot => {
      const bootstrap = get().bootstrap;
      return {
        status: 'failed',
        message: text,
        currentVersion: bootstrap?.currentVersion ?? '0.0.0',
        latestVersion: null,
        minimumSupportedVersion: null,
        releaseNotes: null,
        publishedAt: null,
        updateChannel: bootstrap?.settings.betaUpdates ? 'beta' : 'stable',
        releaseTag: null,
        releaseUrl: null,
        selectedAssetName: null,
        selectedAssetReason: null,
        selectedAssetUrl: null,
        selectedAssetSize: null,
        manualFallbackName: null,
        manualFallbackReason: null,
        manualFallbackUrl: null,
        manualFallbackSize: null,
      };
    };

    // A folder saved through setup must leave the settings marked complete;
    // when the reloaded settings hold the folder but not the flag, store it
    // here so the setup screen does not come back in a loop.
    const completeSetupIfNeeded = async () => {
      const bootstrap = get().bootstrap;
      if (!bootstrap || !bootstrap.settings.obsPath || bootstrap.settings.setupCompleted) return;
      try {
        const saved = await client.saveAppSettings({ ...bootstrap.settings, setupCompleted: true });
        patchBootstrap((current) => ({ ...current, settings: saved }));
      } catch (error) {
        notify.error(toErrorMessage(error, texts.saveObsFailed));
      }
    };

    const actions: AppStoreActions = {
      loadApp(options = {}) {
        if (runningLoad) return runningLoad;
        const silent = options.silent ?? false;
        if (!silent) set({ isBootstrapping: true, bootError: null });
        runningLoad = (async () => {
          try {
            const payload = await client.bootstrap();
            set(silent ? { bootstrap: payload } : { bootstrap: payload, bootError: null, isBootstrapping: false });
          } catch (error) {
            const text = toErrorMessage(error, texts.loadFailed);
            if (!silent) set({ bootError: text, isBootstrapping: false });
            notify.error(text);
          } finally {
            runningLoad = null;
          }
        })();
        return runningLoad;
      },

      async checkForAppUpdate(options = {}) {
        const silent = options.silent ?? false;
        const forcePrompt = options.forcePrompt ?? false;
        set({ appUpdateStatus: 'checking', appUpdateProgress: null, isCheckingAppUpdate: true });
        let reply: AppUpdateSnapshot;
        try {
          reply = await client.checkAppUpdate();
        } catch (error) {
          const text = toErrorMessage(error, texts.checkFailed);
          const held = get().appUpdate;
          set({
            appUpdate: held ? { ...held, status: 'failed', message: text } : failedSnapshot(text),
            appUpdateStatus: 'failed',
            appUpdateProgress: null,
            isCheckingAppUpdate: false,
          });
          track('update_check', { ...baseAnalyticsProperties(get().bootstrap), status: 'failed', error: text });
          if (!silent) notify.error(text);
          return undefined;
        }
        const next = classifyAppUpdate(reply);
        if (forcePrompt && reply.latestVersion) storage.remove(DISMISSED_APP_UPDATE_VERSION_KEY);
        set({
          appUpdate: reply,
          appUpdateStatus: next,
          appUpdateProgress: null,
          isCheckingAppUpdate: false,
          ...(forcePrompt ? { dismissedAppUpdateVersion: null } : {}),
        });
        track('update_check', {
          ...baseAnalyticsProperties(get().bootstrap),
          status: next,
          latestVersion: reply.latestVersion ?? null,
          minimumSupportedVersion: reply.minimumSupportedVersion ?? null,
          updateChannel: reply.updateChannel,
        });
        if (!silent) {
          if (next === 'no-update') notify.success(texts.alreadyLatest);
          else if (next === 'disabled') notify.message(reply.message);
          else if (next === 'failed') notify.error(reply.message || texts.checkFailed);
        }
        return reply;
      },

      async downloadAppUpdate() {
        const held = get().appUpdate;
        if (!held) return undefined;
        set({ appUpdateStatus: 'downloading', appUpdateProgress: null });
        try {
          const reply = await client.downloadAppUpdate();
          const next = classifyAppUpdate(reply);
          set({ appUpdate: reply, appUpdateStatus: next, appUpdateProgress: null });
          track('update_success', {
            ...baseAnalyticsProperties(get().bootstrap),
            phase: 'download',
            status: next,
            latestVersion: reply.latestVersion ?? null,
            updateChannel: reply.updateChannel,
          });
          return reply;
        } catch (error) {
          const text = toErrorMessage(error, texts.downloadFailed);
          set({ appUpdate: { ...held, status: 'failed', message: text }, appUpdateStatus: 'failed' });
          notify.error(text);
          return undefined;
        }
      },

      async installAppUpdate() {
        set({ isApplyingAppUpdate: true });
        try {
          await client.installAppUpdate();
          track('update_success', {
            ...baseAnalyticsProperties(get().bootstrap),
            phase: 'install',
            latestVersion: get().appUpdate?.latestVersion ?? null,
          });
        } catch (error) {
          const text = toErrorMessage(error, texts.installUpdateFailed);
          notify.error(text);
          const held = get().appUpdate;
          set({
            appUpdate: held ? { ...held, status: 'failed', message: text } : held,
            appUpdateStatus: 'failed',
          });
        } finally {
          set({ isApplyingAppUpdate: false });
        }
      },

      dismissAppUpdate() {
        const version = get().appUpdate?.latestVersion ?? null;
        set({ dismissedAppUpdateVersion: version });
        if (version) storage.write(DISMISSED_APP_UPDATE_VERSION_KEY, version);
        else storage.remove(DISMISSED_APP_UPDATE_VERSION_KEY);
      },

      applyDetection(detection) {
        patchBootstrap((current) => ({
          ...current,
          obsDetection: detection,
          settings: {
            ...current.settings,
            obsPath: detection.storedPath,
            setupCompleted: Boolean(detection.storedPath),
          },
        }));
      },

      async detectObs() {
        set({ isSetupWorking: true });
        try {
          actions.applyDetection(await client.detectObs());
        } catch (error) {
          notify.error(toErrorMessage(error, texts.detectFailed));
        } finally {
          set({ isSetupWorking: false });
        }
      },

      async chooseObsDirectory() {
        set({ isSetupWorking: true });
        try {
          const detection = await client.chooseObsDirectory();
          actions.applyDetection(detection);
          if (detection.storedPath) {
            await actions.loadApp();
            await completeSetupIfNeeded();
          }
        } catch (error) {
          notify.error(toErrorMessage(error, texts.chooserFailed));
        } finally {
          set({ isSetupWorking: false });
        }
      },

      async saveObsPath(path) {
        set({ isSetupWorking: true });
        try {
          const detection = await client.saveObsPath(path);
          actions.applyDetection(detection);
          if (detection.storedPath) {
            await actions.loadApp();
            await completeSetupIfNeeded();
          } else {
            notify.error(detection.message || texts.saveObsFailed);
          }
        } catch (error) {
          notify.error(toErrorMessage(error, texts.saveObsFailed));
        } finally {
          set({ isSetupWorking: false });
        }
      },

      async updateSettings(patch) {
        const bootstrap = get().bootstrap;
        if (!bootstrap) return;
        const previous = bootstrap.settings;
        const next: AppSettings = { ...previous, ...patch };
        set({ isSettingsWorking: true, bootstrap: { ...bootstrap, settings: next } });
        try {
          const saved = await client.saveAppSettings(next);
          set({ isSettingsWorking: false });
          patchBootstrap((current) => ({ ...current, settings: saved }));
          if (Object.hasOwn(patch, 'installScope')) {
            actions.applyDetection(await client.detectObs());
          }
        } catch (error) {
          set({ isSettingsWorking: false });
          patchBootstrap((current) => ({ ...current, settings: previous }));
          notify.error(toErrorMessage(error, texts.settingsFailed));
        }
      },

      async clearCache() {
        set({ isSettingsWorking: true });
        try {
          const reply = await client.clearAppCache();
          notify.success(reply.message);
        } catch (error) {
          notify.error(toErrorMessage(error, texts.clearCacheFailed));
        } finally {
          set({ isSettingsWorking: false });
        }
      },

      async exportLogs() {
        set({ isSettingsWorking: true });
        try {
          const reply = await client.exportLogs();
          notify.success(reply.message);
          if (reply.path) await client.revealPath(reply.path);
        } catch (error) {
          notify.error(toErrorMessage(error, texts.exportFailed));
        } finally {
          set({ isSettingsWorking: false });
        }
      },

      async resetAppData() {
        set({ isSettingsWorking: true });
        let message: string;
        try {
          message = (await client.resetAppState()).message;
        } catch (error) {
          set({ isSettingsWorking: false });
          notify.error(toErrorMessage(error, texts.resetFailed));
          return;
        }
        set({
          isSettingsWorking: false,
          searchQuery: '',
          selectedCategory: 'Compatible',
          catalogViewMode: 'list',
          appUpdate: null,
          appUpdateStatus: 'idle',
          appUpdateProgress: null,
          dismissedAppUpdateVersion: null,
          installProgress: null,
          isInstallProgressVisible: false,
          lastInstallResponse: null,
          lastInstallRequest: null,
          cancelingInstallPluginId: null,
        });
        storage.write(CATALOG_VIEW_MODE_KEY, 'list');
        storage.remove(DISMISSED_APP_UPDATE_VERSION_KEY);
        notify.success(message);
        await actions.loadApp();
      },

      async installPlugin(pluginId, options = {}) {
        const before = get().bootstrap;
        const entry = before?.plugins.find((plugin) => plugin.id === pluginId);
        const record = before?.installedPlugins.find((installed) => installed.pluginId === pluginId);
        set({
          installProgress: preparingRecord(pluginId),
          isInstallProgressVisible: true,
          lastInstallResponse: null,
          lastInstallRequest: { pluginId, options },
          cancelingInstallPluginId: null,
        });
        track(
          'plugin_install_start',
          pluginAnalyticsProperties(entry, before, record, {
            overwrite: options.overwrite === true,
            packageId: options.packageId ?? null,
            githubAssetName: options.githubAssetName ?? null,
            installSource: options.githubAssetName ? 'github-release' : options.packageId ? 'catalog-package' : 'auto',
          }),
        );

        let reply: InstallPluginResponse;
        try {
          reply = await client.installPlugin({
            pluginId,
            packageId: options.packageId,
            overwrite: options.overwrite,
            githubAssetName: options.githubAssetName,
            githubAssetUrl: options.githubAssetUrl,
          });
        } catch (error) {
          const text = toErrorMessage(error, texts.installFailed);
          set({
            cancelingInstallPluginId: null,
            installProgress: { pluginId, stage: 'error', progress: 100, message: 'Installation failed', detail: text, terminal: true },
          });
          track(
            'plugin_install_fail',
            pluginAnalyticsProperties(entry, get().bootstrap, record, { code: 'unexpected-error', message: text }),
          );
          notify.error(text);
          return undefined;
        }

        if (!reply.success && reply.code === 'CANCELED') {
          const shown = get().installProgress;
          const alreadyCanceled = shown?.pluginId === pluginId && shown.stage === 'canceled';
          set({
            lastInstallResponse: reply,
            cancelingInstallPluginId: null,
            ...(alreadyCanceled
              ? {}
              : {
                  installProgress: {
                    pluginId,
                    stage: 'canceled' as const,
                    progress: 100,
                    message: 'Download canceled',
                    detail: reply.message,
                    terminal: true,
                  },
                }),
          });
          await actions.loadApp({ silent: true });
          return reply;
        }

        if (!reply.success) {
          set({ lastInstallResponse: reply });
          track(
            'plugin_install_fail',
            pluginAnalyticsProperties(entry, get().bootstrap, record, {
              code: reply.code ?? 'unknown',
              message: reply.message,
            }),
          );
          if (reply.code === 'MANUAL_ONLY') {
            const current = get().bootstrap?.plugins.find((plugin) => plugin.id === pluginId);
            if (current) await actions.openExternal(current.manualInstallUrl ?? current.homepageUrl);
            return reply;
          }
          if (reply.code === 'FILE_CONFLICT' && !options.overwrite) {
            const conflicts = (reply.conflicts ?? []).slice(0, 6);
            const question = [reply.message, ...(conflicts.length > 0 ? [conflicts.join('\n')] : []), texts.overwriteQuestion].join(
              '\n\n',
            );
            if (deps.confirm(question)) {
              return actions.installPlugin(pluginId, { ...options, overwrite: true });
            }
          } else if (reply.code === 'REVIEW_REQUIRED') {
            return reply;
          }
          notify.error(reply.message || texts.installFailed);
          return reply;
        }

        set({ lastInstallResponse: reply });
        const installed = reply.installedPlugin;
        if (installed) {
          patchBootstrap((current) => ({
            ...current,
            installedPlugins: [
              ...current.installedPlugins.filter((existing) => existing.pluginId !== installed.pluginId),
              installed,
            ],
          }));
        }
        if (reply.installerStarted) notify.success(reply.message);
        else if (reply.manualInstallerPath) notify.message(reply.message);
        else if (installed) notify.success(reply.message);
        track(
          'plugin_install_success',
          pluginAnalyticsProperties(entry, get().bootstrap, installed ?? record, {
            installerStarted: reply.installerStarted === true,
            requiresRestart: reply.requiresRestart,
            installKind: installed?.installKind ?? null,
            sourceType: installed?.sourceType ?? null,
          }),
        );
        await actions.loadApp({ silent: true });
        set({ cancelingInstallPluginId: null });
        return reply;
      },

      async retryLastInstall() {
        const last = get().lastInstallRequest;
        if (!last) return undefined;
        return actions.installPlugin(last.pluginId, last.options);
      },

      async cancelInstall(pluginId) {
        set({ cancelingInstallPluginId: pluginId });
        try {
          const reply = await client.cancelPluginInstall(pluginId);
          if (!reply.canceled) {
            set({ cancelingInstallPluginId: null });
            notify.error(reply.message);
          }
        } catch (error) {
          set({ cancelingInstallPluginId: null });
          notify.error(toErrorMessage(error, texts.cancelFailed));
        }
      },

      async uninstallPlugin(pluginId) {
        const before = get().bootstrap;
        const entry = before?.plugins.find((plugin) => plugin.id === pluginId);
        const record = before?.installedPlugins.find((installed) => installed.pluginId === pluginId);
        set({ uninstallingPluginId: pluginId });
        let reply: UninstallPluginResponse;
        try {
          reply = await client.uninstallPlugin(pluginId);
        } catch (error) {
          set({ uninstallingPluginId: null });
          notify.error(toErrorMessage(error, texts.uninstallFailed));
          return undefined;
        }
        set({ uninstallingPluginId: null });
        const name = entry?.name ?? pluginId;
        patchBootstrap((current) => {
          const history: InstallHistoryEntry = {
            pluginId,
            pluginName: name,
            version: record?.installedVersion ?? null,
            action: 'uninstall',
            managed: record ? record.managed : true,
            installLocation: record?.installLocation ?? null,
            message: reply.message,
            timestamp: deps.now().toISOString(),
            fileCount: reply.removedFiles,
            backupRoot: record?.backup?.backupRoot ?? null,
            verificationStatus: record?.verificationStatus ?? null,
          };
          return {
            ...current,
            installedPlugins: current.installedPlugins.filter((installed) => installed.pluginId !== pluginId),
            installHistory: [...current.installHistory, history],
          };
        });
        notify.success(`${name} was deleted.`);
        void actions.loadApp({ silent: true });
        return reply;
      },

      async adoptInstallation(pluginId) {
        set({ adoptingPluginId: pluginId });
        try {
          await client.adoptInstallation(pluginId);
        } catch (error) {
          set({ adoptingPluginId: null });
          notify.error(toErrorMessage(error, texts.adoptFailed));
          return;
        }
        notify.success(texts.adopted);
        try {
          await actions.loadApp();
        } finally {
          set({ adoptingPluginId: null });
        }
      },

      async openExternal(url) {
        if (!isSafeExternalUrl(url)) {
          notify.error(BLOCKED_LINK_MESSAGE);
          return;
        }
        try {
          await client.openExternal(url.trim());
        } catch (error) {
          notify.error(toErrorMessage(error, texts.openExternalFailed));
        }
      },

      async openLocalPath(path) {
        try {
          await client.openLocalPath(path);
        } catch (error) {
          notify.error(toErrorMessage(error, texts.openLocalFailed));
        }
      },

      async revealPath(path) {
        try {
          await client.revealPath(path);
        } catch (error) {
          notify.error(toErrorMessage(error, texts.revealFailed));
        }
      },

      setSearchQuery(query) {
        set({ searchQuery: query });
      },

      setSelectedCategory(category) {
        set({ selectedCategory: category });
      },

      setCatalogViewMode(mode) {
        storage.write(CATALOG_VIEW_MODE_KEY, mode);
        set({ catalogViewMode: mode });
      },

      showInstallProgress() {
        set({ isInstallProgressVisible: get().installProgress !== null });
      },

      hideInstallProgress() {
        set({ isInstallProgressVisible: false });
      },

      clearInstallProgress() {
        set({
          installProgress: null,
          lastInstallResponse: null,
          lastInstallRequest: null,
          cancelingInstallPluginId: null,
          isInstallProgressVisible: false,
        });
      },

      handleInstallProgress(payload) {
        const held = get().installProgress;
        if (held && held.pluginId === payload.pluginId && held.stage === 'canceled' && held.terminal === true) {
          set({ cancelingInstallPluginId: null });
          return;
        }
        const samePlugin = held !== null && held.pluginId === payload.pluginId;
        set({
          installProgress: payload,
          isInstallProgressVisible: samePlugin ? get().isInstallProgressVisible : true,
          ...(payload.terminal === true ? { cancelingInstallPluginId: null } : {}),
        });
      },

      handleAppUpdateProgress(payload) {
        set({
          appUpdateProgress: payload,
          appUpdateStatus: payload.stage === 'finished' ? 'ready-to-restart' : 'downloading',
        });
      },
    };

    return { ...initialFields(storage), ...actions };
  });
}

export const appStore = createAppStore();

export function useAppStore<T>(selector: (state: AppStoreState) => T): T {
  return useStore(appStore, selector);
}
