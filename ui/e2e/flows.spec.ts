import { describe, expect, it } from 'vitest';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { bridgeCalls, installFakeBridge, releaseReplies } from './support/fakeBridge';
import { makeBootstrap, makeDetection, makeSettings, makeSnapshot } from '../tests/fixtures';

// Start-up flows against a scripted bridge, so they run without the native side.
describe('start-up flows with a scripted bridge', () => {
  const ctx = useBuiltPage();

  const completed = makeBootstrap({
    settings: makeSettings({ obsPath: '/opt/obs-studio', setupCompleted: true }),
    obsDetection: makeDetection({ storedPath: '/opt/obs-studio', detectedPath: '/opt/obs-studio', isValid: true, installTargetPath: '/home/me/.config/obs-studio/plugins', installTargetLabel: 'OBS user plugin folder' }),
  });

  it('shows the loading screen while the bootstrap runs', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await installFakeBridge(page, { bootstrap: { pending: true } });
    await page.goto(ctx.server.url);
    await page.getByText('Loading Velkin…').waitFor();
    await keepScreenshot(page, 'flows', 'loading');
  });

  it('Continue saves the detected folder, reloads and shows the dashboard', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await installFakeBridge(page, {
      bootstrap: [{ ok: makeBootstrap({ obsDetection: makeDetection({ detectedPath: '/opt/obs-studio', isValid: true }) }) }, { ok: completed, delayMs: 300 }],
      check_app_update: { ok: makeSnapshot({ latestVersion: '1.1.5' }) },
      save_obs_path: { ok: completed.obsDetection },
      capture_analytics_event: { ok: null },
    });
    await page.goto(ctx.server.url);
    await page.getByText('OBS detected at').waitFor();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Loading Velkin…').waitFor();
    await page.getByText('System Dashboard').waitFor();
    expect(await page.getByTestId('sidebar').locator('code').textContent()).toBe('/opt/obs-studio');
    await keepScreenshot(page, 'flows', 'setup-complete');
    const calls = await bridgeCalls(page);
    expect(calls.find((call) => call.cmd === 'save_obs_path')?.args).toEqual({ path: '/opt/obs-studio' });
    expect(calls.filter((call) => call.cmd === 'bootstrap')).toHaveLength(2);
    expect(calls.some((call) => call.cmd === 'save_app_settings')).toBe(false);
    // Analytics are off in this build: nothing goes to the relay.
    expect(calls.some((call) => call.cmd === 'capture_analytics_event')).toBe(false);
  });

  it('an available update can be postponed; its notes are plain text', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await installFakeBridge(page, {
      bootstrap: { ok: completed },
      check_app_update: {
        ok: makeSnapshot({
          latestVersion: '1.2.0',
          minimumSupportedVersion: '1.0.0',
          releaseNotes: '<img src=x onerror="window.__pwned=1">\nFaster installs.',
          selectedAssetName: 'Velkin_1.2.0_x64-setup.exe',
        }),
      },
    });
    await page.goto(ctx.server.url);
    await page.getByText('A newer app build is ready').waitFor();
    await keepScreenshot(page, 'flows', 'update-available');
    expect(await page.getByTestId('app-update-release-notes').textContent()).toContain('<img src=x');
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    await page.getByRole('button', { name: 'Remind me later' }).click();
    await page.getByTestId('app-update-layer').waitFor({ state: 'detached' });
    expect(await page.evaluate(() => localStorage.getItem('velkin.dismissed-app-update-version'))).toBe('1.2.0');
  });

  it('a required update cannot be postponed', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await installFakeBridge(page, {
      bootstrap: { ok: completed },
      check_app_update: { ok: makeSnapshot({ latestVersion: '1.2.0', minimumSupportedVersion: '1.2.0' }) },
    });
    await page.goto(ctx.server.url);
    await page.getByText('This app build needs an update').waitFor();
    expect(await page.getByRole('button', { name: 'Remind me later' }).count()).toBe(0);
    await keepScreenshot(page, 'flows', 'update-required');
  });

  it('a failed silent check shows no update dialog', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await installFakeBridge(page, {
      bootstrap: { ok: completed },
      check_app_update: { error: 'Network error: error sending request: connection refused' },
    });
    await page.goto(ctx.server.url);
    // The dashboard shows once the first silent check has settled, so whatever
    // it raised is raised by now; a toast is drawn one timer turn after it is
    // raised, and a turn queued now runs after any queued before.
    await page.getByText('System Dashboard').waitFor();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(await page.getByTestId('app-update-layer').count()).toBe(0);
    expect(await page.locator('[data-sonner-toast]').count()).toBe(0);
  });

  it('a failed download is shown as a failure that can be closed, and unsafe fallback links are not opened', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await installFakeBridge(page, {
      bootstrap: { ok: completed },
      check_app_update: [
        { ok: makeSnapshot({ latestVersion: '1.2.0', manualFallbackUrl: 'javascript:alert(1)' }) },
        { error: 'Network error: connection refused' },
      ],
      download_app_update: { error: 'Signature verification failed', held: true },
      open_external: { ok: null },
    });
    await page.goto(ctx.server.url);
    await page.getByTestId('app-update-layer').getByRole('button', { name: 'Update', exact: true }).click();
    await page.getByText('Downloading update...').waitFor();
    await releaseReplies(page, 'download_app_update');
    await page.getByText('Update failed').waitFor();
    expect(await page.getByTestId('app-update-message').textContent()).toBe('Signature verification failed');
    await keepScreenshot(page, 'flows', 'update-failed');
    await page.getByRole('button', { name: 'Manual download' }).click();
    await page.getByText('Velkin only opens http, https and mailto links, so this link was not opened.').waitFor();
    expect((await bridgeCalls(page)).some((call) => call.cmd === 'open_external')).toBe(false);
    await page.getByRole('button', { name: 'Close' }).click();
    await page.getByTestId('app-update-layer').waitFor({ state: 'detached' });
  });
});
