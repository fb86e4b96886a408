import type { InstallPluginResponse, InstallProgressPayload } from '../api/types';
import { shownLines, shownText, type ShownText } from './shownText';

export type InstallPhase =
  | 'cancelled'
  | 'failed'
  | 'review'
  | 'manual'
  | 'success'
  | 'preparing'
  | 'downloading'
  | 'extracting'
  | 'installing';

export type InstallTone = 'success' | 'danger' | 'warning' | 'active';

type Progress = InstallProgressPayload | null | undefined;
type Reply = InstallPluginResponse | null | undefined;

/**
 * `replyComing` is false for a run whose reply never reaches the page (begun
 * before the page loaded, or its answer lost): its final event is its ending.
 */
export function getInstallPhase(progress: Progress, reply: Reply, replyComing = true): InstallPhase {
  const stage = progress?.stage;
  if (stage === 'canceled' || reply?.code === 'CANCELED') return 'cancelled';
  if (stage === 'error') return 'failed';
  if (stage === 'review' || reply?.reviewPlan) return 'review';
  if (stage === 'manual') return 'manual';
  if (stage === 'completed' && (reply?.success === true || (!replyComing && progress?.terminal === true))) return 'success';
  if (stage === 'preparing') return 'preparing';
  if (stage === 'downloading' || stage === 'verifying') return 'downloading';
  if (stage === 'extracting' || stage === 'inspecting') return 'extracting';
  return 'installing';
}

const ACTIVE_PHASES: readonly InstallPhase[] = ['preparing', 'downloading', 'extracting', 'installing'];

export function isActivePhase(phase: InstallPhase, progress: Progress): boolean {
  return progress?.terminal !== true && ACTIVE_PHASES.includes(phase);
}

export function isFollowUpRequired(reply: Reply): boolean {
  const record = reply?.installedPlugin;
  if (!record) return false;
  return (
    record.status === 'manual-step' ||
    record.verificationStatus === 'unverified' ||
    record.verificationStatus === 'missing-files'
  );
}

/** What the banner, the live regions and the toasts about a run show; the native side's texts escaped. */
export interface InstallPhaseView {
  phase: InstallPhase;
  label: ShownText;
  status: ShownText;
  detail: ShownText | undefined;
  percentLabel: string;
  tone: InstallTone;
}

function firstPresent(...values: Array<string | null | undefined>): string | undefined {
  for (const value of values) if (value) return value;
  return undefined;
}

export function describeInstallPhase(
  pluginName: string | null | undefined,
  progress: Progress,
  reply: Reply,
  replyComing = true,
): InstallPhaseView {
  const phase = getInstallPhase(progress, reply, replyComing);
  const label = shownText(pluginName?.trim() || 'Plugin installation');
  const view = (status: string, detail: string | undefined, percentLabel: string, tone: InstallTone): InstallPhaseView => ({
    phase,
    label,
    status: shownText(status),
    detail: detail === undefined ? undefined : shownText(detail),
    percentLabel,
    tone,
  });
  switch (phase) {
    case 'success':
      return isFollowUpRequired(reply)
        ? view('Follow-up required', firstPresent(progress?.detail, reply?.message), 'Attention', 'warning')
        : view('Installed successfully', firstPresent(progress?.detail, reply?.message), 'Done', 'success');
    case 'failed':
      return view('Installation failed', firstPresent(progress?.detail, progress?.message, reply?.message), 'Failed', 'danger');
    case 'cancelled':
      return view('Installation canceled', firstPresent(progress?.detail, reply?.message), 'Canceled', 'warning');
    case 'review':
      return view(
        'Review required',
        firstPresent(reply?.reviewPlan?.summary, progress?.detail, progress?.message),
        'Review',
        'warning',
      );
    case 'manual':
      return reply?.installerStarted
        ? view(
            'Waiting for installer to complete',
            firstPresent(progress?.detail) ?? 'Complete the installer in the external window to continue.',
            'Waiting',
            'warning',
          )
        : view(
            'Installer ready to open',
            firstPresent(progress?.detail) ?? 'Open the downloaded installer to continue.',
            'Ready',
            'warning',
          );
    default:
      return view(progress?.message ?? '', firstPresent(progress?.detail), `${progress?.progress ?? 0}%`, 'active');
  }
}

export interface InstallStep {
  key: string;
  label: string;
}

export const INSTALL_STEPS: readonly InstallStep[] = [
  { key: 'preparing', label: 'Preparing' },
  { key: 'downloading', label: 'Downloading' },
  { key: 'verifying', label: 'Verifying' },
  { key: 'extracting', label: 'Extracting' },
  { key: 'inspecting', label: 'Inspecting package' },
  { key: 'installing', label: 'Installing' },
  { key: 'launching-installer', label: 'Launching installer' },
];

/** Index of the step a stage marks as current. */
export function currentStepIndex(stage: string | null | undefined): number {
  switch (stage) {
    case 'preparing':
      return 0;
    case 'downloading':
      return 1;
    case 'verifying':
      return 2;
    case 'extracting':
      return 3;
    case 'inspecting':
    case 'review':
      return 4;
    case 'launching-installer':
      return 6;
    default:
      return 5;
  }
}

export interface InstallTitleFacts {
  phase: InstallPhase;
  followUp: boolean;
  theme: boolean;
  script: boolean;
  installerStarted: boolean;
}

export function installModalTitle({ phase, followUp, theme, script, installerStarted }: InstallTitleFacts): string {
  switch (phase) {
    case 'failed':
      return 'Installation failed';
    case 'cancelled':
      return 'Installation canceled';
    case 'review':
      return theme ? 'Theme review required' : 'Review required';
    case 'manual':
      return installerStarted ? 'Waiting for installer to complete' : 'Installer downloaded';
    case 'success':
      if (script) return 'OBS Script Installed';
      if (followUp) return theme ? 'Theme copied with follow-up required' : 'Install completed with follow-up required';
      return theme ? 'Theme installed' : 'Installation completed';
    default:
      return theme ? 'Installing theme' : 'Installing plugin';
  }
}

export function isDownloadPhase(phase: InstallPhase): boolean {
  return phase === 'preparing' || phase === 'downloading';
}

export function cancelInstallLabel(phase: InstallPhase): string {
  return isDownloadPhase(phase) ? 'Cancel download' : 'Stop install safely';
}

export function cancelInstallDescription(phase: InstallPhase): string {
  return isDownloadPhase(phase)
    ? 'This will stop the current download, remove any partial file, and return the plugin to a retryable state.'
    : 'This will stop the install after the current step, clean temporary files where possible, and leave the plugin ready to retry.';
}

export const CANCELED_SENTENCE = 'Download canceled. No files were installed.';

export function installedLocationsDescription(theme: boolean, legacyQss: boolean): string {
  if (theme && legacyQss) {
    return 'Installed as an OBS theme package in your OBS themes folder. This package uses the legacy .qss theme format.';
  }
  if (theme) return 'Installed as an OBS theme package in your OBS themes folder.';
  return 'These are the tracked install locations for the completed install.';
}

/**
 * The progress a reply leaves when no terminal event saying its ending is
 * shown, so the display never stays on a running step, or on another run's
 * ending, after the install has ended.
 */
export function progressFromReply(pluginId: string, reply: InstallPluginResponse): InstallProgressPayload {
  const base = { pluginId, progress: 100, terminal: true } as const;
  if (reply.success) {
    if (reply.installerStarted || reply.manualInstallerPath) {
      return { ...base, stage: 'manual', message: reply.message, detail: null };
    }
    return { ...base, stage: 'completed', message: reply.message, detail: null };
  }
  if (reply.code === 'REVIEW_REQUIRED') return { ...base, stage: 'review', message: reply.message, detail: null };
  if (reply.code === 'MANUAL_ONLY') return { ...base, stage: 'manual', message: reply.message, detail: null };
  return { ...base, stage: 'error', message: 'Installation failed', detail: reply.message };
}

/**
 * Whether a terminal progress says the ending a run's reply says. Events name
 * only the plugin, so a terminal one may be an earlier run's; the reply is
 * the run's own and has the last word.
 */
export function endingMatchesReply(progress: InstallProgressPayload, reply: InstallPluginResponse): boolean {
  if (progress.terminal !== true) return false;
  switch (progress.stage) {
    case 'completed':
    case 'manual':
      return reply.success;
    case 'review':
      return reply.code === 'REVIEW_REQUIRED';
    case 'canceled':
      return reply.code === 'CANCELED';
    case 'error':
      // The engine's failure event carries the reply's message.
      return !reply.success && reply.code !== 'CANCELED' && reply.code !== 'REVIEW_REQUIRED' && progress.detail === reply.message;
    default:
      return false;
  }
}

/** What an install's reply means for the page, once its progress is settled. */
export type InstallOutcome =
  | { kind: 'canceled' }
  | { kind: 'installed'; notice: 'success' | 'message' | null }
  | { kind: 'manual-only' }
  | { kind: 'review' }
  /** Files are in the way and no overwrite was asked yet: the question to ask. */
  | { kind: 'conflict'; question: ShownText }
  /** A run of the add-on was already going (begun before a reload, say): the page follows that one. */
  | { kind: 'already-running' }
  | { kind: 'failed' };

/** How many conflicting files the overwrite question lists. */
export const CONFLICTS_SHOWN = 6;

export function installOutcome(reply: InstallPluginResponse, overwriteAsked: boolean, overwriteQuestion: string): InstallOutcome {
  if (reply.success) {
    if (reply.installerStarted) return { kind: 'installed', notice: 'success' };
    if (reply.manualInstallerPath) return { kind: 'installed', notice: 'message' };
    return { kind: 'installed', notice: reply.installedPlugin ? 'success' : null };
  }
  switch (reply.code) {
    case 'CANCELED':
      return { kind: 'canceled' };
    case 'MANUAL_ONLY':
      return { kind: 'manual-only' };
    case 'REVIEW_REQUIRED':
      return { kind: 'review' };
    case 'INSTALL_IN_PROGRESS':
      return { kind: 'already-running' };
    case 'FILE_CONFLICT': {
      if (overwriteAsked) return { kind: 'failed' };
      const conflicts = (reply.conflicts ?? []).slice(0, CONFLICTS_SHOWN).map(shownText);
      // Each part escaped on its own line: only the question's own line breaks stay.
      const parts = [shownText(reply.message), ...(conflicts.length > 0 ? [conflicts.join('\n')] : []), shownText(overwriteQuestion)];
      return { kind: 'conflict', question: shownLines(parts.join('\n\n')) };
    }
    default:
      return { kind: 'failed' };
  }
}
