import { useState, type ReactNode } from 'react';
import { ArrowRight, CircleAlert, CircleCheck, Download, ExternalLink, FolderOpen, ShieldCheck, X } from 'lucide-react';
import type { InstallPluginResponse, InstallProgressPayload, PluginCatalogEntry } from '../../api/types';
import { Badge } from '../../components/Badge';
import { Button, cx } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { CopyField } from '../../components/CopyField';
import { InstalledLocationsPanel } from '../../components/InstalledLocationsPanel';
import { MODAL_LEVEL, useFocusTrap } from '../../lib/focusTrap';
import {
  CANCELED_SENTENCE,
  cancelInstallDescription,
  cancelInstallLabel,
  getInstallPhase,
  installedLocationsDescription,
  installModalTitle,
  isActivePhase,
  isFollowUpRequired,
} from '../../rules/installFlow';
import { installLocations, primaryInstallLocation, resolvePrimaryEntryFiles, themeFormat } from '../../rules/locations';
import { isScriptResource, isThemeResource, resourceKindLabel } from '../../rules/resources';
import { versionLabel } from '../../rules/versions';
import { InstallErrorPanel } from './InstallErrorPanel';
import { InstallStepList } from './InstallStepList';

export interface InstallProgressModalProps {
  open: boolean;
  progress: InstallProgressPayload | null;
  lastResponse: InstallPluginResponse | null;
  plugin?: PluginCatalogEntry;
  isCanceling?: boolean;
  onClear: () => void;
  onHide: () => void;
  onCancelInstall?: () => void;
  onOpenInstallLocation?: (path: string) => void;
  onOpenInstallerManually?: () => void;
  onOpenSource?: () => void;
  onViewPlugin?: () => void;
  onRetryInstall?: () => void;
  /** Writes text to the clipboard; failures stay silent. */
  copyText?: (text: string) => Promise<void>;
}

type BoxTone = 'success' | 'warning' | 'accent';

function ToneBox({ tone, icon, children }: { tone: BoxTone; icon?: ReactNode; children: ReactNode }) {
  return (
    <div
      className={cx(
        'flex items-start gap-3 rounded-xl border p-4 text-sm',
        tone === 'success' && 'badge-tone-success',
        tone === 'warning' && 'badge-tone-warning',
        tone === 'accent' && 'border-primary/30 bg-accent-12 text-slate-300',
      )}
    >
      {icon && <span className="mt-0.5 shrink-0">{icon}</span>}
      <div className="min-w-0 space-y-1 break-words">{children}</div>
    </div>
  );
}

function defaultCopy(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}

/** The install's progress and outcome over the whole window. */
export function InstallProgressModal(props: InstallProgressModalProps) {
  const { open, progress } = props;
  if (!open || !progress) return null;
  // A new plugin or a reopened modal starts without a pending cancel confirmation.
  return <ModalCard key={`${progress.pluginId}:${String(open)}`} {...props} progress={progress} />;
}

function ModalCard({
  progress,
  lastResponse,
  plugin,
  isCanceling = false,
  onClear,
  onHide,
  onCancelInstall,
  onOpenInstallLocation,
  onOpenInstallerManually,
  onOpenSource,
  onViewPlugin,
  onRetryInstall,
  copyText = defaultCopy,
}: InstallProgressModalProps & { progress: InstallProgressPayload }) {
  const [confirmingCancel, setConfirmingCancel] = useState(false);
  const cardRef = useFocusTrap<HTMLDivElement>(MODAL_LEVEL.installProgress, true);
  const phase = getInstallPhase(progress, lastResponse);
  const active = isActivePhase(phase, progress);
  const record = lastResponse?.installedPlugin ?? undefined;
  const assetName = lastResponse?.selectedAssetName ?? undefined;
  const theme = plugin ? isThemeResource(plugin) : false;
  const script = isScriptResource(plugin, record, assetName);
  const followUp = isFollowUpRequired(lastResponse);
  const title = installModalTitle({
    phase,
    followUp,
    theme,
    script,
    installerStarted: lastResponse?.installerStarted === true,
  });
  const subtitle = plugin
    ? `${plugin.name} • ${resourceKindLabel(plugin, record, assetName)} • ${versionLabel(plugin.version)}`
    : 'Preparing installation';
  const locations = installLocations(plugin, record);
  const primary = primaryInstallLocation(plugin, record);

  const close = () => {
    if (active) onHide();
    else onClear();
  };

  const viewButton = onViewPlugin && (
    <Button variant="outline" onClick={onViewPlugin}>
      View Plugin Details
      <ArrowRight size={16} aria-hidden="true" />
    </Button>
  );
  const closeButton = (
    <Button variant="ghost" onClick={onClear}>
      Close
    </Button>
  );
  const openLocationButton = primary && onOpenInstallLocation && (
    <Button variant="secondary" onClick={() => onOpenInstallLocation(primary.path)}>
      <FolderOpen size={16} aria-hidden="true" />
      {primary.openLabel}
    </Button>
  );
  // Every finished state ends with the plugin's view and "Close", after its own actions.
  const buttons = (...items: ReactNode[]) => (
    <div className="mt-5 flex flex-wrap justify-end gap-3">
      {items}
      <span key="view">{viewButton}</span>
      <span key="close">{closeButton}</span>
    </div>
  );
  const sourceButton = (label: string, variant: 'secondary' | 'outline') =>
    onOpenSource && (
      <Button key="source" variant={variant} onClick={onOpenSource}>
        <ExternalLink size={16} aria-hidden="true" />
        {label}
      </Button>
    );

  const cancelLabel = cancelInstallLabel(phase);
  let body: ReactNode;
  if (phase === 'success' && script) {
    const path = lastResponse?.downloadPath ?? record?.downloadPath;
    body = (
      <>
        <ToneBox tone="success" icon={<CircleCheck size={18} aria-hidden="true" />}>
          <p>The script was copied to your OBS scripts directory.</p>
          <p>
            In OBS: <strong>Tools → Scripts → + → select the file</strong>.
          </p>
        </ToneBox>
        {record?.sourceType === 'script' && path && (
          <div className="mt-4 rounded-xl border border-white/10 p-4">
            <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">Installed file path</p>
            <CopyField className="mt-2" value={path} />
          </div>
        )}
        {buttons(<span key="open">{openLocationButton}</span>)}
      </>
    );
  } else if (phase === 'failed') {
    const logs = progress.detail || progress.message || undefined;
    const hasText = Boolean(progress.detail || progress.message);
    body = (
      <InstallErrorPanel
        pluginName={plugin?.name}
        message={progress.message}
        logs={logs}
        onCopyLogs={
          hasText
            ? () => {
                const text = [progress.message, progress.detail].filter(Boolean).join('\n\n');
                copyText(text).catch(() => {});
              }
            : undefined
        }
        onReportIssue={onOpenSource}
        onRetry={onRetryInstall}
      />
    );
  } else if (phase === 'cancelled') {
    body = (
      <>
        <ToneBox tone="warning" icon={<CircleAlert size={18} aria-hidden="true" />}>
          <p className="font-semibold">Download canceled</p>
          <p>{CANCELED_SENTENCE}</p>
          {progress.detail && progress.detail !== CANCELED_SENTENCE && <p>{progress.detail}</p>}
        </ToneBox>
        {buttons()}
      </>
    );
  } else if (phase === 'review') {
    body = (
      <>
        <ToneBox tone="warning" icon={<CircleAlert size={18} aria-hidden="true" />}>
          <p className="font-semibold">
            {theme ? 'This archive looks like an OBS theme package and needs review.' : 'The package needs review.'}
          </p>
          <p>{lastResponse?.reviewPlan?.summary || progress.detail || progress.message}</p>
        </ToneBox>
        {buttons(sourceButton('Open Source Page', 'secondary'))}
      </>
    );
  } else if (phase === 'manual') {
    body = (
      <>
        <ToneBox tone="accent" icon={<Download size={18} aria-hidden="true" />}>
          <p className="font-semibold">
            {lastResponse?.installerStarted
              ? 'The installer is running outside the app.'
              : 'The installer is ready to open manually.'}
          </p>
          <p>{progress.detail || progress.message}</p>
        </ToneBox>
        {buttons(
          onOpenInstallerManually && (
            <Button key="installer" variant="secondary" onClick={onOpenInstallerManually}>
              <FolderOpen size={16} aria-hidden="true" />
              Open installer manually
            </Button>
          ),
          sourceButton('View Source Page', 'outline'),
        )}
      </>
    );
  } else if (phase === 'success') {
    const steps = plugin?.obsFollowupSteps ?? [];
    const entryFiles = resolvePrimaryEntryFiles(plugin, record);
    body = (
      <>
        <ToneBox
          tone={followUp ? 'warning' : 'success'}
          icon={followUp ? <CircleAlert size={18} aria-hidden="true" /> : <CircleCheck size={18} aria-hidden="true" />}
        >
          <p className="font-semibold">{lastResponse?.message || 'The install completed successfully.'}</p>
          {(progress.detail || progress.message) && <p>{progress.detail || progress.message}</p>}
        </ToneBox>
        {locations.length > 0 && (
          <div className="mt-4">
          <InstalledLocationsPanel
            locations={locations}
            title="Installed location"
            description={installedLocationsDescription(theme, themeFormat(record) === 'legacy-qss')}
            onOpenLocation={onOpenInstallLocation}
          />
          </div>
        )}
        {(steps.length > 0 || entryFiles.length > 0) && (
          <div className="mt-4 rounded-xl border border-white/10 p-4 text-sm text-slate-300">
            <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">OBS setup steps</p>
            {steps.length > 0 && (
              <ul className="mt-2 list-disc space-y-1 pl-5">
                {steps.map((step) => (
                  <li key={step} className="break-words">
                    {step}
                  </li>
                ))}
              </ul>
            )}
            {entryFiles.map((file) => (
              <div key={file.absolutePath} className="mt-3 space-y-1.5">
                <p className="font-semibold text-white">{file.label}</p>
                <CopyField value={file.absolutePath} />
                <CopyField value={file.fileUrl} />
              </div>
            ))}
          </div>
        )}
        {buttons(<span key="open">{openLocationButton}</span>)}
      </>
    );
  } else {
    const percent = Math.max(0, Math.min(100, progress.progress));
    body = (
      <>
        <ToneBox tone="accent" icon={<Download size={18} aria-hidden="true" />}>
          <p className="font-semibold text-white">{progress.message}</p>
          {progress.detail && <p>{progress.detail}</p>}
        </ToneBox>
        <div className="mt-4">
          <InstallStepList currentStage={progress.stage} />
        </div>
        <div className="mt-4">
          <div className="flex items-center justify-between text-xs font-semibold uppercase tracking-wide text-slate-500">
            <span>Progress</span>
            <span>{percent}%</span>
          </div>
          <div
            className="mt-2 h-2 overflow-hidden rounded-full bg-white/8"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
            aria-label="Progress"
          >
            <div className="h-full rounded-full bg-primary" style={{ width: `${percent}%` }} />
          </div>
        </div>
        <div className="mt-5 flex flex-wrap items-center justify-end gap-3">
          {active && onCancelInstall && (
            <Button variant="outline" disabled={isCanceling} onClick={() => setConfirmingCancel(true)}>
              {isCanceling ? 'Canceling…' : cancelLabel}
            </Button>
          )}
          <Badge tone="neutral">
            <ShieldCheck size={12} aria-hidden="true" />
            Safe install workflow
          </Badge>
        </div>
      </>
    );
  }

  return (
    <>
      <div
      className="backdrop-modal fixed inset-0 z-50 flex items-center justify-center overflow-y-auto p-4 backdrop-blur-sm"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={cardRef}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-install-phase={phase}
        onKeyDown={(event) => {
          if (event.key === 'Escape' && !confirmingCancel && !event.defaultPrevented) {
            event.preventDefault();
            close();
          }
        }}
        className="relative my-auto max-h-[calc(100vh-2rem)] w-full max-w-[42rem] overflow-y-auto rounded-2xl border border-white/10 bg-background-dark p-6 shadow-panel"
      >
        <div className="flex items-start justify-between gap-4">
          <div className="min-w-0">
            <h2 className="text-xl font-semibold text-white">{title}</h2>
            <p className="mt-1 truncate text-sm text-slate-400" title={subtitle}>
              {subtitle}
            </p>
          </div>
          <button
            type="button"
            onClick={close}
            disabled={isCanceling}
            aria-label="Close"
            className="ui-button-ghost flex h-8 w-8 shrink-0 items-center justify-center rounded-lg disabled:cursor-not-allowed"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="mt-5">{body}</div>
      </div>
      </div>
      {active && (
        <ConfirmDialog
          open={confirmingCancel}
          title={cancelLabel}
          description={cancelInstallDescription(phase)}
          confirmLabel={cancelLabel}
          cancelLabel="Keep installing"
          isBusy={isCanceling}
          onCancel={() => setConfirmingCancel(false)}
          onConfirm={() => {
            setConfirmingCancel(false);
            onCancelInstall?.();
          }}
        />
      )}
    </>
  );
}
