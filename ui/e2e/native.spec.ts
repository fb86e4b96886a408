import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { keepScreenshot, openBrowser, type BrowserSession } from './support/browser';
import { requireBuiltPage } from './support/build';
import { DEVSERVER, startDevserver, type Devserver } from './support/devserver';
import { startUpdateService, type FakeUpdateService } from './support/updateService';

if (!DEVSERVER) {
  console.warn('VELKIN_DEVSERVER is not set: skipping the browser specs that need the native side (tools/velkin-devserver).');
}

const NOT_FOUND =
  'OBS Studio was not found in common Windows locations. Choose the folder that contains your obs-studio install.';

describe.skipIf(!DEVSERVER)('the page against the native side', () => {
  let scratch: string;
  let service: FakeUpdateService | undefined;
  let server: Devserver | undefined;
  let browser: BrowserSession | undefined;

  beforeAll(() => {
    requireBuiltPage();
    scratch = mkdtempSync(join(tmpdir(), 'velkin-obs-'));
  });

  afterEach(async () => {
    await browser?.close();
    await server?.stop();
    await service?.close();
    browser = server = service = undefined;
  });

  afterAll(() => {
    rmSync(scratch, { recursive: true, force: true });
  });

  function fakeObsInstall(name: string): string {
    const root = join(scratch, name, 'obs-studio');
    mkdirSync(join(root, 'bin', '64bit'), { recursive: true });
    mkdirSync(join(root, 'obs-plugins'), { recursive: true });
    writeFileSync(join(root, 'bin', '64bit', 'obs64.exe'), '');
    return root;
  }

  async function start(reply: { status: number; body: unknown }, env: Record<string, string> = {}) {
    service = await startUpdateService(reply);
    server = await startDevserver({
      TAURI_UPDATE_BASE_URL: service.url,
      SUPPORT_API_BASE_URL: service.url,
      ...env,
    });
    browser = await openBrowser();
    const errors: string[] = [];
    browser.page.on('pageerror', (error) => errors.push(error.message));
    await browser.page.goto(server.url);
    return { page: browser.page, errors };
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
    const root = fakeObsInstall('picked');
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
    const empty = join(scratch, 'not-obs');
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
    expect(query.get('currentVersion')).toBe('1.1.5');
    await page.getByText('A newer app build is ready').waitFor();
    expect(await page.getByTestId('app-update-release-notes').textContent()).toBe('Faster installs.\n<b>Not bold</b>');
    await keepScreenshot(page, 'native', 'update-available');
    await page.getByRole('button', { name: 'Remind me later' }).click();
    await page.getByTestId('app-update-layer').waitFor({ state: 'detached' });
  });
});
