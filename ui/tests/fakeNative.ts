import type {
  AppSettings,
  BootstrapPayload,
  InstalledPluginRecord,
  InstallHistoryEntry,
  InstallRequest,
  ObsDetectionState,
} from '../api/types';
import { ANSWER_LOST } from '../api/bridge';
import { GUIDED_INSTALL_REFUSAL, NO_ADOPTABLE_REFUSAL, NOT_CONFIGURED_REFUSAL, NOT_TRACKED_REFUSAL } from '../rules/refusals';
import type { AppStoreDeps } from '../store/appStore';
import { makeBootstrap, makeDetection, makeInstallResponse, makeRecord, makeSettings } from './fixtures';

/** How the page bridge fails a call whose answer never came back. */
export function lostAnswer(): Error {
  return Object.assign(new Error('TypeError: Failed to fetch'), { name: ANSWER_LOST });
}

/** Lets every promise chain that can run now run to its end. */
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

interface HeldAnswer {
  cmd: string;
  give(): void;
}

/**
 * A native side for store tests: each command reads and changes its state
 * the moment the request arrives, as the real one does, and its answer
 * reaches the page only when the test lets it (`answer`). So a test can
 * hold a snapshot that was read before a change and let it land after.
 */
export class FakeNative {
  state: BootstrapPayload;
  private held: HeldAnswer[] = [];
  private refusals = new Map<string, unknown>();
  private lost = new Set<string>();
  readonly calls: Array<{ cmd: string; args: unknown }> = [];

  constructor(initial: BootstrapPayload) {
    this.state = structuredClone(initial);
  }

  /** Runs `work` now against the state; its result is answered when the test says so. */
  private arrive<T>(cmd: string, args: unknown, work: () => T): Promise<T> {
    this.calls.push({ cmd, args });
    let outcome: { value: T } | { error: unknown };
    if (this.refusals.has(cmd)) {
      outcome = { error: this.refusals.get(cmd) };
      this.refusals.delete(cmd);
    } else {
      try {
        const value = structuredClone(work());
        outcome = this.lost.delete(cmd) ? { error: lostAnswer() } : { value };
      } catch (refusal) {
        // Refused by the native side's own checks, with its text.
        outcome = { error: refusal };
      }
    }
    return new Promise<T>((resolve, reject) => {
      this.held.push({ cmd, give: () => ('value' in outcome ? resolve(outcome.value) : reject(outcome.error)) });
    });
  }

  /** The next call of `cmd` changes nothing and is answered with `error`. */
  refuse(cmd: string, error: unknown): void {
    this.refusals.set(cmd, error);
  }

  /** The next call of `cmd` runs, but its answer is lost on the way back. */
  loseAnswer(cmd: string): void {
    this.lost.add(cmd);
  }

  /** Calls of `cmd` whose answer is still held. */
  pending(cmd: string): number {
    return this.held.filter((call) => call.cmd === cmd).length;
  }

  /** Gives the oldest held answer of `cmd` to the page and lets the page run on. */
  async answer(cmd: string): Promise<void> {
    const at = this.held.findIndex((call) => call.cmd === cmd);
    if (at < 0) throw new Error(`no held call of ${cmd}`);
    const [call] = this.held.splice(at, 1);
    call.give();
    await settle();
  }

  /** Answers `cmd` until none is held, also calls that answering brings. */
  async drain(cmd: string): Promise<void> {
    while (this.pending(cmd) > 0) await this.answer(cmd);
  }

  private detection(): ObsDetectionState {
    const storedPath = this.state.settings.obsPath ?? null;
    return makeDetection({ storedPath, isValid: storedPath !== null, installTargetPath: storedPath && `${storedPath}/obs-plugins/64bit` });
  }

  private history(pluginId: string, action: InstallHistoryEntry['action']): InstallHistoryEntry {
    return { pluginId, pluginName: pluginId, action, managed: true, message: `${action} ${pluginId}`, timestamp: '2025-03-05T11:00:00.000Z', fileCount: 1 };
  }

  /** The store's command client, as far as these tests reach. */
  readonly client = {
    // Records keyed by plugin id on disk come out in id order.
    bootstrap: () =>
      this.arrive('bootstrap', {}, () => ({
        ...this.state,
        installedPlugins: [...this.state.installedPlugins].sort((a, b) => (a.pluginId < b.pluginId ? -1 : 1)),
      })),
    saveAppSettings: (settings: AppSettings) =>
      this.arrive('save_app_settings', settings, () => {
        this.state.settings = { ...settings };
        return this.state.settings;
      }),
    detectObs: () => this.arrive('detect_obs', {}, () => this.detection()),
    chooseObsDirectory: () =>
      this.arrive('choose_obs_directory', {}, () => {
        this.state.settings = { ...this.state.settings, obsPath: '/picked/obs-studio', setupCompleted: true };
        this.state.obsDetection = this.detection();
        return this.state.obsDetection;
      }),
    // As the native side: stores the folder only; setup is marked complete by the page.
    saveObsPath: (path: string) =>
      this.arrive('save_obs_path', path, () => {
        this.state.settings = { ...this.state.settings, obsPath: path };
        this.state.obsDetection = this.detection();
        return this.state.obsDetection;
      }),
    installPlugin: (request: InstallRequest) =>
      this.arrive('install_plugin', request, () => {
        // As the native side: no folder, no install; files of a stored install in the way, a question.
        if (!this.state.settings.obsPath) {
          return makeInstallResponse({ success: false, code: 'OBS_PATH_INVALID', message: NOT_CONFIGURED_REFUSAL });
        }
        const present = this.state.installedPlugins.find((r) => r.pluginId === request.pluginId)?.installedFiles ?? [];
        if (present.length > 0 && request.overwrite !== true) {
          const message = `Installing ${request.pluginId} would overwrite files that already exist in the OBS plugin folder.`;
          return makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message, conflicts: present });
        }
        const record = makeRecord({ pluginId: request.pluginId });
        this.state.installedPlugins = [...this.state.installedPlugins.filter((r) => r.pluginId !== request.pluginId), record];
        this.state.installHistory = [...this.state.installHistory, this.history(request.pluginId, 'install')];
        return makeInstallResponse({ installedPlugin: record, message: `${request.pluginId} was installed successfully.` });
      }),
    uninstallPlugin: (pluginId: string) =>
      this.arrive('uninstall_plugin', pluginId, () => {
        // A record placed outside the app is only scanned, never stored.
        const record = this.state.installedPlugins.find((r) => r.pluginId === pluginId && r.managed);
        if (!record) throw NOT_TRACKED_REFUSAL;
        if ((record.installedFiles ?? []).length === 0 && (record.sourceType === 'manual' || record.sourceType === 'external-installer')) {
          throw GUIDED_INSTALL_REFUSAL;
        }
        this.state.installedPlugins = this.state.installedPlugins.filter((r) => r.pluginId !== pluginId);
        this.state.installHistory = [...this.state.installHistory, this.history(pluginId, 'uninstall')];
        return { success: true, message: 'Removed 1 tracked file(s).', removedFiles: 1, removedDirectories: 0 };
      }),
    adoptInstallation: (pluginId: string) =>
      this.arrive('adopt_installation', pluginId, () => {
        const found = this.state.installedPlugins.find((r) => r.pluginId === pluginId);
        if (!found) throw NO_ADOPTABLE_REFUSAL;
        if (found.managed) return found;
        const adopted: InstalledPluginRecord = { ...found, managed: true };
        this.state.installedPlugins = this.state.installedPlugins.map((r) => (r.pluginId === pluginId ? adopted : r));
        this.state.installHistory = [...this.state.installHistory, this.history(pluginId, 'adopt')];
        return adopted;
      }),
    resetAppState: () =>
      this.arrive('reset_app_state', {}, () => {
        this.state = { ...this.state, settings: makeSettings(), installedPlugins: [], installHistory: [], obsDetection: makeDetection() };
        return { message: 'App settings and tracked install history were reset.', path: null, count: null };
      }),
  } as unknown as AppStoreDeps['client'];
}

/** A set-up machine: OBS found, two managed plugins and one placed by hand. */
export function nativeWithPlugins(): FakeNative {
  return new FakeNative(
    makeBootstrap({
      settings: makeSettings({ obsPath: '/opt/obs-studio', setupCompleted: true }),
      installedPlugins: [
        makeRecord({ pluginId: 'tuna' }),
        makeRecord({ pluginId: 'move-transition' }),
        makeRecord({ pluginId: 'by-hand', managed: false, sourceType: 'manual' }),
      ],
    }),
  );
}
