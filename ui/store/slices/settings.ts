import { toErrorMessage } from '../../api/commandClient';
import type { AppSettings } from '../../api/types';
import { CATALOG_VIEW_MODE_KEY, DISMISSED_APP_UPDATE_VERSION_KEY } from '../../lib/storage';
import { texts } from '../texts';
import type { SettingsActions, SettingsFields, SliceContext } from '../types';
import { appUpdateAfterReset } from './appUpdate';
import { catalogViewAfterReset } from './catalogView';
import { installsAfterReset } from './installs';

/** Settings saved as a whole record, and the maintenance commands of the Settings screen. */
export function createSettingsSlice({ set, get, deps, patchBootstrap }: SliceContext): SettingsFields & SettingsActions {
  const { client, notify, storage } = deps;
  return {
    isSettingsWorking: false,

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
          get().applyDetection(await client.detectObs());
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
      set({ isSettingsWorking: false, ...catalogViewAfterReset, ...appUpdateAfterReset, ...installsAfterReset });
      storage.write(CATALOG_VIEW_MODE_KEY, 'list');
      storage.remove(DISMISSED_APP_UPDATE_VERSION_KEY);
      notify.success(message);
      await get().loadApp();
    },
  };
}
