import { toErrorMessage } from '../../api/commandClient';
import type { AppUpdateSnapshot } from '../../api/types';
import { baseAnalyticsProperties } from '../../analytics/properties';
import { DISMISSED_APP_UPDATE_VERSION_KEY, type KeyValueStorage } from '../../lib/storage';
import { classifyAppUpdate } from '../../rules/selfUpdate';
import { texts } from '../texts';
import type { SelfUpdateActions, SelfUpdateFields, SliceContext } from '../types';

export function initialSelfUpdateFields(storage: KeyValueStorage): SelfUpdateFields {
  return {
    appUpdate: null,
    appUpdateStatus: 'idle',
    appUpdateProgress: null,
    isCheckingAppUpdate: false,
    isApplyingAppUpdate: false,
    dismissedAppUpdateVersion: storage.read(DISMISSED_APP_UPDATE_VERSION_KEY) || null,
  };
}

/** What a reset of the app data puts back. */
export const selfUpdateAfterReset = {
  appUpdate: null,
  appUpdateStatus: 'idle',
  appUpdateProgress: null,
  dismissedAppUpdateVersion: null,
} satisfies Partial<SelfUpdateFields>;

/** The program's own update: check, download, install, postpone and the progress stream. */
export function createSelfUpdateSlice({ set, get, deps }: SliceContext): SelfUpdateFields & SelfUpdateActions {
  const { client, notify, track, storage } = deps;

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

  return {
    ...initialSelfUpdateFields(storage),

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

    handleAppUpdateProgress(payload) {
      set({
        appUpdateProgress: payload,
        appUpdateStatus: payload.stage === 'finished' ? 'ready-to-restart' : 'downloading',
      });
    },
  };
}
