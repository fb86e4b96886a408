import type { ReactNode } from 'react';
import { ArrowRight, CircleAlert, CircleCheck, Download, ExternalLink, FolderOpen, ShieldCheck } from 'lucide-react';
import type { InstallPluginResponse, InstallProgressPayload, InstalledPluginRecord, PluginCatalogEntry } from '../../api/types';
import { Badge } from '../../components/Badge';
import { Button, cx } from '../../components/Button';
import { CopyField } from '../../components/CopyField';
import { Shown } from '../../components/Shown';
import { InstalledLocationsPanel } from '../../components/InstalledLocationsPanel';
import { CANCELED_SENTENCE, installedLocationsDescription } from '../../rules/installFlow';
import { installLocations, primaryInstallLocation, resolvePrimaryEntryFiles, themeFormat } from '../../rules/locations';
import { installAnnouncement, useNewsOnArrival } from './installAnnouncement';
import { InstallErrorPanel } from './InstallErrorPanel';
import { InstallStepList } from './InstallStepList';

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

/** What every phase's body is drawn from. */
export interface PhaseBodyProps {
  /** The run shown, for what has been told of it already. */
  run: string;
  progress: InstallProgressPayload;
  lastResponse: InstallPluginResponse | null;
  plugin?: PluginCatalogEntry;
  record: InstalledPluginRecord | undefined;
  theme: boolean;
  followUp: boolean;
  onClear: () => void;
  onOpenInstallLocation?: (path: string) => void;
  onOpenInstallerManually?: () => void;
  onOpenSource?: () => void;
  onViewPlugin?: () => void;
  onRetryInstall?: () => void;
  copyText: (text: string) => Promise<void>;
}

/** Every finished state ends with the plugin's view and "Close", after its own actions. */
function FinishedButtons({ onViewPlugin, onClear, children }: Pick<PhaseBodyProps, 'onViewPlugin' | 'onClear'> & { children?: ReactNode }) {
  return (
    <div className="mt-5 flex flex-wrap justify-end gap-3">
      {children}
      <span key="view">
        {onViewPlugin && (
          <Button variant="outline" onClick={onViewPlugin}>
            View Plugin Details
            <ArrowRight size={16} aria-hidden="true" />
          </Button>
        )}
      </span>
      <span key="close">
        <Button variant="ghost" onClick={onClear}>
          Close
        </Button>
      </span>
    </div>
  );
}

function OpenLocationButton({ plugin, record, onOpenInstallLocation }: Pick<PhaseBodyProps, 'plugin' | 'record' | 'onOpenInstallLocation'>) {
  const primary = primaryInstallLocation(plugin, record);
  return (
    <span key="open">
      {primary && onOpenInstallLocation && (
        <Button variant="secondary" onClick={() => onOpenInstallLocation(primary.path)}>
          <FolderOpen size={16} aria-hidden="true" />
          {primary.openLabel}
        </Button>
      )}
    </span>
  );
}

function SourceButton({ label, variant, onOpenSource }: { label: string; variant: 'secondary' | 'outline'; onOpenSource?: () => void }) {
  if (!onOpenSource) return null;
  return (
    <Button key="source" variant={variant} onClick={onOpenSource}>
      <ExternalLink size={16} aria-hidden="true" />
      {label}
    </Button>
  );
}

export function ScriptSuccessBody(props: PhaseBodyProps) {
  const { lastResponse, record } = props;
  const path = lastResponse?.downloadPath ?? record?.downloadPath;
  return (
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
      <FinishedButtons {...props}>
        <OpenLocationButton {...props} />
      </FinishedButtons>
    </>
  );
}

export function FailedBody({ run, progress, lastResponse, plugin, copyText, onOpenSource, onRetryInstall }: PhaseBodyProps) {
  const news = useNewsOnArrival(run, installAnnouncement(progress, lastResponse).urgent);
  const logs = progress.detail || progress.message || undefined;
  const hasText = Boolean(progress.detail || progress.message);
  return (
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
      alert={news}
    />
  );
}

export function CanceledBody(props: PhaseBodyProps) {
  const { progress } = props;
  return (
    <>
      <ToneBox tone="warning" icon={<CircleAlert size={18} aria-hidden="true" />}>
        <p className="font-semibold">Download canceled</p>
        <p>{CANCELED_SENTENCE}</p>
        {progress.detail && progress.detail !== CANCELED_SENTENCE && (
          <p>
            <Shown text={progress.detail} />
          </p>
        )}
      </ToneBox>
      <FinishedButtons {...props} />
    </>
  );
}

export function ReviewBody(props: PhaseBodyProps) {
  const { progress, lastResponse, theme } = props;
  return (
    <>
      <ToneBox tone="warning" icon={<CircleAlert size={18} aria-hidden="true" />}>
        <p className="font-semibold">
          {theme ? 'This archive looks like an OBS theme package and needs review.' : 'The package needs review.'}
        </p>
        <p>
          <Shown text={lastResponse?.reviewPlan?.summary || progress.detail || progress.message} />
        </p>
      </ToneBox>
      <FinishedButtons {...props}>
        <SourceButton label="Open Source Page" variant="secondary" onOpenSource={props.onOpenSource} />
      </FinishedButtons>
    </>
  );
}

export function ManualBody(props: PhaseBodyProps) {
  const { progress, lastResponse, onOpenInstallerManually } = props;
  return (
    <>
      <ToneBox tone="accent" icon={<Download size={18} aria-hidden="true" />}>
        <p className="font-semibold">
          {lastResponse?.installerStarted ? 'The installer is running outside the app.' : 'The installer is ready to open manually.'}
        </p>
        <p>
          <Shown text={progress.detail || progress.message} />
        </p>
      </ToneBox>
      <FinishedButtons {...props}>
        {onOpenInstallerManually && (
          <Button key="installer" variant="secondary" onClick={onOpenInstallerManually}>
            <FolderOpen size={16} aria-hidden="true" />
            Open installer manually
          </Button>
        )}
        <SourceButton label="View Source Page" variant="outline" onOpenSource={props.onOpenSource} />
      </FinishedButtons>
    </>
  );
}

export function SuccessBody(props: PhaseBodyProps) {
  const { progress, lastResponse, plugin, record, theme, followUp, onOpenInstallLocation } = props;
  const steps = plugin?.obsFollowupSteps ?? [];
  const entryFiles = resolvePrimaryEntryFiles(plugin, record);
  const locations = installLocations(plugin, record);
  return (
    <>
      <ToneBox
        tone={followUp ? 'warning' : 'success'}
        icon={followUp ? <CircleAlert size={18} aria-hidden="true" /> : <CircleCheck size={18} aria-hidden="true" />}
      >
        <p className="font-semibold">
          <Shown text={lastResponse?.message || 'The install completed successfully.'} />
        </p>
        {(progress.detail || progress.message) && (
          <p>
            <Shown text={progress.detail || progress.message} />
          </p>
        )}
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
              {steps.map((step, index) => (
                <li key={index} className="break-words">
                  {step}
                </li>
              ))}
            </ul>
          )}
          {entryFiles.map((file) => (
            <div key={file.absolutePath} className="mt-3 space-y-1.5">
              <p className="font-semibold text-white">{file.label}</p>
              <CopyField value={file.absolutePath} what={`${file.label} path`} />
              <CopyField value={file.fileUrl} what={`${file.label} file URL`} />
            </div>
          ))}
        </div>
      )}
      {/* Each location above has its own open button: the footer repeats none of them. */}
      <FinishedButtons {...props} />
    </>
  );
}

export interface RunningBodyProps {
  progress: InstallProgressPayload;
  /** The cancel button, when the install can still be stopped. */
  cancel?: { label: string; canceling: boolean; onClick: () => void };
}

export function RunningBody({ progress, cancel }: RunningBodyProps) {
  const percent = Math.max(0, Math.min(100, progress.progress));
  return (
    <>
      <ToneBox tone="accent" icon={<Download size={18} aria-hidden="true" />}>
        <p className="font-semibold text-white">
          <Shown text={progress.message} />
        </p>
        {progress.detail && (
          <p>
            <Shown text={progress.detail} />
          </p>
        )}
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
        {cancel && (
          <Button variant="outline" disabled={cancel.canceling} onClick={cancel.onClick}>
            {cancel.canceling ? 'Canceling…' : cancel.label}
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
