import { Download, ExternalLink, RefreshCw, Sparkles, X } from 'lucide-react';
import type { AppUpdateProgressPayload, AppUpdateSnapshot } from '../../api/types';
import { Button } from '../../components/Button';
import { Shown } from '../../components/Shown';
import { MODAL_LEVEL, useFocusTrap } from '../../lib/focusTrap';
import { appUpdateProgressText } from '../../rules/format';
import type { SelfUpdateStatus, SelfUpdateDialogMode } from '../../rules/selfUpdate';

export interface AppUpdateDialogProps {
  snapshot: AppUpdateSnapshot;
  status: SelfUpdateStatus;
  progress: AppUpdateProgressPayload | null;
  isApplying: boolean;
  isRequired: boolean;
  /** "failure" shows a failed check, download or install as such, with a way to close it. */
  mode?: SelfUpdateDialogMode;
  onDownload: () => void;
  onInstall: () => void;
  onRetry: () => void;
  onDismiss: () => void;
  onClose?: () => void;
  onOpenManualFallback?: () => void;
}

const HIDDEN_STATUSES: SelfUpdateStatus[] = ['no-update', 'disabled', 'idle', 'checking'];

export function progressBarPercent(status: SelfUpdateStatus, progress: AppUpdateProgressPayload | null): number {
  const percent =
    typeof progress?.progressPercent === 'number' && Number.isFinite(progress.progressPercent)
      ? progress.progressPercent
      : status === 'ready-to-restart'
        ? 100
        : 8;
  return Math.min(100, Math.max(8, percent));
}

export function AppUpdateDialog({
  snapshot,
  status,
  progress,
  isApplying,
  isRequired,
  mode = 'offer',
  onDownload,
  onInstall,
  onRetry,
  onDismiss,
  onClose,
  onOpenManualFallback,
}: AppUpdateDialogProps) {
  const hidden = HIDDEN_STATUSES.includes(status);
  const cardRef = useFocusTrap<HTMLDivElement>(MODAL_LEVEL.selfUpdateDialog, !hidden);
  if (hidden) return null;
  const failure = mode === 'failure' || status === 'failed';
  const caption = failure ? 'Update failed' : isRequired ? 'Update required' : 'Update available';
  const title = failure
    ? 'The app update did not go through'
    : status === 'ready-to-restart'
      ? 'Restart to finish updating'
      : isRequired
        ? 'This app build needs an update'
        : 'A newer app build is ready';
  const showProgress = status === 'downloading' || status === 'ready-to-restart';

  return (
    <div className="backdrop-update fixed inset-0 z-50 flex items-end justify-end p-6" data-testid="app-update-layer">
      <div
        ref={cardRef}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="w-full max-w-md rounded-[24px] border border-white/10 bg-background-dark p-5 shadow-panel"
      >
        <div className="flex items-start gap-3">
          <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-accent-12 text-primary">
            <Sparkles size={18} aria-hidden="true" />
          </div>
          <div className="min-w-0">
            <p className="text-[11px] font-semibold uppercase tracking-wider text-primary">{caption}</p>
            <h2 className="text-base font-semibold text-white">{title}</h2>
            <p className="mt-1 whitespace-pre-line break-words text-sm text-slate-300" data-testid="app-update-message">
              <Shown text={snapshot.message} lines />
            </p>
          </div>
        </div>

        <div className="mt-4 rounded-xl border border-white/10 bg-white/3 p-3">
          <div className="flex items-start justify-between gap-3">
            <div className="min-w-0">
              <p className="break-all text-sm font-semibold text-white">
                v{snapshot.currentVersion}
                {snapshot.latestVersion && (
                  <>
                    {' → v'}
                    <Shown text={snapshot.latestVersion} />
                  </>
                )}
              </p>
              <p className="mt-0.5 break-all text-[11px] uppercase tracking-wide text-slate-400">
                {/* Its escapes read as written, not upper-cased. */}
                Channel:{' '}
                <span className="normal-case">
                  <Shown text={snapshot.updateChannel} />
                </span>
              </p>
            </div>
            {snapshot.selectedAssetName && (
              <span className="max-w-[12rem] shrink-0 truncate rounded-full border border-primary/30 bg-primary/10 px-2 py-0.5 text-[11px] font-semibold text-primary">
                <Shown text={snapshot.selectedAssetName} />
              </span>
            )}
          </div>
          {snapshot.selectedAssetReason && (
            <p className="mt-2 break-words text-xs text-slate-400">
              <Shown text={snapshot.selectedAssetReason} />
            </p>
          )}
        </div>

        {showProgress && (
          <div className="mt-4">
            <div className="flex items-center justify-between text-xs text-slate-400">
              <span>Download</span>
              <span data-testid="app-update-progress-text">{appUpdateProgressText(progress)}</span>
            </div>
            <div className="mt-1.5 h-2 overflow-hidden rounded-full bg-white/8">
              <div
                className="h-full rounded-full bg-primary transition-all"
                style={{ width: `${progressBarPercent(status, progress)}%` }}
                data-testid="app-update-progress-bar"
              />
            </div>
          </div>
        )}

        {snapshot.releaseNotes && (
          <div
            className="mt-4 max-h-40 overflow-y-auto whitespace-pre-wrap break-words rounded-xl border border-white/10 bg-white/2 p-3 text-xs text-slate-300"
            data-testid="app-update-release-notes"
          >
            <Shown text={snapshot.releaseNotes} lines />
          </div>
        )}

        <div className="mt-5 flex flex-wrap justify-end gap-2">
          {failure ? (
            <>
              {onClose && (
                <Button variant="ghost" onClick={onClose}>
                  <X size={16} aria-hidden="true" />
                  Close
                </Button>
              )}
              {onOpenManualFallback && (
                <Button variant="secondary" onClick={onOpenManualFallback}>
                  <ExternalLink size={16} aria-hidden="true" />
                  Manual download
                </Button>
              )}
              <Button onClick={onRetry}>
                <RefreshCw size={16} aria-hidden="true" />
                Retry
              </Button>
            </>
          ) : status === 'update-available' || status === 'update-required' ? (
            <>
              {!isRequired && (
                <Button variant="secondary" onClick={onDismiss}>
                  Remind me later
                </Button>
              )}
              <Button onClick={onDownload}>
                <Download size={16} aria-hidden="true" />
                Update
              </Button>
            </>
          ) : status === 'downloading' ? (
            <Button disabled>
              <RefreshCw size={16} className="animate-spin" aria-hidden="true" />
              Downloading update...
            </Button>
          ) : status === 'ready-to-restart' ? (
            <Button onClick={onInstall} disabled={isApplying}>
              <RefreshCw size={16} className={isApplying ? 'animate-spin' : undefined} aria-hidden="true" />
              {isApplying ? 'Applying update...' : 'Restart to finish updating'}
            </Button>
          ) : null}
        </div>
      </div>
    </div>
  );
}
