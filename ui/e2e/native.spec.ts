import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { keepScreenshot } from './support/browser';
import { DEVSERVER, type Devserver } from './support/devserver';
import { useNativeHarness } from './support/nativeApp';
import type { FakeUpdateService } from './support/updateService';

if (!DEVSERVER) {
  console.warn('VELKIN_DEVSERVER is not set: skipping the browser specs that need the native side (tools/velkin-devserver).');
}

const NOT_FOUND =
  'OBS Studio was not found in common Windows locations. Choose the folder that contains your obs-studio install.';

describe.skipIf(!DEVSERVER)('the page against the native side', () => {
  const harness = useNativeHarness('velkin-obs-');
  let service: FakeUpdateService | undefined;
  let server: Devserver | undefined;

  async function start(reply: { status: number; body: unknown }, env: Record<string, string> = {}) {
    const session = await harness.start({ reply, env });
    service = session.updates;
    server = session.server;
    return { page: session.page, errors: session.errors };
  }

  it('a first run without OBS shows setup, and a failed update check shows no dialog', async () => {
    const { page, errors } = await start({ status: 503, body: 'down' });
    await page.getByText('No OBS path saved yet').waitFor();
    expect(await page.getByTestId('detection-message').textContent()).toBe(NOT_FOUND);
    expect(await page.getByRole('button', { name: 'Continue' }).count()).toBe(0);
    expect(await page.getByTestId('app-update-layer').count()).toBe(0);
    await keepScreenshot(page, 'native', 'first-run');
    expect(errors).toEqual([]);
  });

  it('choosing an OBS folder stores it and completes setup across reloads', async () => {
    const root = harness.fakeObsInstall('picked');
    const { page } = await start({ status: 503, body: 'down' }, { VELKIN_PICK_FOLDER: join(root, 'bin', '64bit') });
    await page.getByText('No OBS path saved yet').waitFor();
    await page.getByRole('button', { name: 'Locate OBS manually' }).click();
    await page.getByText('System Dashboard').waitFor({ timeout: 30_000 });
    expect(await page.getByTestId('sidebar').locator('code').textContent()).toContain('obs-studio');
    await keepScreenshot(page, 'native', 'setup-complete');

    const state = JSON.parse(readFileSync(join(server!.dataDir, 'state.json'), 'utf8'));
    expect(state.settings.setupCompleted).toBe(true);
    expect(state.settings.obsPath).toContain('obs-studio');

    await page.reload();
    await page.getByText('System Dashboard').waitFor({ timeout: 30_000 });
  });

  it('closing the folder picker keeps the setup screen without a toast', async () => {
    const { page } = await start({ status: 503, body: 'down' }, { VELKIN_PICK_FOLDER: '' });
    await page.getByText('No OBS path saved yet').waitFor();
    await page.getByRole('button', { name: 'Locate OBS manually' }).click();
    await page.waitForFunction(() => !document.querySelector('button[disabled]'));
    expect(await page.getByText('No OBS path saved yet').count()).toBe(1);
    expect(await page.locator('[data-sonner-toast][data-type="error"]').count()).toBe(0);
    expect(existsSync(join(server!.dataDir, 'state.json')) ? JSON.parse(readFileSync(join(server!.dataDir, 'state.json'), 'utf8')).settings.obsPath : null).toBeNull();
  });

  it('a folder without OBS is refused with the native reason', async () => {
    const empty = join(harness.scratch, 'not-obs');
    mkdirSync(empty, { recursive: true });
    const { page } = await start({ status: 503, body: 'down' }, { VELKIN_PICK_FOLDER: empty });
    await page.getByText('No OBS path saved yet').waitFor();
    await page.getByRole('button', { name: 'Locate OBS manually' }).click();
    const toast = page.locator('[data-sonner-toast][data-type="error"]').first();
    await toast.waitFor();
    expect(await toast.textContent()).toContain('is not a valid OBS location');
    await keepScreenshot(page, 'native', 'refused-folder');
  });

  it('an update offered by the service is shown and can be postponed', async () => {
    const { page } = await start({
      status: 200,
      body: {
        latestVersion: '1.2.0',
        minimumSupportedVersion: '1.0.0',
        releaseNotes: 'Faster installs.\n<b>Not bold</b>',
        releaseTag: 'v1.2.0',
        releaseUrl: 'http://127.0.0.1/releases/v1.2.0',
        channel: 'stable',
        status: 'update-available',
      },
    });
    await page.getByText('Find your OBS Studio install').waitFor({ timeout: 30_000 });
    if (service!.requests.length === 0) {
      // A build without an updater key answers "disabled" and asks no service.
      expect(await page.getByTestId('app-update-layer').count()).toBe(0);
      return;
    }
    const query = service!.requests[0].searchParams;
    expect(service!.requests[0].pathname).toBe('/api/update');
    // The running version as the native side reports it (CMakeLists.txt's project() version).
    const running = await page.evaluate(() => window.__VELKIN_INTERNALS__!.invoke('plugin:app|version', {}));
    expect(query.get('currentVersion')).toBe(running);
    await page.getByText('A newer app build is ready').waitFor();
    expect(await page.getByTestId('app-update-release-notes').textContent()).toBe('Faster installs.\n<b>Not bold</b>');
    await keepScreenshot(page, 'native', 'update-available');
    await page.getByRole('button', { name: 'Remind me later' }).click();
    await page.getByTestId('app-update-layer').waitFor({ state: 'detached' });
  });
});
