import { Download, RefreshCw } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Shown } from '../../components/Shown';
import {
  selfUpdateStatusText,
  canCheckForSelfUpdate,
  latestReleaseLine,
  updateChannelLabel,
  selfUpdateProgressView,
  versionText,
} from '../../rules/settings';
import { shown } from '../../rules/shownText';
import { appStore, useAppStore } from '../../store/appStore';

function Tile({ label, value, testId }: { label: string; value: string; testId: string }) {
  return (
    <div className="min-w-0 rounded-xl border border-white/10 bg-white/2 p-3">
      <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">{label}</p>
      <p className="mt-1 truncate text-sm font-semibold text-white" data-testid={testId} title={value}>
        {value}
      </p>
    </div>
  );
}

export function SelfUpdateCard({ betaUpdates }: { betaUpdates: boolean }) {
  const currentVersion = useAppStore((s) => s.bootstrap?.currentVersion);
  const snapshot = useAppStore((s) => s.appUpdate);
  const status = useAppStore((s) => s.appUpdateStatus);
  const progress = useAppStore((s) => s.appUpdateProgress);
  const isChecking = useAppStore((s) => s.isCheckingAppUpdate);
  const isApplying = useAppStore((s) => s.isApplyingAppUpdate);
  const { checkForAppUpdate, downloadAppUpdate, installAppUpdate } = appStore.getState();
  const progressView = progress ? selfUpdateProgressView(progress) : null;
  const releaseLine = snapshot ? latestReleaseLine(snapshot) : null;

  return (
    <Card as="div" testId="settings-app-updates">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0 max-w-xl">
          <p className="font-semibold text-white">Desktop app updates</p>
          <p className="mt-1 text-sm text-slate-400">
            Velkin keeps the desktop app current through its private update service, without leaving the app.
          </p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button
            variant="secondary"
            size="sm"
            disabled={!canCheckForSelfUpdate(isChecking, status)}
            onClick={() => void checkForAppUpdate({ forcePrompt: true })}
          >
            <RefreshCw size={14} aria-hidden="true" className={isChecking ? 'animate-spin' : undefined} />
            Check for updates
          </Button>
          {status === 'update-available' && (
            <Button variant="primary" size="sm" onClick={() => void downloadAppUpdate()}>
              <Download size={14} aria-hidden="true" />
              Update now
            </Button>
          )}
          {status === 'ready-to-restart' && (
            <Button variant="primary" size="sm" disabled={isApplying} onClick={() => void installAppUpdate()}>
              <RefreshCw size={14} aria-hidden="true" />
              {isApplying ? 'Applying update...' : 'Restart to finish updating'}
            </Button>
          )}
        </div>
      </div>

      <div className="mt-4 grid gap-3 sm:grid-cols-3">
        <Tile label="Current version" value={versionText(currentVersion)} testId="settings-current-version" />
        <Tile label="Channel" value={updateChannelLabel({ betaUpdates })} testId="settings-update-channel" />
        <Tile label="Status" value={selfUpdateStatusText(status)} testId="settings-update-status" />
      </div>

      {snapshot && (
        <div className="mt-4 space-y-1 rounded-xl border border-white/10 bg-white/2 p-4 text-sm text-slate-300" data-testid="settings-update-snapshot">
          <p className="break-words font-semibold text-white">
            <Shown text={snapshot.message} />
          </p>
          {releaseLine && <p>{releaseLine}</p>}
          {snapshot.selectedAssetName && <p className="break-all">{shown`Selected asset: ${snapshot.selectedAssetName}`}</p>}
          {snapshot.selectedAssetReason && <p className="break-words">{shown`Reason: ${snapshot.selectedAssetReason}`}</p>}
          {progress && progressView && (
            <div className="pt-2">
              <div className="flex items-center justify-between gap-3 text-xs">
                <span className="min-w-0 truncate text-slate-400">
                  <Shown text={progress.message} />
                </span>
                <span className="shrink-0 font-semibold text-white">{progressView.text}</span>
              </div>
              <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-[var(--border-soft)]">
                <div className="h-full rounded-full bg-primary" style={{ width: `${progressView.width}%` }} />
              </div>
            </div>
          )}
        </div>
      )}
    </Card>
  );
}
