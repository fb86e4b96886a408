import { CircleCheck, LoaderCircle, TriangleAlert, X } from 'lucide-react';
import type { InstallPluginResponse, InstallProgressPayload } from '../../api/types';
import { cx } from '../../components/Button';
import { describeInstallPhase, type InstallTone } from '../../rules/installFlow';
import { installAnnouncement, useAlertWords, useLiveWords } from './installAnnouncement';

export interface InstallStatusBannerProps {
  pluginName: string;
  progress: InstallProgressPayload;
  lastResponse: InstallPluginResponse | null;
  onOpenDetails: () => void;
  onClear?: () => void;
  /**
   * The progress dialog lies over the banner and says what happens: the banner
   * keeps quiet meanwhile, and its spinner stops (under the blurred dialog it
   * would have the whole window redrawn every frame).
   */
  covered?: boolean;
  /** The run shown, for what has been told of it already. */
  run?: string;
  /** False for a run whose reply never reaches the page: its final event is its ending. */
  replyComing?: boolean;
}

const TONE_CLASSES: Record<InstallTone, { frame: string; bar: string }> = {
  success: { frame: 'badge-tone-success', bar: 'bg-[var(--badge-success-fg)]' },
  danger: { frame: 'badge-tone-danger', bar: 'bg-[var(--badge-danger-fg)]' },
  warning: { frame: 'badge-tone-warning', bar: 'bg-[var(--badge-warning-fg)]' },
  active: { frame: 'border-primary/30 bg-accent-12 text-primary', bar: 'bg-primary' },
};

function ToneIcon({ tone, still }: { tone: InstallTone; still: boolean }) {
  if (tone === 'success') return <CircleCheck size={18} aria-hidden="true" />;
  if (tone === 'active') return <LoaderCircle size={18} className={still ? undefined : 'animate-spin'} aria-hidden="true" />;
  return <TriangleAlert size={18} aria-hidden="true" />;
}

/** The running or last install, kept under the header while a progress exists. */
export function InstallStatusBanner({
  pluginName,
  progress,
  lastResponse,
  onOpenDetails,
  onClear,
  covered = false,
  run = progress.pluginId,
  replyComing = true,
}: InstallStatusBannerProps) {
  const view = describeInstallPhase(pluginName, progress, lastResponse, replyComing);
  const announcement = installAnnouncement(progress, lastResponse, { pluginName, replyComing });
  const words = installAnnouncement(progress, lastResponse, { replyComing });
  const status = useLiveWords(run, words.polite, announcement.polite, !covered);
  const alerting = useAlertWords(run, words.urgent, !covered);
  const terminal = progress.terminal === true;
  const width = Math.max(progress.progress, terminal ? 100 : 6);
  const tone = TONE_CLASSES[view.tone];
  return (
    <div className="flex items-stretch gap-2" data-testid="install-status-banner" data-install-tone={view.tone}>
      {/*
        While covered, the status takes what the dialog says, so shown again it says nothing; what the
        dialog did not say comes once the banner is back. The alert holds a failure only while it is news,
        so it is not said again when the dialog has said it or when it comes back from under the dialog.
      */}
      <span className="sr-only" aria-hidden={covered || undefined}>
        <span role="status">{status}</span>
        <span role="alert">{alerting ? announcement.urgent : ''}</span>
      </span>
      <button
        type="button"
        onClick={onOpenDetails}
        className="flex min-w-0 flex-1 items-center gap-3 rounded-xl border border-white/10 bg-white/3 px-3 py-2 text-left"
      >
        <span className={cx('flex h-9 w-9 shrink-0 items-center justify-center rounded-full border', tone.frame)}>
          <ToneIcon tone={view.tone} still={covered} />
        </span>
        <span className="min-w-0 flex-1">
          <span className="flex items-center justify-between gap-3">
            <span className="min-w-0">
              <span className="block truncate text-sm font-bold text-white" title={view.label}>
                {view.label}
              </span>
              <span className="block truncate text-xs text-slate-300" title={view.status}>
                {view.status}
              </span>
            </span>
            <span className="shrink-0 text-[11px] font-semibold uppercase tracking-wider text-slate-400">{view.percentLabel}</span>
          </span>
          <span className="mt-1.5 block h-1 overflow-hidden rounded-full bg-white/8">
            <span className={cx('block h-full rounded-full', tone.bar)} style={{ width: `${Math.min(100, width)}%` }} />
          </span>
          {view.detail && (
            <span className="mt-1 block truncate text-xs text-slate-400" title={view.detail}>
              {view.detail}
            </span>
          )}
          <span className="mt-0.5 block text-[11px] text-slate-500">
            Click to {terminal ? 'review details' : 'reopen progress'}
          </span>
        </span>
      </button>
      {terminal && onClear && (
        <button
          type="button"
          onClick={onClear}
          title="Dismiss install status"
          aria-label="Dismiss install status"
          className="ui-button-ghost flex w-9 shrink-0 items-center justify-center rounded-xl"
        >
          <X size={16} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
