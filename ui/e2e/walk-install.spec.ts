import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { requireBuiltPage } from './support/build';
import { DEVSERVER } from './support/devserver';
import { finishSetup, handInstall, JOURNEY, publish, publishLocalesOnly, searchCatalog, startWalk, stopAtFailedStep, type Walk } from './support/walk';

// A new user's walk against the real native side: setup, the catalogue, a
// plugin's release, an install, a conflict, a cancel, a review and an
// uninstall, with GitHub and its downloads served on loopback.

const LONG = { timeout: 60_000 };

// One journey: each step starts where the one before left the app.
describe.skipIf(!DEVSERVER)('walk: catalogue to install against the native side', JOURNEY, () => {
  let walk: Walk;
  stopAtFailedStep();

  beforeAll(async () => {
    requireBuiltPage();
    walk = await startWalk('walk-install', (_obs, github) => {
      publish(github, 'exeldro/obs-move-transition', 'move-transition', '3.2.1');
      publish(github, 'WarmUpTill/SceneSwitcher', 'advanced-scene-switcher', '1.34.2');
      publish(github, 'sorayuki/obs-multi-rtmp', 'obs-multi-rtmp', '0.7.3', { stall: true });
      // Only locale files and no plugin module: nothing can be placed safely.
      publishLocalesOnly(github, 'univrsal/tuna', 'v1.5.3', 'tuna.v1.5.3.bin.win.x64.zip', 'tuna');
    });
  }, 180_000);

  afterAll(async () => {
    await walk?.stop();
  });

  const dialog = (name: string) => walk.page.getByRole('dialog', { name });
  const alert = (name: string) => walk.page.getByRole('alertdialog', { name });
  const banner = () => walk.page.getByTestId('install-status-banner');
  const hash = () => walk.page.evaluate(() => window.location.hash);

  async function closeInstallModal() {
    const { page } = walk;
    // The dialog's cross, there in every phase (a failure has no other close button).
    await page.getByRole('button', { name: 'Close dialog', exact: true }).click();
    await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
  }

  it('setup with a Windows-layout OBS folder lands on the dashboard', async () => {
    const { page } = walk;
    await finishSetup(walk);
    await page.getByText('Track managed installs, OBS readiness, diagnostics, and update activity from one place.').waitFor();
    expect(await page.getByTestId('managed-count').textContent()).toBe('0');
    expect(await page.getByTestId('updates-figure').textContent()).toBe('0');
    await page.getByText('No install activity has been recorded yet.').waitFor();
    await page.getByText('All managed installs are current for this platform.').waitFor();
    await page.getByText('Validated').waitFor();
    await walk.shot('dashboard-after-setup');
  }, 240_000);

  it('browses the catalogue and finds a plugin through the palette search', async () => {
    const { page } = walk;
    await page.keyboard.press('Alt+2');
    await page.getByText('Plugin Catalog').waitFor();
    await page.getByText('Install and manage OBS Studio plugins from official sources on windows.').waitFor();
    await page.getByText('1000 total').waitFor();
    await walk.shot('catalogue');
    await searchCatalog(walk.page, 'move trans');
    await page.getByTestId('plugin-card-move-transition').waitFor();
    expect(await page.getByTestId('catalog-results').locator('> div').count()).toBe(1);
    await walk.shot('catalogue-search');
  }, 240_000);

  it('opens the details with the latest GitHub release and its assets', async () => {
    const { page, github } = walk;
    await page.getByTestId('plugin-card-move-transition').locator('[data-card-open]').click();
    await page.getByRole('heading', { name: 'Move Transition' }).waitFor();
    expect(await hash()).toBe('#/plugin/move-transition');
    const assets = page.getByTestId('release-assets');
    await assets.getByText('move-transition 3.2.1').waitFor(LONG);
    const chosen = page.getByTestId('chosen-asset');
    await chosen.getByText('Selected installer').waitFor();
    expect(await chosen.textContent()).toContain('move-transition-3.2.1-windows-x64.zip');
    expect(await chosen.textContent()).toContain(
      'best match for windows x64: matched windows, matched x64, matched preferred pattern windows, matched preferred pattern .zip, matched plugin install preference',
    );
    await chosen.getByText('This installer will be used for download/install.').waitFor();
    await assets.getByText('Using move-transition-3.2.1-windows-x64.zip').waitFor();
    // The source archive is left out; the installer is the one alternative.
    await page.getByRole('button', { name: 'Show all matched assets' }).click();
    await assets.getByText('move-transition-3.2.1-windows-installer.exe').waitFor();
    expect(await assets.getByText('move-transition-3.2.1-source.tar.gz').count()).toBe(0);
    await walk.shot('details-release');
    await page.getByRole('button', { name: 'Show fewer assets' }).click();

    const lookup = github.requests.find((r) => r.path === '/repos/exeldro/obs-move-transition/releases/latest');
    expect(lookup?.userAgent).toBe('velkin/0.1');
  }, 240_000);

  it('installs the selected asset with progress to success', async () => {
    const { page, github, obs } = walk;
    await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
    const done = dialog('Installation completed');
    await done.waitFor(LONG);
    await done.getByText('These are the tracked install locations for the completed install.').waitFor();
    await done.getByText('Installed location').waitFor();
    expect(await done.textContent()).toContain('Move Transition');
    await banner().getByText('Installed successfully', { exact: true }).waitFor();
    expect(await banner().textContent()).toContain('Done');
    await walk.shot('install-success');
    expect(github.downloadsOf('move-transition-3.2.1-windows-x64.zip')).toBe(1);
    expect(existsSync(join(obs.plugins, 'move-transition', 'bin', '64bit', 'move-transition.dll'))).toBe(true);
    expect(existsSync(join(obs.plugins, 'move-transition', 'data', 'locale', 'en-US.ini'))).toBe(true);

    await closeInstallModal();
    await page.getByTestId('main-action').getByText('Installed by Velkin').waitFor();
    await page.getByTestId('header-badges').getByText('Verified files').waitFor();
    const record = walk.state().installedPlugins?.['move-transition'];
    expect(record).toMatchObject({ installedVersion: '3.2.1', managed: true });
  }, 240_000);

  it('a file already in place asks before overwriting, then installs', async () => {
    const { page, obs } = walk;
    await searchCatalog(walk.page, 'scene switcher');
    const card = page.getByTestId('plugin-card-advanced-scene-switcher');
    await card.waitFor();
    // Copied by hand while the app was open: the catalogue still offers the install.
    const placed = handInstall(obs, 'advanced-scene-switcher');
    const handInstalled = readFileSync(placed);

    // Declined: the conflict reply comes without a closing progress event, and
    // still ends the progress display; nothing is overwritten.
    let declined = '';
    page.once('dialog', (confirm) => {
      declined = confirm.message();
      void confirm.dismiss();
    });
    await card.getByRole('button', { name: 'Install Advanced Scene Switcher' }).click();
    await banner().getByRole('button', { name: 'Dismiss install status' }).waitFor(LONG);
    expect(declined).toMatch(/\n\nContinue and overwrite these files\?$/);
    expect(await banner().textContent()).toContain('Click to review details');
    await walk.shot('conflict-declined');
    expect(readFileSync(placed)).toEqual(handInstalled);
    await closeInstallModal();
    // The failure's toast waited under the install dialog and shows once it is closed.
    const failedToast = page.locator('[data-sonner-toast][data-type="error"]').first();
    await failedToast.waitFor(LONG);
    expect(declined.startsWith(((await failedToast.textContent()) ?? '').trim())).toBe(true);
    // Declined, the page read what is stored: the copy shows as installed outside the app, and no Install asks again.
    await card.getByText('Installed outside the app').waitFor(LONG);
    expect(await card.getByRole('button', { name: 'Install Advanced Scene Switcher' }).count()).toBe(0);

    // The copy removed by hand and the app opened again; copied once more while it is open.
    rmSync(join(obs.plugins, 'advanced-scene-switcher'), { recursive: true });
    await page.reload();
    await page.getByRole('heading', { name: 'Plugin Catalog' }).waitFor(LONG);
    await searchCatalog(walk.page, 'scene switcher');
    await card.getByRole('button', { name: 'Install Advanced Scene Switcher' }).waitFor(LONG);
    expect(handInstall(obs, 'advanced-scene-switcher')).toBe(placed);

    let question = '';
    page.once('dialog', (confirm) => {
      question = confirm.message();
      void confirm.accept();
    });
    await card.getByRole('button', { name: 'Install Advanced Scene Switcher' }).click();
    const done = dialog('Installation completed');
    await done.waitFor(LONG);
    expect(question).toContain('advanced-scene-switcher.dll');
    expect(question).toMatch(/\n\nContinue and overwrite these files\?$/);
    // The card's button installs from the catalogue without opening the details.
    expect(await hash()).toBe('#/plugins');
    await walk.shot('conflict-overwritten');
    expect(readFileSync(placed)).not.toEqual(handInstalled);
    await closeInstallModal();
    await card.getByText('Installed', { exact: true }).waitFor();
  }, 240_000);

  it('cancels during the download and removes the partial file', async () => {
    const { page, obs, server } = walk;
    await searchCatalog(walk.page, 'multiple rtmp');
    const card = page.getByTestId('plugin-card-multiple-rtmp-output');
    await card.getByRole('button', { name: 'Install Multiple RTMP Output' }).click();
    const running = dialog('Installing plugin');
    await running.getByText(/MB of 64\.0 MB downloaded/).waitFor(LONG);
    await running.getByText('Downloading Multiple RTMP Output').waitFor();
    expect(await running.locator('[aria-current="step"]').textContent()).toContain('Downloading');
    await walk.shot('install-downloading');

    // Hidden, the install goes on in the banner; its own install buttons wait.
    await page.keyboard.press('Escape');
    await running.waitFor({ state: 'detached' });
    await banner().getByText('Click to reopen progress').waitFor();
    expect(await card.getByRole('button', { name: 'Install Multiple RTMP Output' }).isDisabled()).toBe(true);
    await card.locator('[data-card-open]').click();
    await page.getByRole('heading', { name: 'Multiple RTMP Output' }).waitFor();
    const mainInstall = page.getByTestId('main-action').getByRole('button', { name: 'Install' });
    await mainInstall.waitFor(LONG);
    expect(await mainInstall.isDisabled()).toBe(true);
    await walk.shot('install-running-banner');
    await banner().getByRole('button').first().click();
    await running.waitFor();

    await running.getByRole('button', { name: 'Cancel download' }).click();
    const confirm = alert('Cancel download');
    await confirm.getByText('This will stop the current download, remove any partial file, and return the plugin to a retryable state.').waitFor();
    await walk.shot('cancel-confirmation');
    await confirm.getByRole('button', { name: 'Cancel download' }).click();

    const canceled = dialog('Installation canceled');
    await canceled.waitFor(LONG);
    await canceled.getByText('Download canceled. No files were installed.').waitFor();
    await canceled.getByText('The download was canceled and the partial file was removed.').waitFor();
    await banner().getByText('Installation canceled', { exact: true }).waitFor();
    expect(await banner().textContent()).toContain('Canceled');
    await walk.shot('install-canceled');
    expect(existsSync(join(obs.plugins, 'obs-multi-rtmp'))).toBe(false);
    // The run's workspace went with it.
    expect(readdirSync(join(server.home, 'tmp')).filter((name) => name.startsWith('velkin-multiple-rtmp-output-'))).toEqual([]);
    await closeInstallModal();
    expect(await mainInstall.isEnabled()).toBe(true);
  }, 240_000);

  it('a package without a safe layout ends in a review and copies nothing', async () => {
    const { page, obs } = walk;
    await searchCatalog(walk.page, 'tuna');
    await page.getByTestId('plugin-card-tuna').locator('[data-card-open]').click();
    await page.getByTestId('release-assets').getByText('Using tuna.v1.5.3.bin.win.x64.zip').waitFor(LONG);
    await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
    const review = dialog('Review required');
    await review.waitFor(LONG);
    await review.getByText('The package needs review.').waitFor();
    await review.getByText('Tuna includes support files but not enough unambiguous plugin binaries to install safely.').waitFor();
    for (const name of ['Open Source Page', 'View Plugin Details']) await review.getByRole('button', { name, exact: true }).waitFor();
    // One control to a name: the header's cross is "Close dialog", the body's button "Close".
    expect(await review.getByRole('button', { name: 'Close', exact: true }).count()).toBe(1);
    expect(await review.getByRole('button', { name: 'Close dialog', exact: true }).count()).toBe(1);
    await banner().getByText('Review required', { exact: true }).waitFor();
    await walk.shot('install-review');
    expect(existsSync(join(obs.plugins, 'tuna'))).toBe(false);
    await closeInstallModal();
  }, 240_000);

  it('uninstalls a managed plugin from the installed screen', async () => {
    const { page, obs } = walk;
    // The catalogue's search also filters the installed screen.
    await searchCatalog(walk.page, 'move transition');
    await page.keyboard.press('Alt+3');
    await page.getByText('Plugin states').waitFor();
    await page.getByText('1 visible item', { exact: true }).waitFor();
    expect(await page.locator('nav[aria-label="Main"] [aria-current="page"]').textContent()).toContain('Installed');
    const row = page.getByTestId('installed-row').filter({ hasText: 'Move Transition' });
    await row.waitFor();
    await walk.shot('installed');
    await row.getByText('All tracked installation files are present and the plugin is ready to use.').waitFor();
    await row.getByRole('button', { name: 'Remove' }).click();
    const confirm = alert('Remove Move Transition?');
    await confirm.getByText(/^This will remove Move Transition from .+\.$/).waitFor();
    await walk.shot('uninstall-confirmation');
    await confirm.getByRole('button', { name: 'Remove plugin' }).click();
    await page.getByText('Move Transition was deleted.').waitFor(LONG);
    const removed = page.getByTestId('removed-row').filter({ hasText: 'Move Transition' });
    await removed.getByText(/^This plugin was removed from .*\. Install it again if you want to restore it\.$/).waitFor();
    await page.getByText('Removed Plugins').waitFor();
    await walk.shot('uninstalled');
    expect(existsSync(join(obs.plugins, 'move-transition'))).toBe(false);
    expect(walk.state().installedPlugins?.['move-transition']).toBeUndefined();
    expect(walk.errors).toEqual([]);
  }, 240_000);
});
