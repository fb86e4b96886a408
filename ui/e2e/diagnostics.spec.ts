import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { installFakeBridge } from './support/fakeBridge';
import { makeBootstrap, makeDetection, makeEntry, makeRecord, makeSettings, makeSnapshot } from '../tests/fixtures';
import { DEVSERVER } from './support/devserver';
import { focusIsVisible, keepScreenAtSizes, useNativeHarness, useTheme, type NativeApp } from './support/nativeApp';

const GROUP = 'diagnostics';

async function logLines(page: Page): Promise<Array<{ level: string; text: string }>> {
  return page
    .getByTestId('log-line')
    .evaluateAll((lines) => lines.map((line) => ({ level: (line as HTMLElement).dataset.level ?? '', text: line.textContent ?? '' })));
}

function lineText(text: string): string {
  return text.replace(/^\[\d{2}:\d{2}:\d{2}\] /, '');
}

function secondsOfDay(date: Date): number {
  return date.getHours() * 3600 + date.getMinutes() * 60 + date.getSeconds();
}

function timeOfLine(text: string): number {
  const [h, m, s] = /^\[(\d{2}):(\d{2}):(\d{2})\]/.exec(text)!.slice(1).map(Number);
  return h * 3600 + m * 60 + s;
}

async function waitForLine(page: Page, message: string) {
  await page.getByTestId('log-line').filter({ hasText: message }).last().waitFor({ timeout: 30_000 });
}

describe.skipIf(!DEVSERVER)('the diagnostics screen against the native side', () => {
  const harness = useNativeHarness('velkin-diag-');
  let app: NativeApp | undefined;

  async function openDiagnostics(name: string) {
    const obsRoot = harness.fakeObsInstall(name);
    app = await harness.startApp({ obsRoot });
    const { page } = app;
    await page.getByRole('button', { name: 'Open diagnostics' }).click();
    await page.getByRole('heading', { name: 'Diagnostic Scan' }).waitFor();
    return { page, obsRoot };
  }

  it('shows the detected Windows-layout OBS, runs both scans from the keyboard and copies the log', async () => {
    const { page, obsRoot } = await openDiagnostics('runs');
    const opening = await logLines(page);
    expect(opening.map(({ level, text }) => [level, lineText(text)])).toEqual([
      ['info', 'Initializing system diagnostic scan...'],
      ['info', `Scanning OBS path: ${obsRoot}`],
      ['success', 'OBS installation validated.'],
      ['success', 'Managed plugin compatibility checks passed.'],
      ['success', 'No managed plugins are missing tracked files.'],
      ['info', 'Diagnostic summary generated for Windows.'],
    ]);
    // Every opening line carries the time it was written, none a later one.
    expect(new Set(opening.map(({ text }) => timeOfLine(text))).size).toBe(1);
    expect(await page.getByTestId('integrity-check').evaluateAll((rows) => rows.map((row) => (row as HTMLElement).dataset.status))).toEqual([
      'passed',
      'passed',
      'passed',
      'passed',
    ]);
    expect(await page.getByTestId('obs-environment').textContent()).toContain('Validated');
    expect(await page.getByTestId('figure-last-scan-value').textContent()).toBe('Not yet run');
    await keepScreenshot(page, GROUP, 'opened');

    // Keyboard: from the title, Tab reaches "Refresh" with a visible focus mark; Enter runs it.
    await page.getByRole('heading', { name: 'Diagnostic Scan' }).click();
    await page.keyboard.press('Tab');
    expect(await focusIsVisible(page)).toEqual({ text: 'Refresh', visible: true });
    await keepScreenshot(page, GROUP, 'refresh-focused');
    await page.keyboard.press('Enter');
    await waitForLine(page, 'Refresh complete.');
    const afterRefresh = (await logLines(page)).slice(6).map(({ level, text }) => [level, lineText(text)]);
    expect(afterRefresh).toEqual([
      ['info', 'Refreshing cached OBS detection and local catalog state...'],
      ['success', 'OBS detection completed.'],
      ['success', 'OBS install path validated.'],
      ['success', 'Managed install verification completed without file loss.'],
      ['info', 'Refresh complete.'],
    ]);
    expect(await page.getByTestId('figure-last-scan-value').textContent()).toBe('Just now');
    expect(await page.getByTestId('figure-last-scan-text').textContent()).toBe('Next scheduled: Manual refresh only');

    await page.getByRole('button', { name: 'Run Full Scan' }).click();
    await waitForLine(page, 'Full diagnostic scan complete.');
    expect(await page.getByRole('button', { name: 'Refresh' }).isEnabled()).toBe(true);
    await keepScreenshot(page, GROUP, 'after-scans');

    await app!.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app!.server.url.replace(/\/$/, '') });
    await page.getByRole('button', { name: 'Copy logs' }).click();
    await page.getByText('Diagnostic logs copied.').waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied).toBe((await logLines(page)).map(({ text }) => text).join('\n'));

    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('No diagnostic output yet.').waitFor();
    await page.getByRole('button', { name: 'Copy logs' }).click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('');
    await keepScreenshot(page, GROUP, 'cleared');
    expect(app!.errors).toEqual([]);
  });

  it('logs a failed detection as a failure at the time it happened, and records no scan', async () => {
    const { page } = await openDiagnostics('failure');
    // The relay answers the detection with a failure, as a broken native call would.
    await page.route('**/__velkin/invoke', async (route) => {
      const call = JSON.parse(route.request().postData() ?? '{}') as { cmd?: string };
      if (call.cmd === 'detect_obs') {
        await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'Detection bridge failed.' }) });
      } else {
        await route.continue();
      }
    });
    const before = secondsOfDay(new Date());
    await page.getByRole('button', { name: 'Run Full Scan' }).click();
    await waitForLine(page, 'Full scan failed.');
    const after = secondsOfDay(new Date());
    const run = (await logLines(page)).slice(6);
    expect(run.map(({ level, text }) => [level, lineText(text)])).toEqual([
      ['info', 'Starting full diagnostic scan...'],
      ['error', 'OBS detection failed.'],
      ['success', 'OBS install path validated.'],
      ['success', 'Managed install verification completed without file loss.'],
      ['error', 'Full scan failed.'],
    ]);
    for (const { text } of run) {
      expect(timeOfLine(text)).toBeGreaterThanOrEqual(before);
      expect(timeOfLine(text)).toBeLessThanOrEqual(after);
    }
    expect(await page.locator('[data-sonner-toast][data-type="error"]').first().textContent()).toContain('Detection bridge failed.');
    expect(await page.getByTestId('figure-last-scan-value').textContent()).toBe('Not yet run');
    expect(await page.getByRole('button', { name: 'Run Full Scan' }).isEnabled()).toBe(true);
    await keepScreenshot(page, GROUP, 'failed-scan');
  });

  it('keeps screenshots in both themes at both window sizes', async () => {
    const { page } = await openDiagnostics('themes');
    for (const theme of ['dark', 'light'] as const) {
      await useTheme(page, theme);
      await page.getByRole('heading', { name: 'Diagnostic Scan' }).waitFor();
      await keepScreenAtSizes(page, GROUP, theme);
    }
    expect(app!.errors).toEqual([]);
  });
});

// States the fresh native home cannot reach: records out of range or missing files, an unsupported OBS.
describe('the diagnostics screen with records that need attention', () => {
  const ctx = useBuiltPage();

  it('leads each actionable check to the screen that fixes it, in both themes at both sizes', async () => {
    for (const theme of ['dark', 'light'] as const) {
      ctx.browser = await openBrowser({ colorScheme: theme });
      const { page } = ctx.browser;
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      const plugins = [
        makeEntry({ id: 'scene-switcher', name: 'Advanced Scene Switcher', minOBSVersion: '31.0.0' }),
        makeEntry({ id: 'move', name: 'Move Transition', minOBSVersion: '27.0.0', maxOBSVersion: '29.x' }),
      ];
      await installFakeBridge(page, {
        bootstrap: {
          ok: makeBootstrap({
            plugins,
            installedPlugins: [
              makeRecord({ pluginId: 'scene-switcher', installedVersion: '1.26.0' }),
              makeRecord({ pluginId: 'move', installedVersion: '3.0.0' }),
              makeRecord({ pluginId: 'left-the-catalogue', verificationStatus: 'missing-files' }),
            ],
            settings: makeSettings({ theme, setupCompleted: true, obsPath: 'C:\\Program Files\\obs-studio' }),
            obsDetection: makeDetection({ isValid: true, isSupported: false, obsVersion: '30.1.2', installTargetLabel: 'OBS program plugin folder' }),
          }),
        },
        check_app_update: { ok: makeSnapshot({ status: 'up-to-date', latestVersion: '1.1.5' }) },
      });
      await page.goto(`${ctx.server.url}#/diagnostics`);
      await page.getByRole('heading', { name: 'Diagnostic Scan' }).waitFor();
      expect(await page.getByTestId('figure-health-value').textContent()).toBe('Needs Attention');
      expect(await page.getByTestId('figure-health-text').textContent()).toBe('4 issues require attention');
      expect(await page.getByTestId('figure-version-text').textContent()).toBe('Needs review');
      expect(await page.getByTestId('integrity-check').evaluateAll((rows) => rows.map((row) => (row as HTMLElement).dataset.status))).toEqual([
        'passed',
        'actionable',
        'passed',
        'actionable',
      ]);
      expect(lineText((await logLines(page))[3].text)).toBe(
        'Advanced Scene Switcher, Move Transition require version review against the current OBS build.',
      );
      await keepScreenAtSizes(page, GROUP, `attention-${theme}`);
      await page.getByRole('button', { name: 'Fix Issue' }).click();
      await page.waitForFunction(() => window.location.hash === '#/plugin/scene-switcher');
      await page.goBack();
      await page.getByRole('button', { name: 'Retry' }).click();
      await page.waitForFunction(() => window.location.hash === '#/installed');
      expect(errors).toEqual([]);
      await ctx.browser.close();
      ctx.browser = undefined;
    }
  });
});
