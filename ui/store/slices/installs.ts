import { toErrorMessage } from '../../api/commandClient';
import type {
  InstallHistoryEntry,
  InstallPluginResponse,
  InstallProgressPayload,
  UninstallPluginResponse,
} from '../../api/types';
import { pluginAnalyticsProperties } from '../../analytics/properties';
import { progressFromReply } from '../../rules/installFlow';
import { texts } from '../texts';
import type { InstallActions, InstallFields, InstallOptions, SliceContext } from '../types';

export function initialInstallFields(): InstallFields {
  return {
    installingPluginId: null,
    uninstallingPluginId: null,
    adoptingPluginId: null,
    cancelingInstallPluginId: null,
    installProgress: null,
    isInstallProgressVisible: false,
    lastInstallResponse: null,
    lastInstallRequest: null,
  };
}

/** What a reset of the app data puts back. */
export const installsAfterReset = {
  installingPluginId: null,
  installProgress: null,
  isInstallProgressVisible: false,
  lastInstallResponse: null,
  lastInstallRequest: null,
  cancelingInstallPluginId: null,
} satisfies Partial<InstallFields>;

function preparingRecord(pluginId: string): InstallProgressPayload {
  return {
    pluginId,
    stage: 'preparing',
    progress: 4,
    message: 'Preparing installation',
    detail: 'Starting plugin install workflow.',
  };
}

/** One install at a time with its progress, cancelling, uninstall and adopting an outside install. */
export function createInstallsSlice({ set, get, deps, patchBootstrap }: SliceContext): InstallFields & InstallActions {
  const { client, notify, track } = deps;

  const installPlugin: InstallActions['installPlugin'] = async (pluginId, options = {}) => {
    set({ installingPluginId: pluginId });
    try {
      return await runInstall(pluginId, options);
    } finally {
      if (get().installingPluginId === pluginId) set({ installingPluginId: null });
    }
  };

  // A reply whose run sent no terminal event still ends the shown progress.
  const settleProgress = (pluginId: string, reply: InstallPluginResponse) => {
    const shown = get().installProgress;
    if (shown && shown.pluginId === pluginId && shown.terminal !== true) {
      set({ installProgress: progressFromReply(pluginId, reply) });
    }
  };

  const runInstall = async (pluginId: string, options: InstallOptions): Promise<InstallPluginResponse | undefined> => {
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
                stage: 'canceled',
                progress: 100,
                message: 'Download canceled',
                detail: reply.message,
                terminal: true,
              },
            }),
      });
      await get().loadApp({ silent: true });
      return reply;
    }

    if (!reply.success) {
      set({ lastInstallResponse: reply });
      settleProgress(pluginId, reply);
      track(
        'plugin_install_fail',
        pluginAnalyticsProperties(entry, get().bootstrap, record, {
          code: reply.code ?? 'unknown',
          message: reply.message,
        }),
      );
      if (reply.code === 'MANUAL_ONLY') {
        const current = get().bootstrap?.plugins.find((plugin) => plugin.id === pluginId);
        if (current) await get().openExternal(current.manualInstallUrl ?? current.homepageUrl);
        return reply;
      }
      if (reply.code === 'FILE_CONFLICT' && !options.overwrite) {
        const conflicts = (reply.conflicts ?? []).slice(0, 6);
        const question = [reply.message, ...(conflicts.length > 0 ? [conflicts.join('\n')] : []), texts.overwriteQuestion].join(
          '\n\n',
        );
        if (deps.confirm(question)) {
          return installPlugin(pluginId, { ...options, overwrite: true });
        }
      } else if (reply.code === 'REVIEW_REQUIRED') {
        return reply;
      }
      notify.error(reply.message || texts.installFailed);
      return reply;
    }

    set({ lastInstallResponse: reply });
    settleProgress(pluginId, reply);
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
    await get().loadApp({ silent: true });
    set({ cancelingInstallPluginId: null });
    return reply;
  };

  return {
    ...initialInstallFields(),
    installPlugin,

    async retryLastInstall() {
      const last = get().lastInstallRequest;
      if (!last) return undefined;
      return installPlugin(last.pluginId, last.options);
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
      void get().loadApp({ silent: true });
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
        await get().loadApp();
      } finally {
        set({ adoptingPluginId: null });
      }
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
  };
}
