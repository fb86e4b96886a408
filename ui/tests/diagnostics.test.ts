import { describe, expect, it } from 'vitest';
import type { BootstrapPayload } from '../api/types';
import {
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
  type LogLine,
} from '../rules/diagnostics';
import { updateVersionTexts } from '../screens/dashboard/dashboardModel';
import { runDiagnostics, type RunSteps } from '../screens/diagnostics/diagnosticsRun';
import { makeBootstrap, makeDetection, makeEntry, makeRecord, makeSettings } from './fixtures';

const validObs = makeDetection({ isValid: true, isSupported: true, obsVersion: '30.1.2', message: 'OBS Studio found.' });

function view(bootstrap: BootstrapPayload) {
  const outOfRange = outOfRangeRecords(joinedRecords(bootstrap), bootstrap.obsDetection.obsVersion);
  const missing = missingFilesCount(bootstrap.installedPlugins);
  return { outOfRange, missing, issues: issueCount(bootstrap.obsDetection, missing, outOfRange.length) };
}

describe('diagnostics figures and checks', () => {
  it('counts no OBS as two issues, sends the first check to settings and limits the dependency check', () => {
    const bootstrap = makeBootstrap({ obsDetection: makeDetection({ isValid: false, isSupported: false }) });
    const { outOfRange, missing, issues } = view(bootstrap);
    expect(issues).toBe(2);
    expect(healthFigure(issues)).toEqual({ label: 'Needs Attention', supportingText: '2 issues require attention', tone: 'danger' });
    const checks = integrityChecks(bootstrap, outOfRange, missing);
    expect(checks.map((check) => [check.title, check.status, check.actionTo])).toEqual([
      ['OBS Installation Detected', 'actionable', '/settings'],
      ['Plugin Compatibility', 'passed', undefined],
      ['Missing Dependencies', 'warning', undefined],
      ['Broken Plugins', 'passed', undefined],
    ]);
    expect(checks[0].summary).toBe('OBS Studio is not configured on this device yet.');
    expect(obsVersionFigure(bootstrap.obsDetection)).toEqual({ label: 'Unknown', supportingText: 'Not detected', tone: 'danger' });
  });

  it('a valid but unsupported OBS is one issue and needs review', () => {
    const detection = makeDetection({ isValid: true, isSupported: false, obsVersion: '27.0.0' });
    const { issues } = view(makeBootstrap({ obsDetection: detection }));
    expect(healthFigure(issues)).toEqual({ label: 'At Risk', supportingText: '1 issue requires attention', tone: 'warning' });
    expect(obsVersionFigure(detection).supportingText).toBe('Needs review');
  });

  it('flags entries outside their OBS range; a minimum of 0.0.0 never flags, 31.x reads as 31.0.0', () => {
    const plugins = [
      makeEntry({ id: 'low', name: 'Needs Newer', minOBSVersion: '31.0.0' }),
      makeEntry({ id: 'high', name: 'Too Old', minOBSVersion: '27.0.0', maxOBSVersion: '29.x' }),
      makeEntry({ id: 'free', name: 'Any Min', minOBSVersion: '0.0.0', maxOBSVersion: '28.0.0' }),
      makeEntry({ id: 'fits', name: 'Fits', minOBSVersion: '28.0.0', maxOBSVersion: '31.x' }),
    ];
    const installedPlugins = plugins.map((entry) => makeRecord({ pluginId: entry.id, installedVersion: '2.0.0' }));
    const bootstrap = makeBootstrap({ plugins, installedPlugins, obsDetection: validObs });
    const { outOfRange, missing, issues } = view(bootstrap);
    expect(outOfRange.map(({ entry }) => entry.id)).toEqual(['low', 'high']);
    expect(issues).toBe(2);
    const compatibility = integrityChecks(bootstrap, outOfRange, missing)[1];
    expect(compatibility.summary).toBe('Needs Newer v2.0.0 is outside the recommended OBS range for 30.1.2.');
    expect(compatibility.actionTo).toBe('/plugin/low');
    const lines = initialLogLines(bootstrap, outOfRange, missing, new Date());
    expect(lines[3]).toMatchObject({ level: 'warning', message: 'Needs Newer, Too Old require version review against the current OBS build.' });
    expect(outOfRangeRecords(joinedRecords(bootstrap), null)).toEqual([]);
  });

  it('counts missing files of records that left the catalogue, with the singular install', () => {
    const bootstrap = makeBootstrap({
      obsDetection: validObs,
      installedPlugins: [makeRecord({ pluginId: 'gone', verificationStatus: 'missing-files' })],
    });
    const { outOfRange, missing, issues } = view(bootstrap);
    expect(missing).toBe(1);
    expect(issues).toBe(1);
    const broken = integrityChecks(bootstrap, outOfRange, missing)[3];
    expect(broken).toMatchObject({
      status: 'actionable',
      actionLabel: 'Retry',
      actionTo: '/installed',
      summary: '1 managed install are missing tracked files and may need repair.',
    });
  });
});

// Catalogue and installed versions are free text: "v1.5.3" must not gain a second "v".
describe('add-on versions in sentences', () => {
  it.each([
    ['1.5.3', '2.0.0', 'v1.5.3', 'v2.0.0'],
    ['v1.5.3', 'V2.0', 'v1.5.3', 'V2.0'],
    ['Stable', 'v2', 'Stable', 'v2'],
  ])('installed %s, catalogue %s', (installed, latest, shownInstalled, shownLatest) => {
    const entry = makeEntry({ id: 'tuna', name: 'Tuna', version: latest, minOBSVersion: '31.0.0' });
    const record = makeRecord({ pluginId: 'tuna', installedVersion: installed });
    const bootstrap = makeBootstrap({ plugins: [entry], installedPlugins: [record], obsDetection: validObs });
    const { outOfRange, missing } = view(bootstrap);
    expect(integrityChecks(bootstrap, outOfRange, missing)[1].summary).toBe(
      `Tuna ${shownInstalled} is outside the recommended OBS range for 30.1.2.`,
    );
    expect(updateVersionTexts({ entry, record })).toEqual({ current: `Current: ${shownInstalled}`, next: `New: ${shownLatest}` });
  });
});

describe('diagnostic log lines', () => {
  it('opens with six lines, all stamped with the time they were written', () => {
    const now = new Date(2026, 0, 2, 9, 5, 7);
    const bootstrap = makeBootstrap({
      settings: makeSettings({ obsPath: 'C:\\OBS\\obs-studio', setupCompleted: true }),
      obsDetection: makeDetection({ isValid: false, message: '' }),
      installedPlugins: [makeRecord({ verificationStatus: 'missing-files' }), makeRecord({ pluginId: 'b', verificationStatus: 'missing-files' })],
    });
    const { outOfRange, missing } = view(bootstrap);
    const lines = initialLogLines(bootstrap, outOfRange, missing, now, 'en-GB');
    expect(lines.map(({ level, message }) => [level, message])).toEqual([
      ['info', 'Initializing system diagnostic scan...'],
      ['info', 'Scanning OBS path: C:\\OBS\\obs-studio'],
      ['error', 'OBS validation failed.'],
      ['success', 'Managed plugin compatibility checks passed.'],
      ['warning', '2 managed installations reported missing tracked files.'],
      ['info', 'Diagnostic summary generated for Windows.'],
    ]);
    expect(new Set(lines.map((line) => line.time))).toEqual(new Set(['09:05:07']));
    expect(logText(lines.slice(0, 2))).toBe('[09:05:07] Initializing system diagnostic scan...\n[09:05:07] Scanning OBS path: C:\\OBS\\obs-studio');
  });

  it('without a path the second line warns; a failed detection shows its own message', () => {
    const bootstrap = makeBootstrap({ obsDetection: makeDetection({ isValid: false, message: 'Not here.' }) });
    const lines = initialLogLines(bootstrap, [], 0, new Date());
    expect(lines[1]).toMatchObject({ level: 'warning', message: 'OBS path is not configured yet.' });
    expect(lines[2]).toMatchObject({ level: 'error', message: 'Not here.' });
  });

  it('words the last scan time relative to now', () => {
    const now = new Date('2026-01-02T12:00:00Z');
    const ago = (minutes: number) => new Date(now.getTime() - minutes * 60_000).toISOString();
    expect(lastScanText(null, now)).toBe('Not yet run');
    expect(lastScanText(ago(0.4), now)).toBe('Just now');
    expect(lastScanText(ago(5), now, 'en')).toBe('5 minutes ago');
    expect(lastScanText(ago(120), now, 'en')).toBe('2 hours ago');
    expect(lastScanText(ago(24 * 60), now, 'en')).toBe('yesterday');
  });
});

describe('a diagnostics run', () => {
  function steps(patch: Partial<RunSteps>, data: BootstrapPayload | null = makeBootstrap({ obsDetection: validObs })) {
    const lines: LogLine[] = [];
    let clock = Date.UTC(2026, 0, 2, 9, 0, 0);
    const run: RunSteps = {
      detectObs: async () => true,
      reload: async () => true,
      current: () => data,
      // Each step takes a second, so every line shows when it was written.
      now: () => new Date((clock += 1000)),
      append: (line) => lines.push(line),
      locale: 'en-GB',
      ...patch,
    };
    return { run, lines, levels: () => lines.map((line) => [line.level, line.message]) };
  }

  it('a full scan reports what the reloaded data says, each line at its own time, and finishes', async () => {
    const data = makeBootstrap({
      obsDetection: validObs,
      installedPlugins: [makeRecord({ verificationStatus: 'missing-files' })],
    });
    const { run, lines, levels } = steps({}, data);
    const finished = await runDiagnostics('scan', run);
    expect(finished).toBeInstanceOf(Date);
    expect(levels()).toEqual([
      ['info', 'Starting full diagnostic scan...'],
      ['success', 'OBS detection completed.'],
      ['success', 'OBS install path validated.'],
      ['warning', '1 managed installation still require file repair.'],
      ['info', 'Full diagnostic scan complete.'],
    ]);
    expect(new Set(lines.map((line) => line.time)).size).toBe(lines.length);
  });

  it.each([
    {
      name: 'a failed detection',
      patch: { detectObs: async () => false },
      expected: [
        ['info', 'Refreshing cached OBS detection and local catalog state...'],
        ['error', 'OBS detection failed.'],
        ['success', 'OBS install path validated.'],
        ['success', 'Managed install verification completed without file loss.'],
        ['error', 'Refresh failed.'],
      ],
    },
    {
      name: 'a failed reload',
      patch: { reload: async () => false },
      expected: [
        ['info', 'Refreshing cached OBS detection and local catalog state...'],
        ['success', 'OBS detection completed.'],
        ['error', 'The local catalog state could not be reloaded.'],
        ['error', 'Refresh failed.'],
      ],
    },
    {
      name: 'an unexpected failure',
      patch: { reload: async () => Promise.reject(new Error('boom')) },
      expected: [
        ['info', 'Refreshing cached OBS detection and local catalog state...'],
        ['success', 'OBS detection completed.'],
        ['error', 'Refresh failed.'],
      ],
    },
  ])('$name is logged as a failure, never as complete, and records no scan time', async ({ patch, expected }) => {
    const { run, levels } = steps(patch as Partial<RunSteps>);
    expect(await runDiagnostics('refresh', run)).toBeNull();
    expect(levels()).toEqual(expected);
  });

  it('without data after the reload the run still asks for review', async () => {
    const { run, levels } = steps({}, null);
    await runDiagnostics('refresh', run);
    expect(levels()[2]).toEqual(['warning', 'OBS validation still needs review.']);
  });
});
