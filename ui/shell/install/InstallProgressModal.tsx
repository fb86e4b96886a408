import { useState } from 'react';
import { X } from 'lucide-react';
import type { InstallPluginResponse, InstallProgressPayload, PluginCatalogEntry } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { MODAL_LEVEL, useFocusTrap } from '../../lib/focusTrap';
import {
  cancelInstallDescription,
  cancelInstallLabel,
  getInstallPhase,
  installModalTitle,
  isActivePhase,
  isFollowUpRequired,
  type InstallPhase,
} from '../../rules/installFlow';
import { isScriptResource, isThemeResource, resourceKindLabel } from '../../rules/resources';
import { versionLabel } from '../../rules/versions';
import { installAnnouncement, useLiveWords } from './installAnnouncement';
import {
  CanceledBody,
  FailedBody,
  ManualBody,
  ReviewBody,
  RunningBody,
  ScriptSuccessBody,
  SuccessBody,
  type PhaseBodyProps,
  type RunningBodyProps,
} from './InstallPhaseBodies';

export interface InstallProgressModalProps {
  open: boolean;
  /** The run shown, for what has been told of it already. */
  run?: string;
  /** False for a run whose reply never reaches the page: its final event is its ending. */
  replyComing?: boolean;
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

function PhaseBody({ phase, script, ...props }: PhaseBodyProps & { phase: InstallPhase; script: boolean; cancel?: RunningBodyProps['cancel'] }) {
  switch (phase) {
    case 'success':
      return script ? <ScriptSuccessBody {...props} /> : <SuccessBody {...props} />;
    case 'failed':
      return <FailedBody {...props} />;
    case 'cancelled':
      return <CanceledBody {...props} />;
    case 'review':
      return <ReviewBody {...props} />;
    case 'manual':
      return <ManualBody {...props} />;
    default:
      return <RunningBody progress={props.progress} cancel={props.cancel} />;
  }
}

function ModalCard({
  progress,
  run = progress.pluginId,
  replyComing = true,
  lastResponse,
  plugin,
  isCanceling = false,
  onClear,
  onHide,
  onCancelInstall,
  copyText = defaultCopy,
  ...actions
}: InstallProgressModalProps & { progress: InstallProgressPayload }) {
  const [confirmingCancel, setConfirmingCancel] = useState(false);
  const cardRef = useFocusTrap<HTMLDivElement>(MODAL_LEVEL.installProgress, true);
  const phase = getInstallPhase(progress, lastResponse, replyComing);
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
  const cancelLabel = cancelInstallLabel(phase);
  const polite = installAnnouncement(progress, lastResponse, { replyComing }).polite;
  const told = useLiveWords(run, polite, polite, true);

  const close = () => {
    if (active) onHide();
    else onClear();
  };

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
            // Not "Close": most finished states have a button of that name below.
            aria-label="Close dialog"
            className="ui-button-ghost flex h-8 w-8 shrink-0 items-center justify-center rounded-lg disabled:cursor-not-allowed"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        {/* The running step and the outcome, each said once as it comes; a failure is said by its error panel. */}
        <p role="status" className="sr-only">
          {told}
        </p>
        <div className="mt-5">
          <PhaseBody
            {...actions}
            run={run}
            phase={phase}
            script={script}
            progress={progress}
            lastResponse={lastResponse}
            plugin={plugin}
            record={record}
            theme={theme}
            followUp={followUp}
            onClear={onClear}
            copyText={copyText}
            cancel={
              active && onCancelInstall ? { label: cancelLabel, canceling: isCanceling, onClick: () => setConfirmingCancel(true) } : undefined
            }
          />
        </div>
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
