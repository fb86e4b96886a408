import { isAnswerLost, toErrorMessage } from '../../api/commandClient';
import type {
  InstallHistoryEntry,
  InstalledPluginRecord,
  InstallPluginResponse,
  InstallProgressPayload,
  UninstallPluginResponse,
} from '../../api/types';
import { pluginAnalyticsProperties } from '../../analytics/properties';
import { describeInstallPhase, endingMatchesReply, getInstallPhase, installOutcome, progressFromReply } from '../../rules/installFlow';
import { isShownRemoved } from '../../rules/installedRows';
import { isStaleViewRefusal } from '../../rules/refusals';
import { isSetupDone } from '../../rules/settings';
import { texts } from '../texts';
import type { InstallActions, InstallFields, InstallOptions, SliceContext } from '../types';
import { rereadStored } from './lostAnswer';

export function initialInstallFields(): InstallFields {
  return {
    installingPluginId: null,
    installRun: 0,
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

/** The final event the page gives a run that failed without one of its own. */
function failedRecord(pluginId: string, detail: string): InstallProgressPayload {
  return { pluginId, stage: 'error', progress: 100, message: 'Installation failed', detail, terminal: true };
}

/** A run no reply tells of has ended: it stored what it did, and the snapshot read now shows it. */
function readWhatItStored({ get, keeper }: Pick<SliceContext, 'get' | 'keeper'>) {
  keeper.touch();
  void get().loadApp({ silent: true });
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

type Install = InstallActions['installPlugin'];

function lookUp(ctx: SliceContext, pluginId: string) {
  const before = ctx.get().bootstrap;
  return {
    before,
    entry: before?.plugins.find((plugin) => plugin.id === pluginId),
    record: before?.installedPlugins.find((installed) => installed.pluginId === pluginId),
  };
}

// The outcome of the run the dialog and banner show is told by them; its toast only shows it.
const SAID_BY_INSTALL_VIEW = { alreadySaid: true } as const;

/** What the page knows of one install run. */
interface Run {
  id: number;
  pluginId: string;
  /** Its command answered: its events, arriving late, change nothing. */
  answered: boolean;
  /**
   * No reply of it will tell how it ends: its answer was lost, or it answered
   * that a run of the plugin was already going, which the page follows. Its
   * plugin's events are all the page hears of it.
   */
  replyless?: boolean;
  /** The last event of its plugin while it waited for its reply. */
  heard?: InstallProgressPayload;
}

/** One install run: the shown progress, the command, and what its reply means. */
async function runInstall(ctx: SliceContext, install: Install, run: Run, options: InstallOptions): Promise<InstallPluginResponse | undefined> {
  const { set, get, deps, keeper } = ctx;
  const { client, notify, track } = deps;
  const { pluginId } = run;
  const { before, entry, record } = lookUp(ctx, pluginId);
  set({
    installRun: run.id,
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
  // A later run owns the dialog, the banner and the retry; this one's outcome becomes a toast.
  const shown = () => get().installRun === run.id;
  const name = entry?.name ?? pluginId;

  // The native side no longer installs once it answered: the plugin's buttons
  // come back then, not after the reload that follows.
  const answered = () => {
    run.answered = true;
    if (get().installingPluginId === pluginId) set({ installingPluginId: null });
  };
  let reply: InstallPluginResponse;
  try {
    reply = await client.installPlugin({
      pluginId,
      packageId: options.packageId,
      overwrite: options.overwrite,
      githubAssetName: options.githubAssetName,
      githubAssetUrl: options.githubAssetUrl,
    });
    answered();
  } catch (error) {
    answered();
    if (isAnswerLost(error)) {
      lostRun(ctx, run);
      return undefined;
    }
    const text = toErrorMessage(error, texts.installFailed);
    const failed = failedRecord(pluginId, text);
    track('plugin_install_fail', pluginAnalyticsProperties(entry, get().bootstrap, record, { code: 'unexpected-error', message: text }));
    if (shown()) {
      set({ cancelingInstallPluginId: null, installProgress: failed });
      notify.error(text, SAID_BY_INSTALL_VIEW);
    } else {
      notify.error(earlierRunText(name, failed, null));
    }
    return undefined;
  }

  const outcome = installOutcome(reply, options.overwrite === true, texts.overwriteQuestion);
  if (outcome.kind === 'already-running') {
    track('plugin_install_fail', pluginAnalyticsProperties(entry, get().bootstrap, record, { code: reply.code, message: reply.message }));
    followRunning(ctx, run, reply, name);
    return reply;
  }
  if (outcome.kind === 'canceled') {
    keeper.touch();
    if (shown()) {
      const held = get().installProgress;
      const alreadyCanceled = held?.pluginId === pluginId && held.stage === 'canceled';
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
    } else {
      notify.message(earlierRunText(name, progressFromReply(pluginId, reply), reply));
    }
    await get().loadApp({ silent: true });
    return reply;
  }

  if (shown()) {
    set({ lastInstallResponse: reply });
    settleProgress(ctx, pluginId, reply);
  }
  if (outcome.kind === 'installed') {
    await finishInstalled(ctx, reply, shown() ? outcome.notice : 'success', { entry, record }, shown);
    return reply;
  }

  track(
    'plugin_install_fail',
    pluginAnalyticsProperties(entry, get().bootstrap, record, {
      code: reply.code ?? 'unknown',
      message: reply.message,
    }),
  );
  if (outcome.kind === 'manual-only') {
    const current = get().bootstrap?.plugins.find((plugin) => plugin.id === pluginId);
    if (current) await get().openExternal(current.manualInstallUrl ?? current.homepageUrl);
    return reply;
  }
  if (outcome.kind === 'failed' && isStaleViewRefusal('install', reply.message)) {
    // Setup was taken back elsewhere (a reset): the snapshot read now brings the setup screen.
    const read = await rereadStored(ctx);
    const stored = get().bootstrap;
    if (read && stored && !isSetupDone(stored.settings) && shown()) {
      // The dialog goes with the screen it was on; held open, it would hold every toast.
      set(installsAfterReset);
      notify.error(reply.message);
      return reply;
    }
  }
  if (!shown()) {
    // Asking to overwrite now would start a run over the one the dialog shows.
    const text = earlierRunText(name, progressFromReply(pluginId, reply), reply);
    if (outcome.kind === 'review') notify.message(text);
    else notify.error(text);
    return reply;
  }
  if (outcome.kind === 'review') return reply;
  if (outcome.kind === 'conflict' && deps.confirm(outcome.question)) {
    return install(pluginId, { ...options, overwrite: true });
  }
  notify.error(reply.message || texts.installFailed, SAID_BY_INSTALL_VIEW);
  // Declined: the files in the way may be the add-on's own, installed from
  // elsewhere; shown as stored, it is offered as installed, not asked about again.
  if (outcome.kind === 'conflict') await rereadStored(ctx);
  return reply;
}

/**
 * A run whose reply was lost: it may still be running, and its reply never
 * comes. From now on it is like a run the page did not start: its events,
 * its final one included, tell how it ends. What it stored is read afresh.
 */
function lostRun(ctx: SliceContext, run: Run) {
  run.replyless = true;
  if (ctx.get().installRun === run.id) ctx.set({ installRun: 0, cancelingInstallPluginId: null });
  void rereadStored(ctx);
}

/**
 * The native side answered that a run of the plugin was already going (one
 * begun before a reload, or whose answer was lost): the page follows that
 * run, whose events tell how it ends, as a run it did not start. Until the
 * first of them comes, the dialog shows the native side's answer.
 */
function followRunning(ctx: SliceContext, run: Run, reply: InstallPluginResponse, name: string) {
  const { get, set, deps } = ctx;
  run.replyless = true;
  const heard = run.heard;
  if (get().installRun === run.id) {
    set({
      installRun: 0,
      lastInstallResponse: null,
      installProgress: heard ?? { ...preparingRecord(run.pluginId), detail: reply.message },
    });
  } else if (heard?.terminal === true) {
    tellEnding(deps, name, heard);
  }
  // It ended while this run's reply was on its way.
  if (heard?.terminal === true) readWhatItStored(ctx);
}

/** The outcome of a run the dialog no longer shows: "Tuna — Review required: <why>". */
function earlierRunText(name: string, progress: InstallProgressPayload, reply: InstallPluginResponse | null, replyComing = true): string {
  const view = describeInstallPhase(name, progress, reply, replyComing);
  return view.detail ? `${view.label} — ${view.status}: ${view.detail}` : `${view.label} — ${view.status}`;
}

/** The final event of a run no reply tells of, as a toast: the dialog and banner show another run. */
function tellEnding(deps: SliceContext['deps'], name: string, ending: InstallProgressPayload) {
  const phase = getInstallPhase(ending, null, false);
  const text = earlierRunText(name, ending, null, false);
  if (phase === 'success') deps.notify.success(text);
  else if (phase === 'failed') deps.notify.error(text);
  else deps.notify.message(text);
}

/**
 * The records with `record` in place of any of its plugin, in the native side's
 * order (by plugin id), so no row moves when the next snapshot arrives.
 */
function withRecord(records: InstalledPluginRecord[], record: InstalledPluginRecord): InstalledPluginRecord[] {
  const others = records.filter((existing) => existing.pluginId !== record.pluginId);
  const at = others.findIndex((existing) => existing.pluginId > record.pluginId);
  return at < 0 ? [...others, record] : [...others.slice(0, at), record, ...others.slice(at)];
}

// The run's reply decides how its dialog ends: a terminal event saying the same
// ending stays (it says more), a running step or another ending gives way. A
// late event of an earlier run of the plugin may have said that other ending.
function settleProgress({ get, set }: SliceContext, pluginId: string, reply: InstallPluginResponse) {
  const held = get().installProgress;
  if (held && held.pluginId === pluginId && !endingMatchesReply(held, reply)) {
    set({ installProgress: progressFromReply(pluginId, reply) });
  }
}

async function finishInstalled(
  { set, get, deps, keeper }: SliceContext,
  reply: InstallPluginResponse,
  notice: 'success' | 'message' | null,
  { entry, record }: Pick<ReturnType<typeof lookUp>, 'entry' | 'record'>,
  shown: () => boolean,
) {
  const installed = reply.installedPlugin;
  if (installed) {
    keeper.record((current) => ({ ...current, installedPlugins: withRecord(current.installedPlugins, installed) }));
  } else {
    keeper.touch();
  }
  if (notice !== null) {
    if (shown()) deps.notify[notice](reply.message, SAID_BY_INSTALL_VIEW);
    else deps.notify[notice](reply.message);
  }
  deps.track(
    'plugin_install_success',
    pluginAnalyticsProperties(entry, get().bootstrap, installed ?? record, {
      installerStarted: reply.installerStarted === true,
      requiresRestart: reply.requiresRestart,
      installKind: installed?.installKind ?? null,
      sourceType: installed?.sourceType ?? null,
    }),
  );
  await get().loadApp({ silent: true });
  if (shown()) set({ cancelingInstallPluginId: null });
}

function uninstallHistoryEntry(
  pluginId: string,
  name: string,
  record: InstalledPluginRecord | undefined,
  reply: UninstallPluginResponse,
  now: Date,
): InstallHistoryEntry {
  return {
    pluginId,
    pluginName: name,
    version: record?.installedVersion ?? null,
    action: 'uninstall',
    managed: record ? record.managed : true,
    installLocation: record?.installLocation ?? null,
    message: reply.message,
    timestamp: now.toISOString(),
    fileCount: reply.removedFiles,
    backupRoot: record?.backup?.backupRoot ?? null,
    verificationStatus: record?.verificationStatus ?? null,
  };
}

/** One install at a time with its progress, cancelling, uninstall and adopting an outside install. */
export function createInstallsSlice(ctx: SliceContext): InstallFields & InstallActions {
  const { set, get, deps, keeper } = ctx;
  const { client, notify } = deps;
  let runs = 0;
  // The latest run of each plugin this page started. Events carry no run, only
  // the plugin: an event is taken as its plugin's latest run's.
  const latestRuns = new Map<string, Run>();

  const installPlugin: Install = async (pluginId, options = {}) => {
    const run: Run = { id: ++runs, pluginId, answered: false };
    latestRuns.set(pluginId, run);
    set({ installingPluginId: pluginId });
    try {
      return await runInstall(ctx, installPlugin, run, options);
    } finally {
      if (get().installingPluginId === pluginId) set({ installingPluginId: null });
    }
  };

  // An event of the page's own run that already answered (its reply came
  // first), or of an earlier run still on its way while the dialog shows a later one.
  const fromOtherRun = (run: Run) => run.answered || run.id !== get().installRun;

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
        if (reply.canceled) return;
        const { installRun, installProgress: held } = get();
        if (installRun === 0 && held?.pluginId === pluginId && held.terminal !== true) {
          // No reply tells of the run shown, and none is going: its call never
          // reached the native side, or its end was not heard. What is stored tells the rest.
          set({
            cancelingInstallPluginId: null,
            installProgress: failedRecord(pluginId, reply.message),
          });
          notify.error(reply.message, SAID_BY_INSTALL_VIEW);
          readWhatItStored(ctx);
          return;
        }
        set({ cancelingInstallPluginId: null });
        notify.error(reply.message);
      } catch (error) {
        set({ cancelingInstallPluginId: null });
        notify.error(toErrorMessage(error, texts.cancelFailed));
      }
    },

    async uninstallPlugin(pluginId) {
      const { entry, record } = lookUp(ctx, pluginId);
      set({ uninstallingPluginId: pluginId });
      let reply: UninstallPluginResponse;
      try {
        reply = await client.uninstallPlugin(pluginId);
      } catch (error) {
        const lost = isAnswerLost(error);
        const text = lost ? '' : toErrorMessage(error, texts.uninstallFailed);
        if (!lost && !isStaleViewRefusal('uninstall', text)) {
          set({ uninstallingPluginId: null });
          notify.error(text);
          return false;
        }
        // A lost answer (removed or not), or a refusal that asking again would
        // repeat (removed or changed from elsewhere): the snapshot read now tells.
        const read = await rereadStored(ctx);
        set({ uninstallingPluginId: null });
        const shown = get().bootstrap;
        const gone = read && !shown?.installedPlugins.some((installed) => installed.pluginId === pluginId);
        // Only a removal deletes: a record a reset forgot leaves the files where they were.
        const removed = gone && isShownRemoved(shown?.installHistory ?? [], shown?.installedPlugins ?? [], pluginId);
        if (removed) notify.success(`${entry?.name ?? pluginId} was deleted.`);
        else if (!lost) notify.error(text);
        // The confirmation closes once the page shows what is stored; after a
        // lost answer only when the plugin is gone, as it may not have run.
        return lost ? gone : read;
      }
      set({ uninstallingPluginId: null });
      const name = entry?.name ?? pluginId;
      keeper.record((current) => ({
        ...current,
        installedPlugins: current.installedPlugins.filter((installed) => installed.pluginId !== pluginId),
        installHistory: [...current.installHistory, uninstallHistoryEntry(pluginId, name, record, reply, deps.now())],
      }));
      notify.success(`${name} was deleted.`);
      void get().loadApp({ silent: true });
      return reply.success;
    },

    async adoptInstallation(pluginId) {
      set({ adoptingPluginId: pluginId });
      try {
        await client.adoptInstallation(pluginId);
      } catch (error) {
        if (isAnswerLost(error)) {
          // Adopted or not: the snapshot read now tells.
          await rereadStored(ctx);
        } else {
          const text = toErrorMessage(error, texts.adoptFailed);
          // The outside install went away: the row shows what is stored instead.
          if (isStaleViewRefusal('adopt', text)) await rereadStored(ctx);
          notify.error(text);
        }
        set({ adoptingPluginId: null });
        return false;
      }
      keeper.touch();
      notify.success(texts.adopted);
      // The screen stays: the row changes in place once the snapshot holds the adoption.
      const loaded = await get().loadApp({ silent: true });
      set({ adoptingPluginId: null });
      return loaded;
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
      const run = latestRuns.get(payload.pluginId);
      // A run the page did not start (begun before the page loaded), or one no reply will tell of.
      const replyless = run === undefined || run.replyless === true;
      if (replyless) {
        const terminal = payload.terminal === true;
        if (terminal) readWhatItStored(ctx);
        // Never in the dialog of a run the page started: its ending is told apart.
        if (get().installRun !== 0 && get().installProgress !== null) {
          if (terminal) tellEnding(deps, lookUp(ctx, payload.pluginId).entry?.name ?? payload.pluginId, payload);
          return;
        }
      } else {
        if (!run.answered) run.heard = payload;
        if (fromOtherRun(run)) return;
      }
      const held = get().installProgress;
      if (held && held.pluginId === payload.pluginId && held.stage === 'canceled' && held.terminal === true) {
        set({ cancelingInstallPluginId: null });
        return;
      }
      const samePlugin = held !== null && held.pluginId === payload.pluginId;
      set({
        ...(replyless ? { installRun: 0, lastInstallResponse: null } : {}),
        installProgress: payload,
        isInstallProgressVisible: samePlugin ? get().isInstallProgressVisible : true,
        ...(payload.terminal === true ? { cancelingInstallPluginId: null } : {}),
      });
    },
  };
}
