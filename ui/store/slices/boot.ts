import { isAnswerLost, toErrorMessage } from '../../api/commandClient';
import type { ObsDetectionState } from '../../api/types';
import { texts } from '../texts';
import type { BootActions, BootFields, SliceContext } from '../types';
import { rereadStored } from './lostAnswer';

export function initialBootFields(): BootFields {
  return { bootstrap: null, bootError: null, isBootstrapping: true, isSetupWorking: false };
}

/** One run of "bootstrap" and the generation it was asked for at. */
interface Load {
  askedAt: number;
  promise: Promise<boolean>;
}

/** Start-up snapshot, and the three setup actions that find or choose the OBS folder. */
export function createBootSlice({ set, get, deps, keeper, turns }: SliceContext): BootFields & BootActions {
  const { client, notify } = deps;
  let running: Load | null = null;
  // The load asked for after a change while another ran; it starts when that one ends.
  let queued: { silent: boolean; promise: Promise<boolean> } | null = null;

  // A folder saved through setup must leave the settings marked complete;
  // when the reloaded settings hold the folder but not the flag, store it
  // here so the setup screen does not come back in a loop.
  const completeSetupIfNeeded = async () => {
    const bootstrap = get().bootstrap;
    if (!bootstrap || !bootstrap.settings.obsPath || bootstrap.settings.setupCompleted) return;
    try {
      const askedAt = keeper.generation;
      const saved = await client.saveAppSettings({ ...bootstrap.settings, setupCompleted: true });
      keeper.takeSettings(saved, askedAt);
      keeper.record((current) => ({ ...current, settings: { ...current.settings, setupCompleted: saved.setupCompleted } }));
    } catch (error) {
      if (isAnswerLost(error)) {
        await rereadStored({ get, keeper });
      } else {
        notify.error(toErrorMessage(error, texts.saveObsFailed));
      }
    }
  };

  // Stores a folder (chosen or typed) and reloads; `refused` tells what a
  // reply without a stored folder means.
  const storeFolder = async (
    command: () => Promise<ObsDetectionState>,
    silent: boolean,
    failText: string,
    refused: (detection: ObsDetectionState) => void,
  ) => {
    set({ isSetupWorking: true });
    try {
      let detection: ObsDetectionState;
      try {
        detection = await command();
      } catch (error) {
        if (!isAnswerLost(error)) {
          notify.error(toErrorMessage(error, failText));
          return;
        }
        // The folder may have been stored, or not: show what is.
        if (await rereadStored({ get, keeper }, { silent })) await completeSetupIfNeeded();
        return;
      }
      get().applyDetection(detection);
      if (detection.storedPath) {
        await get().loadApp({ silent });
        await completeSetupIfNeeded();
      } else {
        refused(detection);
      }
    } finally {
      set({ isSetupWorking: false });
    }
  };

  const start = (silent: boolean): Load => {
    if (!silent) set({ isBootstrapping: true, bootError: null });
    const load: Load = { askedAt: keeper.generation, promise: Promise.resolve(false) };
    running = load;
    load.promise = (async () => {
      try {
        const payload = await client.bootstrap();
        keeper.takeSnapshot(payload, load.askedAt);
        if (!silent) set({ bootError: null, isBootstrapping: false });
        return true;
      } catch (error) {
        const text = toErrorMessage(error, texts.loadFailed);
        if (!silent) set({ bootError: text, isBootstrapping: false });
        notify.error(text);
        return false;
      } finally {
        if (running === load) running = null;
      }
    })();
    return load;
  };

  const reloadAfter = (current: Load, silent: boolean): Promise<boolean> => {
    if (queued) {
      // One caller that wants the loading view gets it for all of them.
      queued.silent &&= silent;
      return queued.promise;
    }
    const next = { silent, promise: Promise.resolve(false) };
    next.promise = current.promise.then(() => {
      queued = null;
      return start(next.silent).promise;
    });
    queued = next;
    return next.promise;
  };

  return {
    ...initialBootFields(),

    loadApp(options = {}) {
      const silent = options.silent ?? false;
      if (!running) return start(silent).promise;
      // Nothing changed since the running load was asked for: its snapshot answers this caller too.
      if (running.askedAt === keeper.generation) return running.promise;
      return reloadAfter(running, silent);
    },

    applyDetection(detection) {
      keeper.record((current) => ({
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
        get().applyDetection(await client.detectObs());
        return true;
      } catch (error) {
        notify.error(toErrorMessage(error, texts.detectFailed));
        return false;
      } finally {
        set({ isSetupWorking: false });
      }
    },

    // Both store a folder; a settings save waits for them (see SaveTurns).
    chooseObsDirectory(options = {}) {
      // A canceled picker answers with a fresh detection of the folder kept.
      return turns.runChoice(() => storeFolder(() => client.chooseObsDirectory(), options.silent ?? false, texts.chooserFailed, () => {}));
    },

    saveObsPath(path) {
      return turns.runChoice(() =>
        storeFolder(() => client.saveObsPath(path), false, texts.saveObsFailed, (detection) => {
          notify.error(detection.message || texts.saveObsFailed);
        }),
      );
    },
  };
}
