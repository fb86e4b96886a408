import { toErrorMessage } from '../../api/commandClient';
import type { AppSettings } from '../../api/types';
import { CATALOG_VIEW_MODE_KEY, DISMISSED_APP_UPDATE_VERSION_KEY } from '../../lib/storage';
import { exportRevealFailedText } from '../../rules/settings';
import { texts } from '../texts';
import type { SettingsActions, SettingsFields, SliceContext } from '../types';
import { appUpdateAfterReset } from './appUpdate';
import { catalogViewAfterReset } from './catalogView';
import { installsAfterReset } from './installs';

/** Settings saved as a whole record, and the maintenance commands of the Settings screen. */
export function createSettingsSlice({ set, get, deps, patchBootstrap }: SliceContext): SettingsFields & SettingsActions {
  const { client, notify, storage } = deps;
  const fail = (text: string): string => {
    notify.error(text);
    return text;
  };
  return {
    isSettingsWorking: false,

    async updateSettings(patch) {
      const bootstrap = get().bootstrap;
      if (!bootstrap) return null;
      const previous = bootstrap.settings;
      const next: AppSettings = { ...previous, ...patch };
      set({ isSettingsWorking: true, bootstrap: { ...bootstrap, settings: next } });
      let saved: AppSettings;
      try {
        saved = await client.saveAppSettings(next);
      } catch (error) {
        set({ isSettingsWorking: false });
        patchBootstrap((current) => ({ ...current, settings: previous }));
        return fail(toErrorMessage(error, texts.settingsFailed));
      }
      set({ isSettingsWorking: false });
      patchBootstrap((current) => ({ ...current, settings: saved }));
      if (!Object.hasOwn(patch, 'installScope')) return null;
      try {
        get().applyDetection(await client.detectObs());
        return null;
      } catch (error) {
        // The new scope is stored; putting the old one back on the page would
        // show a value the native side no longer holds.
        return fail(toErrorMessage(error, texts.detectFailed));
      }
    },

    async clearCache() {
      set({ isSettingsWorking: true });
      try {
        const reply = await client.clearAppCache();
        notify.success(reply.message);
        return null;
      } catch (error) {
        return fail(toErrorMessage(error, texts.clearCacheFailed));
      } finally {
        set({ isSettingsWorking: false });
      }
    },

    async exportLogs() {
      set({ isSettingsWorking: true });
      try {
        let reply;
        try {
          reply = await client.exportLogs();
        } catch (error) {
          return fail(toErrorMessage(error, texts.exportFailed));
        }
        notify.success(reply.message);
        if (!reply.path) return null;
        try {
          await client.revealPath(reply.path);
          return null;
        } catch (error) {
          // The file is written: say where, not that the export failed.
          return fail(exportRevealFailedText(reply.path, toErrorMessage(error, '')));
        }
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
        return fail(toErrorMessage(error, texts.resetFailed));
      }
      set({ isSettingsWorking: false, ...catalogViewAfterReset, ...appUpdateAfterReset, ...installsAfterReset });
      storage.write(CATALOG_VIEW_MODE_KEY, 'list');
      storage.remove(DISMISSED_APP_UPDATE_VERSION_KEY);
      notify.success(message);
      await get().loadApp();
      return null;
    },
  };
}
