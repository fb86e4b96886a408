import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import type { BootstrapPayload } from '../../api/types';
import { CircleCheck, Copy, Loader2, RefreshCw, ScanLine, ShieldCheck, Trash2, TriangleAlert } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button, cx } from '../../components/Button';
import { Card } from '../../components/Card';
import { CopyField } from '../../components/CopyField';
import { Shown } from '../../components/Shown';
import { toastNotifier } from '../../lib/notify';
import {
  DIAGNOSTICS_TEXTS,
  environmentRows,
  healthFigure,
  initialLogLines,
  integrityChecks,
  issueCount,
  joinedRecords,
  lastScanText,
  logText,
  missingFilesCount,
  obsVersionFigure,
  outOfRangeRecords,
  type FigureTone,
  type IntegrityCheck,
  type LogLevel,
  type LogLine,
  type RunKind,
} from '../../rules/diagnostics';
import { appStore, useAppStore } from '../../store/appStore';
import { runDiagnostics } from './diagnosticsRun';

const FOCUS = 'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-[rgb(var(--accent-rgb))]';

const TONE_TEXT: Record<FigureTone, string> = {
  neutral: 'text-white',
  success: 'text-[var(--badge-success-fg)]',
  warning: 'text-[var(--badge-warning-fg)]',
  danger: 'text-[var(--badge-danger-fg)]',
};

const LEVEL_TEXT: Record<LogLevel, string> = {
  info: 'text-slate-300',
  success: 'text-[var(--badge-primary-fg)]',
  warning: 'text-[var(--badge-warning-fg)]',
  error: 'text-[var(--badge-danger-fg)]',
};

function FigureCard({
  label,
  value,
  supportingText,
  tone,
  icon,
  testId,
}: {
  label: string;
  value: string;
  supportingText: string;
  tone: FigureTone;
  icon: ReactNode;
  testId: string;
}) {
  return (
    <Card testId={testId}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">{label}</p>
          <p className={cx('mt-2 break-words text-2xl font-bold', TONE_TEXT[tone])} data-testid={`${testId}-value`}>
            <Shown text={value} />
          </p>
          <p className="mt-1 text-sm text-slate-400" data-testid={`${testId}-text`}>
            {supportingText}
          </p>
        </div>
        <span className="shrink-0">{icon}</span>
      </div>
    </Card>
  );
}

function CheckRow({ check, onAction }: { check: IntegrityCheck; onAction: (to: string) => void }) {
  const passed = check.status === 'passed';
  return (
    <li className="flex flex-wrap items-center gap-4 py-4 sm:flex-nowrap" data-testid="integrity-check" data-status={check.status}>
      <span
        className={cx(
          'flex h-9 w-9 shrink-0 items-center justify-center rounded-full',
          passed ? 'bg-accent-12 text-primary' : 'bg-[var(--badge-warning-bg)] text-[var(--badge-warning-fg)]',
        )}
      >
        {passed ? <CircleCheck size={18} aria-label="Passed" /> : <TriangleAlert size={18} aria-label="Needs attention" />}
      </span>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold text-white">{check.title}</p>
        <p className={cx('mt-0.5 break-words text-sm text-slate-400', check.summaryIsPath && 'break-all font-mono text-xs')}>
          <Shown text={check.summary} />
        </p>
      </div>
      <div className="shrink-0">
        {check.status === 'actionable' ? (
          <Button size="sm" className={FOCUS} onClick={() => check.actionTo && onAction(check.actionTo)}>
            {check.actionLabel ?? 'Fix Issue'}
          </Button>
        ) : (
          <Badge tone={passed ? 'success' : 'warning'}>{passed ? 'Passed' : 'Warning'}</Badge>
        )}
      </div>
    </li>
  );
}

function DiagnosticLogPanel({ log, onCopy, onClear }: { log: LogLine[]; onCopy: () => void; onClear: () => void }) {
  const output = useRef<HTMLDivElement>(null);
  // New lines land at the bottom of a scrolling box: keep them in view.
  useEffect(() => {
    const element = output.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [log.length]);
  return (
    <Card className="min-w-0" testId="diagnostic-log-panel">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-base font-semibold text-white">Diagnostic Logs</h2>
          <p className="text-sm text-slate-400">Recent scan output and integrity messages.</p>
        </div>
        <div className="flex shrink-0 gap-1">
          <Button variant="ghost" size="sm" className={FOCUS} onClick={onCopy}>
            <Copy size={14} aria-hidden="true" />
            Copy logs
          </Button>
          <Button variant="ghost" size="sm" className={FOCUS} onClick={onClear}>
            <Trash2 size={14} aria-hidden="true" />
            Clear
          </Button>
        </div>
      </div>
      <div
        ref={output}
        className={cx('ui-code-block mt-4 max-h-72 overflow-y-auto rounded-xl p-4 text-xs leading-6', FOCUS)}
        data-testid="diagnostic-log"
        tabIndex={0}
        aria-label="Diagnostic log output"
        role="log"
      >
        {log.length === 0 ? (
          <p className="text-slate-400">{DIAGNOSTICS_TEXTS.noOutput}</p>
        ) : (
          log.map((line, index) => (
            <p key={index} className={cx('break-words', LEVEL_TEXT[line.level])} data-level={line.level} data-testid="log-line">
              <Shown text={`[${line.time}] ${line.message}`} />
            </p>
          ))
        )}
      </div>
    </Card>
  );
}

function EnvironmentRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-start justify-between gap-4 py-2 text-sm">
      <span className="shrink-0 text-slate-400">{label}</span>
      <span className="min-w-0 break-words text-right text-white">
        <Shown text={value} />
      </span>
    </div>
  );
}

/** The log, the last scan and the run going on, for as long as the screen shows. */
function useDiagnosticsRun(bootstrap: BootstrapPayload | null) {
  const [log, setLog] = useState<LogLine[]>([]);
  const [lastScan, setLastScan] = useState<string | null>(null);
  const [running, setRunning] = useState<RunKind | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const joined = useMemo(() => (bootstrap ? joinedRecords(bootstrap) : []), [bootstrap]);
  const outOfRange = useMemo(
    () => outOfRangeRecords(joined, bootstrap?.obsDetection.obsVersion),
    [joined, bootstrap?.obsDetection.obsVersion],
  );
  const missing = missingFilesCount(bootstrap?.installedPlugins);

  // The opening lines fill an empty log whenever the data behind them changes.
  useEffect(() => {
    if (!bootstrap) return;
    setLog((current) => (current.length > 0 ? current : initialLogLines(bootstrap, outOfRange, missing, new Date())));
  }, [bootstrap, outOfRange, missing]);

  const append = useCallback((line: LogLine) => {
    if (mounted.current) setLog((current) => [...current, line]);
  }, []);

  const startRun = async (kind: RunKind) => {
    if (running) return;
    setRunning(kind);
    const finished = await runDiagnostics(kind, {
      detectObs: () => appStore.getState().detectObs(),
      reload: () => appStore.getState().loadApp({ silent: true }),
      current: () => appStore.getState().bootstrap,
      now: () => new Date(),
      append,
    });
    if (!mounted.current) return;
    if (finished) setLastScan(finished.toISOString());
    setRunning(null);
  };

  const copyLogs = async () => {
    try {
      await navigator.clipboard.writeText(logText(log));
      toastNotifier.success(DIAGNOSTICS_TEXTS.logsCopied);
    } catch {
      toastNotifier.error(DIAGNOSTICS_TEXTS.copyFailed);
    }
  };

  return { log, clearLog: () => setLog([]), lastScan, running, startRun, copyLogs, outOfRange, missing };
}

export function DiagnosticsScreen() {
  const bootstrap = useAppStore((s) => s.bootstrap);
  const navigate = useNavigate();
  const { log, clearLog, lastScan, running, startRun, copyLogs, outOfRange, missing } = useDiagnosticsRun(bootstrap);

  if (!bootstrap) return null;

  const detection = bootstrap.obsDetection;
  const health = healthFigure(issueCount(detection, missing, outOfRange.length));
  const version = obsVersionFigure(detection);
  const checks = integrityChecks(bootstrap, outOfRange, missing);
  const busy = running !== null;

  return (
    <div className="mx-auto w-full max-w-7xl space-y-6 px-6 py-6">
      <header className="flex flex-col gap-4 md:flex-row md:items-start md:justify-between">
        <div className="min-w-0">
          <p className="text-xs font-semibold uppercase tracking-wider text-primary">System Health Check</p>
          <h1 className="mt-1 text-2xl font-bold text-white">Diagnostic Scan</h1>
          <p className="mt-1 text-sm text-slate-400">Identify and fix issues within your OBS Studio environment automatically.</p>
        </div>
        <Button variant="secondary" className={cx('shrink-0 self-start', FOCUS)} disabled={busy} onClick={() => void startRun('refresh')}>
          {running === 'refresh' ? (
            <Loader2 size={16} className="animate-spin" aria-hidden="true" />
          ) : (
            <RefreshCw size={16} aria-hidden="true" />
          )}
          Refresh
        </Button>
      </header>

      <div className="grid gap-4 md:grid-cols-3">
        <FigureCard
          testId="figure-health"
          label="Overall Health"
          value={health.label}
          supportingText={health.supportingText}
          tone={health.tone}
          icon={
            health.tone === 'success' ? (
              <ShieldCheck size={28} className="text-primary" aria-hidden="true" />
            ) : (
              <TriangleAlert size={28} className={TONE_TEXT[health.tone]} aria-hidden="true" />
            )
          }
        />
        <FigureCard
          testId="figure-version"
          label="OBS Version"
          value={version.label}
          supportingText={version.supportingText}
          tone={version.tone}
          icon={
            detection.isSupported ? (
              <CircleCheck size={28} className="text-primary" aria-hidden="true" />
            ) : (
              <TriangleAlert size={28} className={TONE_TEXT.warning} aria-hidden="true" />
            )
          }
        />
        <FigureCard
          testId="figure-last-scan"
          label="Last Full Scan"
          value={lastScanText(lastScan, new Date())}
          supportingText={lastScan ? DIAGNOSTICS_TEXTS.nextScheduled : DIAGNOSTICS_TEXTS.noSchedule}
          tone="neutral"
          icon={<ScanLine size={28} className="text-slate-400" aria-hidden="true" />}
        />
      </div>

      <IntegrityChecksPanel checks={checks} onAction={(to) => void navigate(to)} />

      <div className="grid gap-6 lg:grid-cols-[minmax(0,1.2fr)_minmax(280px,0.8fr)]">
        <DiagnosticLogPanel log={log} onCopy={() => void copyLogs()} onClear={clearLog} />
        <ObsEnvironmentPanel bootstrap={bootstrap} />
      </div>

      <footer className="flex flex-col items-center gap-3 pb-4 pt-2 text-center">
        <Button size="lg" className={cx('min-w-[220px]', FOCUS)} disabled={busy} onClick={() => void startRun('scan')}>
          {running === 'scan' ? (
            <Loader2 size={18} className="animate-spin" aria-hidden="true" />
          ) : (
            <ScanLine size={18} aria-hidden="true" />
          )}
          Run Full Scan
        </Button>
        <p className="text-xs text-slate-500">{DIAGNOSTICS_TEXTS.scanNote}</p>
      </footer>
    </div>
  );
}

function IntegrityChecksPanel({ checks, onAction }: { checks: IntegrityCheck[]; onAction: (to: string) => void }) {
  return (
    <Card testId="integrity-checks">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-base font-semibold text-white">Active Integrity Checks</h2>
          <p className="text-sm text-slate-400">Current install, compatibility, and managed file integrity checks.</p>
        </div>
        <span className="ui-code-block shrink-0 rounded-md px-2 py-0.5 text-[11px]">{DIAGNOSTICS_TEXTS.debugTag}</span>
      </div>
      <ul className="mt-2 divide-y divide-white/8">
        {checks.map((check) => (
          <CheckRow key={check.id} check={check} onAction={onAction} />
        ))}
      </ul>
    </Card>
  );
}

function ObsEnvironmentPanel({ bootstrap }: { bootstrap: BootstrapPayload }) {
  const obsPath = bootstrap.settings.obsPath;
  return (
    <Card className="min-w-0" testId="obs-environment">
      <h2 className="text-base font-semibold text-white">OBS Environment</h2>
      <p className="mt-4 text-xs font-semibold uppercase tracking-wide text-slate-500">Installation Path</p>
      {obsPath ? (
        <CopyField className="mt-2" value={obsPath} buttonClassName={FOCUS} />
      ) : (
        <p className="mt-2 rounded-lg border border-white/10 bg-white/2 px-3 py-2 text-sm text-slate-400">
          {DIAGNOSTICS_TEXTS.pathNotConfigured}
        </p>
      )}
      <div className="mt-4 divide-y divide-white/8">
        {environmentRows(bootstrap).map((row) => (
          <EnvironmentRow key={row.label} label={row.label} value={row.value} />
        ))}
      </div>
    </Card>
  );
}
