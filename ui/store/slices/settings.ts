import { isAnswerLost, toErrorMessage } from '../../api/commandClient';
import type { AppSettings } from '../../api/types';
import { CATALOG_VIEW_MODE_KEY, DISMISSED_APP_UPDATE_VERSION_KEY } from '../../lib/storage';
import { exportRevealFailedText } from '../../rules/settings';
import { texts } from '../texts';
import type { LocalChange } from '../bootstrapKeeper';
import type { SettingsActions, SettingsFields, SliceContext } from '../types';
import { selfUpdateAfterReset } from './selfUpdate';
import { catalogViewAfterReset } from './catalogView';
import { installsAfterReset } from './installs';
import { rereadStored } from './lostAnswer';

/** Settings saved as a whole record, and the maintenance commands of the Settings screen. */
export function createSettingsSlice({ set, get, deps, keeper, turns }: SliceContext): SettingsFields & SettingsActions {
  const { client, notify, storage } = deps;
  const fail = (text: string): string => {
    notify.error(text);
    return text;
  };

  // Busy while any save is queued or running, or a maintenance command runs.
  let working = 0;
  const startWork = () => {
    working += 1;
    set({ isSettingsWorking: true });
  };
  const endWork = () => ({ isSettingsWorking: (working -= 1) > 0 });

  const saveInTurn = (change: LocalChange, patch: Partial<AppSettings>): Promise<string | null> =>
    turns.queueSave(async () => {
      // After a lost answer the record is built on what is stored, read afresh.
      if (!keeper.storedKnown && !(await get().loadApp({ silent: true }))) {
        keeper.withdraw(change);
        return texts.settingsFailed;
      }
      // The reply tells the settings as they stood with every change settled so far.
      const askedAt = keeper.generation;
      try {
        const saved = await client.saveAppSettings(keeper.storedWith(change)!.settings);
        const stored = Object.fromEntries(Object.keys(patch).map((key) => [key, saved[key as keyof AppSettings]]));
        keeper.takeSettings(saved, askedAt);
        keeper.settle(change, (current) => ({ ...current, settings: { ...current.settings, ...stored } }));
        return null;
      } catch (error) {
        if (isAnswerLost(error)) {
          // Perhaps stored, perhaps not: the settings read now tell, before the next save is built.
          await rereadStored({ get, keeper }, { change });
          return null;
        }
        keeper.withdraw(change);
        return toErrorMessage(error, texts.settingsFailed);
      }
    });
  return {
    isSettingsWorking: false,

    async updateSettings(patch) {
      if (!get().bootstrap) return null;
      const change = keeper.begin((current) => ({ ...current, settings: { ...current.settings, ...patch } }));
      startWork();
      const failure = await saveInTurn(change, patch);
      set(endWork());
      if (failure !== null) return fail(failure);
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
      startWork();
      try {
        const reply = await client.clearAppCache();
        notify.success(reply.message);
        return null;
      } catch (error) {
        return fail(toErrorMessage(error, texts.clearCacheFailed));
      } finally {
        set(endWork());
      }
    },

    async exportLogs() {
      startWork();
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
        set(endWork());
      }
    },

    async resetAppData() {
      startWork();
      // The page's own view state goes with a reset, as the stored data does.
      const forgetView = () => {
        set({ ...catalogViewAfterReset, ...selfUpdateAfterReset, ...installsAfterReset });
        storage.write(CATALOG_VIEW_MODE_KEY, 'list');
        storage.remove(DISMISSED_APP_UPDATE_VERSION_KEY);
      };
      let message: string;
      try {
        message = (await client.resetAppState()).message;
      } catch (error) {
        set(endWork());
        if (!isAnswerLost(error)) return fail(toErrorMessage(error, texts.resetFailed));
        const setUp = get().bootstrap?.settings.setupCompleted === true;
        // Reset or not, what is stored now is shown (the setup screen after a reset).
        const read = await rereadStored({ get, keeper }, { silent: false });
        // Only a reset takes a finished setup back.
        if (read && setUp && get().bootstrap?.settings.setupCompleted === false) forgetView();
        return null;
      }
      set(endWork());
      forgetView();
      keeper.touch();
      notify.success(message);
      await get().loadApp();
      return null;
    },
  };
}
