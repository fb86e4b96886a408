import { toErrorMessage } from '../../api/commandClient';
import { texts } from '../texts';
import type { BootActions, BootFields, SliceContext } from '../types';

export function initialBootFields(): BootFields {
  return { bootstrap: null, bootError: null, isBootstrapping: true, isSetupWorking: false };
}

/** Start-up snapshot, and the three setup actions that find or choose the OBS folder. */
export function createBootSlice({ set, get, deps, patchBootstrap }: SliceContext): BootFields & BootActions {
  const { client, notify } = deps;
  let runningLoad: Promise<boolean> | null = null;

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

  return {
    ...initialBootFields(),

    loadApp(options = {}) {
      if (runningLoad) return runningLoad;
      const silent = options.silent ?? false;
      if (!silent) set({ isBootstrapping: true, bootError: null });
      runningLoad = (async () => {
        try {
          const payload = await client.bootstrap();
          set(silent ? { bootstrap: payload } : { bootstrap: payload, bootError: null, isBootstrapping: false });
          return true;
        } catch (error) {
          const text = toErrorMessage(error, texts.loadFailed);
          if (!silent) set({ bootError: text, isBootstrapping: false });
          notify.error(text);
          return false;
        } finally {
          runningLoad = null;
        }
      })();
      return runningLoad;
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
        get().applyDetection(await client.detectObs());
        return true;
      } catch (error) {
        notify.error(toErrorMessage(error, texts.detectFailed));
        return false;
      } finally {
        set({ isSetupWorking: false });
      }
    },

    async chooseObsDirectory() {
      set({ isSetupWorking: true });
      try {
        const detection = await client.chooseObsDirectory();
        get().applyDetection(detection);
        if (detection.storedPath) {
          await get().loadApp();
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
        get().applyDetection(detection);
        if (detection.storedPath) {
          await get().loadApp();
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
  };
}
