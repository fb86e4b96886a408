import type { BootstrapPayload, InstalledPluginRecord, ObsDetectionState, PluginCatalogEntry } from '../api/types';
import { platformLabel } from './platforms';
import { shownText } from './shownText';
import { compareVersions, versionLabel } from './versions';

export type LogLevel = 'info' | 'success' | 'warning' | 'error';

export interface LogLine {
  level: LogLevel;
  message: string;
  /** Local wall-clock time of the line, "HH:MM:SS". */
  time: string;
}

export type FigureTone = 'neutral' | 'success' | 'warning' | 'danger';

export interface HealthFigure {
  label: string;
  supportingText: string;
  tone: FigureTone;
}

export type CheckStatus = 'passed' | 'warning' | 'actionable';

export interface IntegrityCheck {
  id: 'obs-installation' | 'plugin-compatibility' | 'missing-dependencies' | 'broken-plugins';
  title: string;
  status: CheckStatus;
  summary: string;
  /** The summary is a folder path, shown in a monospace font. */
  summaryIsPath?: boolean;
  actionLabel?: string;
  /** The route the action opens. */
  actionTo?: string;
}

export interface JoinedRecord {
  record: InstalledPluginRecord;
  entry: PluginCatalogEntry;
}

export const DIAGNOSTICS_TEXTS = {
  logsCopied: 'Diagnostic logs copied.',
  copyFailed: 'Could not copy diagnostic logs.',
  noOutput: 'No diagnostic output yet.',
  pathNotConfigured: 'OBS path not configured yet.',
  notYetRun: 'Not yet run',
  justNow: 'Just now',
  nextScheduled: 'Next scheduled: Manual refresh only',
  noSchedule: 'No scheduled scan',
  debugTag: 'DEBUG_MODE=OFF',
  scanNote: 'A full scan may take up to 2 minutes depending on your library size.',
} as const;

export type RunKind = 'refresh' | 'scan';

export const RUN_TEXTS: Record<RunKind, { start: string; complete: string; failed: string }> = {
  refresh: {
    start: 'Refreshing cached OBS detection and local catalog state...',
    complete: 'Refresh complete.',
    failed: 'Refresh failed.',
  },
  scan: {
    start: 'Starting full diagnostic scan...',
    complete: 'Full diagnostic scan complete.',
    failed: 'Full scan failed.',
  },
};

export const RUN_STEP_TEXTS = {
  detectionDone: 'OBS detection completed.',
  detectionFailed: 'OBS detection failed.',
  reloadFailed: 'The local catalog state could not be reloaded.',
} as const;

/** Installed records that still have a catalogue entry, each with that entry. */
export function joinedRecords(bootstrap: Pick<BootstrapPayload, 'plugins' | 'installedPlugins'>): JoinedRecord[] {
  const byId = new Map(bootstrap.plugins.map((entry) => [entry.id, entry]));
  const joined: JoinedRecord[] = [];
  for (const record of bootstrap.installedPlugins) {
    const entry = byId.get(record.pluginId);
    if (entry) joined.push({ record, entry });
  }
  return joined;
}

/** Records of any kind, in the catalogue or not, that report missing tracked files. */
export function missingFilesCount(records: readonly InstalledPluginRecord[] | null | undefined): number {
  return (records ?? []).filter((record) => record.verificationStatus === 'missing-files').length;
}

/** Joined records whose entry's OBS range excludes the detected OBS version. */
export function outOfRangeRecords(joined: readonly JoinedRecord[], obsVersion: string | null | undefined): JoinedRecord[] {
  if (!obsVersion) return [];
  return joined.filter(({ entry }) => {
    const min = entry.minOBSVersion ?? '';
    // An entry without a real minimum is never flagged, whatever its maximum.
    if (min === '' || min === '0.0.0') return false;
    if (compareVersions(obsVersion, min) < 0) return true;
    const max = entry.maxOBSVersion ?? '';
    return max !== '' && compareVersions(obsVersion, max) > 0;
  });
}

export function issueCount(detection: ObsDetectionState, missing: number, outOfRange: number): number {
  return (detection.isValid ? 0 : 1) + (detection.isSupported ? 0 : 1) + missing + outOfRange;
}

export function healthFigure(issues: number): HealthFigure {
  if (issues === 0) return { label: 'Healthy', supportingText: 'No issues detected', tone: 'success' };
  if (issues === 1) return { label: 'At Risk', supportingText: '1 issue requires attention', tone: 'warning' };
  return { label: 'Needs Attention', supportingText: `${issues} issues require attention`, tone: 'danger' };
}

export function obsVersionFigure(detection: ObsDetectionState): HealthFigure {
  const label = detection.obsVersion || 'Unknown';
  if (!detection.isValid) return { label, supportingText: 'Not detected', tone: 'danger' };
  if (!detection.isSupported) return { label, supportingText: 'Needs review', tone: 'warning' };
  return { label, supportingText: 'Up to date', tone: 'success' };
}

/** Local time as two-digit hours, minutes and seconds on the 24-hour clock. */
export function logTime(date: Date, locale?: string): string {
  return date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
}

export function logLine(level: LogLevel, message: string, at: Date, locale?: string): LogLine {
  return { level, message, time: logTime(at, locale) };
}

/**
 * The lines shown when the log is empty and start-up data is held. Every line
 * carries the time it was written; none is dated into the future.
 */
export function initialLogLines(
  bootstrap: BootstrapPayload,
  outOfRange: readonly JoinedRecord[],
  missing: number,
  now: Date,
  locale?: string,
): LogLine[] {
  const line = (level: LogLevel, message: string) => logLine(level, message, now, locale);
  const { obsDetection: detection, settings } = bootstrap;
  const names = outOfRange.map(({ entry }) => entry.name).join(', ');
  return [
    line('info', 'Initializing system diagnostic scan...'),
    settings.obsPath
      ? line('info', `Scanning OBS path: ${shownText(settings.obsPath)}`)
      : line('warning', 'OBS path is not configured yet.'),
    detection.isValid
      ? line('success', 'OBS installation validated.')
      : line('error', detection.message || 'OBS validation failed.'),
    outOfRange.length > 0
      ? line(
          'warning',
          `${names}${outOfRange.length === 1 ? ' requires' : ' require'} version review against the current OBS build.`,
        )
      : line('success', 'Managed plugin compatibility checks passed.'),
    missing > 0
      ? line('warning', `${missing} managed installation${missing === 1 ? '' : 's'} reported missing tracked files.`)
      : line('success', 'No managed plugins are missing tracked files.'),
    line('info', `Diagnostic summary generated for ${platformLabel(bootstrap.currentPlatform)}.`),
  ];
}

/** What a run reports about the OBS folder from the data it reloaded. */
export function runValidationLine(bootstrap: BootstrapPayload | null, at: Date, locale?: string): LogLine {
  if (bootstrap?.obsDetection.isValid) return logLine('success', 'OBS install path validated.', at, locale);
  return logLine('warning', bootstrap?.obsDetection.message || 'OBS validation still needs review.', at, locale);
}

/** What a run reports about missing tracked files from the data it reloaded. */
export function runMissingLine(bootstrap: BootstrapPayload | null, at: Date, locale?: string): LogLine {
  const missing = missingFilesCount(bootstrap?.installedPlugins);
  if (missing > 0) {
    return logLine('warning', `${missing} managed installation${missing === 1 ? '' : 's'} still require file repair.`, at, locale);
  }
  return logLine('success', 'Managed install verification completed without file loss.', at, locale);
}

export function integrityChecks(
  bootstrap: BootstrapPayload,
  outOfRange: readonly JoinedRecord[],
  missing: number,
): IntegrityCheck[] {
  const detection = bootstrap.obsDetection;
  const obsPath = bootstrap.settings.obsPath;
  const first = outOfRange[0];
  return [
    {
      id: 'obs-installation',
      title: 'OBS Installation Detected',
      status: detection.isValid ? 'passed' : 'actionable',
      summary: obsPath ? shownText(obsPath) : 'OBS Studio is not configured on this device yet.',
      summaryIsPath: Boolean(obsPath),
      ...(detection.isValid ? {} : { actionLabel: 'Fix Issue', actionTo: '/settings' }),
    },
    first
      ? {
          id: 'plugin-compatibility',
          title: 'Plugin Compatibility',
          status: 'actionable',
          summary: `${first.entry.name} ${versionLabel(first.record.installedVersion)} is outside the recommended OBS range for ${detection.obsVersion ?? ''}.`,
          actionLabel: 'Fix Issue',
          actionTo: `/plugin/${encodeURIComponent(first.entry.id)}`,
        }
      : {
          id: 'plugin-compatibility',
          title: 'Plugin Compatibility',
          status: 'passed',
          summary: 'Managed plugins are within the detected OBS compatibility range.',
        },
    detection.isValid
      ? {
          id: 'missing-dependencies',
          title: 'Missing Dependencies',
          status: 'passed',
          summary: 'Core OBS runtime files required for managed installs are present.',
        }
      : {
          id: 'missing-dependencies',
          title: 'Missing Dependencies',
          status: 'warning',
          summary: 'Dependency checks are limited until OBS Studio is configured.',
        },
    missing > 0
      ? {
          id: 'broken-plugins',
          title: 'Broken Plugins',
          status: 'actionable',
          summary: `${missing} managed install${missing === 1 ? '' : 's'} are missing tracked files and may need repair.`,
          actionLabel: 'Retry',
          actionTo: '/installed',
        }
      : {
          id: 'broken-plugins',
          title: 'Broken Plugins',
          status: 'passed',
          summary: 'No managed plugin file integrity issues were found in the current session.',
        },
  ];
}

/** "Last Full Scan" figure: how long ago the last run finished, in words. */
export function lastScanText(lastScan: string | null, now: Date, locale?: string): string {
  if (!lastScan) return DIAGNOSTICS_TEXTS.notYetRun;
  const minutes = Math.round((Date.parse(lastScan) - now.getTime()) / 60_000);
  if (Math.abs(minutes) < 1) return DIAGNOSTICS_TEXTS.justNow;
  const format = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  if (Math.abs(minutes) < 60) return format.format(minutes, 'minute');
  const hours = Math.round(minutes / 60);
  if (Math.abs(hours) < 24) return format.format(hours, 'hour');
  return format.format(Math.round(hours / 24), 'day');
}

/** The log as copied: "[time] message" per line. */
export function logText(lines: readonly LogLine[]): string {
  return lines.map((line) => `[${line.time}] ${line.message}`).join('\n');
}

/** Label and value rows of the "OBS Environment" card. */
export function environmentRows(bootstrap: BootstrapPayload): Array<{ label: string; value: string }> {
  const detection = bootstrap.obsDetection;
  return [
    { label: 'Validation', value: detection.isValid ? 'Validated' : 'Needs setup' },
    { label: 'Version', value: detection.obsVersion || 'Unknown' },
    { label: 'Plugin target', value: detection.installTargetLabel || 'Pending' },
    { label: 'Platform', value: platformLabel(bootstrap.currentPlatform) },
  ];
}
