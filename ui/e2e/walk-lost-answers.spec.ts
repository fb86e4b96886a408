import type { Page } from 'playwright-core';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import { fakeBinary } from './support/fakeGithub';
import { holdReplies, type HeldReplies } from './support/heldReplies';
import { fakeWindowsObs } from './support/nativeApp';
import { finishSetup, JOURNEY, publish, publishLocalesOnly, searchCatalog, useWalk } from './support/walk';

// The real native side behind a relay that loses chosen answers, as a
// dropped connection or a reload would: the page then shows what is stored,
// never saves anything older than that, and a run it did not start (begun
// before a reload) ends on its own final event: in the dialog when no run
// the page started holds it, else as a toast. Install of a plugin whose run
// is still going follows that run.

const LONG = { timeout: 60_000 };

function invoke(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return page.evaluate(({ cmd, args }) => window.__VELKIN_INTERNALS__!.invoke(cmd, args), { cmd, args });
}

/** Reloads the page and waits until its new session listens to install events. */
async function reloadListening(page: Page) {
  const listening = page.waitForResponse((response) => {
    const body = response.request().postData() ?? '';
    return response.url().endsWith('/__velkin/invoke') && body.includes('plugin:event|listen') && body.includes('install-progress');
  });
  await page.reload();
  await listening;
}

/** A promise the test settles when it chooses. */
function gate() {
  let open!: () => void;
  const closed = new Promise<void>((resolve) => (open = resolve));
  return { closed, open };
}

describe.skipIf(!DEVSERVER)('walk: answers that never come back from the native side', JOURNEY, () => {
  let first = '';
  const current = useWalk('walk-lost-answers', (obs, github) => {
    first = fakeWindowsObs(join(obs.root, '..', '..', 'first-choice'));
    publish(github, 'exeldro/obs-move-transition', 'move-transition', '3.2.1');
  });
  let relay: HeldReplies;

  const settings = () => current().state().settings as Record<string, unknown>;
  const switchFor = (title: string) => current().page.getByRole('switch', { name: title, exact: true });
  const errorToasts = () => current().page.locator('[data-sonner-toast][data-type="error"]').count();
  const expectStored = (expected: Record<string, unknown>) => expect.poll(() => settings(), LONG).toMatchObject(expected);
  const install = async (query: string, id: string, name: string) => {
    const { page } = current();
    await searchCatalog(page, query);
    await page.getByTestId(`plugin-card-${id}`).getByRole('button', { name: `Install ${name}` }).click();
  };
  const toast = (text: string) => current().page.locator('[data-sonner-toast]', { hasText: text }).first();
  /** Starts an install held halfway in its download, reloads, and hides the dialog the run's events open on the new page. */
  const beginBeforeReload = async (query: string, id: string, name: string, asset: string) => {
    const { page, github } = current();
    const downloads = github.downloadsOf(asset);
    await install(query, id, name);
    await page.getByRole('dialog', { name: 'Installing plugin' }).waitFor(LONG);
    await expect.poll(() => github.downloadsOf(asset), LONG).toBe(downloads + 1);
    await reloadListening(page);
    await page.getByRole('heading', { name: 'Plugin Catalog' }).waitFor(LONG);
    const earlier = page.getByRole('dialog', { name: 'Installing plugin' });
    await earlier.getByText(name).first().waitFor(LONG);
    await page.keyboard.press('Escape');
    await earlier.waitFor({ state: 'detached' });
  };
  /** The run's dialog ends completed, the plugin stored and its card showing Installed (searched for again with `query`). */
  const expectCompleted = async (id: string, name: string, shot: string, query?: string) => {
    const { page } = current();
    const done = page.getByRole('dialog', { name: 'Installation completed' });
    await done.waitFor(LONG);
    expect(await done.textContent()).toContain(name);
    expect(current().state().installedPlugins?.[id]).toMatchObject({ managed: true });
    await current().shot(shot);
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    if (query) await searchCatalog(page, query);
    await page.getByTestId(`plugin-card-${id}`).getByText('Installed', { exact: true }).waitFor(LONG);
  };
  /** Lets an earlier run's held download go on to its end, its events landing at once, and waits until they are drawn. */
  const letEarlierRunEnd = async (pluginId: string, download: ReturnType<typeof gate>) => {
    const { page } = current();
    await relay.holdEvents('install-progress', pluginId);
    download.open();
    await relay.waitForTerminalEvent();
    await relay.releaseEvents('in order');
    // Two frames: whatever the released events changed has been drawn.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  };
  /** Tuna's details page, its release read. */
  const openTuna = async () => {
    const { page } = current();
    await searchCatalog(page, 'tuna');
    await page.getByTestId('plugin-card-tuna').locator('[data-card-open]').click();
    await page.getByTestId('release-assets').getByText('Using tuna.v1.5.3.bin.win.x64.zip').waitFor(LONG);
  };

  it('starts set up, behind the relay', async () => {
    const { page } = current();
    await finishSetup(current());
    relay = await holdReplies(page);
    await page.reload();
    await page.getByRole('heading', { name: 'System Dashboard' }).waitFor(LONG);
  }, 120_000);

  it('a save that never reached the native side: the switch shows what is stored, and the next save carries only that', async () => {
    const { page } = current();
    await page.keyboard.press('Alt+5');
    await page.getByTestId('settings-screen').waitFor();
    const developer = switchFor('Enable Developer Mode');
    const beta = switchFor('Beta updates');
    await expect.poll(() => developer.isEnabled(), LONG).toBe(true);
    expect(settings()).toMatchObject({ developerMode: false, betaUpdates: false });

    relay.hold('save_app_settings', { before: true });
    await developer.click();
    await relay.waitForHeld('save_app_settings');
    relay.stopHolding('save_app_settings');
    await relay.drop('save_app_settings');
    await expect.poll(() => developer.getAttribute('aria-checked'), LONG).toBe('false');
    await expect.poll(() => beta.isEnabled(), LONG).toBe(true);
    await beta.click();
    await expectStored({ developerMode: false, betaUpdates: true });
    await expect.poll(() => beta.isEnabled(), LONG).toBe(true);
    expect(await developer.getAttribute('aria-checked')).toBe('false');
    expect(await beta.getAttribute('aria-checked')).toBe('true');
    expect(await errorToasts()).toBe(0);
    await current().shot('save-never-arrived');
  }, 120_000);

  it('Change Path whose answer was lost shows the folder stored, and a switch after it keeps that folder', async () => {
    const { page, obs } = current();
    // Stored behind the page's back; the reload shows it.
    await invoke(page, 'save_obs_path', { path: first });
    await page.reload();
    await page.getByTestId('settings-screen').waitFor(LONG);
    const pathField = page.getByTestId('settings-obs-path').locator('code').first();
    await expect.poll(() => pathField.textContent(), LONG).toBe(first);
    const tray = switchFor('Minimize to System Tray');
    await expect.poll(() => tray.isEnabled(), LONG).toBe(true);
    expect(await tray.getAttribute('aria-checked')).toBe('false');

    relay.hold('choose_obs_directory');
    await page.getByRole('button', { name: 'Change Path' }).click();
    await relay.waitForHeld('choose_obs_directory');
    // The native side holds the picked folder; its answer goes nowhere.
    expect(settings().obsPath).toBe(obs.root);
    relay.stopHolding('choose_obs_directory');
    await relay.drop('choose_obs_directory');
    await expect.poll(() => pathField.textContent(), LONG).toBe(obs.root);
    await expect.poll(() => tray.isEnabled(), LONG).toBe(true);
    await tray.click();
    await expectStored({ obsPath: obs.root, minimizeToTray: true, betaUpdates: true });
    expect(await pathField.textContent()).toBe(obs.root);
    expect(await errorToasts()).toBe(0);
    await current().shot('change-path-lost');
  }, 120_000);

  it('a run begun before a reload ends on its own final event, and the page shows what it stored', async () => {
    const { page, github } = current();
    const download = gate();
    publish(github, 'WarmUpTill/SceneSwitcher', 'advanced-scene-switcher', '1.34.2', { gate: download.closed });
    await install('scene switcher', 'advanced-scene-switcher', 'Advanced Scene Switcher');
    await page.getByRole('dialog', { name: 'Installing plugin' }).waitFor(LONG);
    await expect.poll(() => github.downloadsOf('advanced-scene-switcher-1.34.2-windows-x64.zip'), LONG).toBe(1);

    await reloadListening(page);
    await page.getByRole('heading', { name: 'Plugin Catalog' }).waitFor(LONG);
    // The run's download goes on: the new page shows its progress.
    const running = page.getByRole('dialog', { name: 'Installing plugin' });
    await running.getByText('Advanced Scene Switcher').first().waitFor(LONG);
    download.open();
    await expectCompleted('advanced-scene-switcher', 'Advanced Scene Switcher', 'run-before-reload-ended', 'scene switcher');
    expect(current().errors).toEqual([]);
  }, 180_000);

  it('another install after a reload ends as its own reply says; the earlier run’s late events stay out of its dialog', async () => {
    const { page, github } = current();
    const download = gate();
    publish(github, 'sorayuki/obs-multi-rtmp', 'obs-multi-rtmp', '0.7.3', { gate: download.closed });
    // The earlier run's download shows once it moves; hidden, it goes on in the banner.
    await beginBeforeReload('multiple rtmp', 'multiple-rtmp-output', 'Multiple RTMP Output', 'obs-multi-rtmp-0.7.3-windows-x64.zip');

    // The new run ends on the native side; its answer waits in the relay.
    relay.hold('install_plugin');
    await install('move transition', 'move-transition', 'Move Transition');
    await relay.waitForHeld('install_plugin');
    relay.stopHolding('install_plugin');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();

    // The earlier run goes on to its end; all its events land while the new run's answer waits.
    await letEarlierRunEnd('multiple-rtmp-output', download);
    expect(await dialog.textContent()).toContain('Move Transition');
    expect(await dialog.textContent()).not.toContain('Multiple RTMP Output');

    await relay.release('install_plugin');
    const done = page.getByRole('dialog', { name: 'Installation completed' });
    await done.waitFor(LONG);
    expect(await done.textContent()).toContain('Move Transition');
    expect(await done.textContent()).not.toContain('Multiple RTMP Output');
    const installed = current().state().installedPlugins ?? {};
    expect(installed['move-transition']).toMatchObject({ managed: true });
    expect(installed['multiple-rtmp-output']).toMatchObject({ managed: true });
    await current().shot('install-after-reload');
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    // The earlier run's ending waited under the dialog.
    await toast('Multiple RTMP Output — Installed successfully').waitFor(LONG);
    expect(current().errors).toEqual([]);
  }, 180_000);

  it('a removal whose answer was lost closes its confirmation once the snapshot shows the plugin gone', async () => {
    const { page } = current();
    await page.keyboard.press('Alt+3');
    await page.getByRole('heading', { name: 'Plugin states' }).waitFor();
    const row = page.getByTestId('installed-row').filter({ hasText: 'Move Transition' });
    await row.getByRole('button', { name: 'Remove' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Remove Move Transition?' });
    relay.hold('uninstall_plugin');
    await confirm.getByRole('button', { name: 'Remove plugin' }).click();
    await relay.waitForHeld('uninstall_plugin');
    relay.stopHolding('uninstall_plugin');
    expect(current().state().installedPlugins?.['move-transition']).toBeUndefined();
    await relay.drop('uninstall_plugin');
    await confirm.waitFor({ state: 'detached', ...LONG });
    await row.waitFor({ state: 'detached' });
    await toast('Move Transition was deleted.').waitFor(LONG);
    expect(await errorToasts()).toBe(0);
    await current().shot('remove-lost');
  }, 120_000);

  it('a run begun before a reload that fails while the dialog of a later run is open: its failure is a toast', async () => {
    const { page, github } = current();
    const download = gate();
    const asset = 'move-transition-3.2.1-windows-x64.zip';
    // Not a ZIP: the run fails once its download ends.
    github.setRelease('exeldro/obs-move-transition', {
      tag: '3.2.1',
      assets: [{ name: asset, body: fakeBinary('not a zip'), contentType: 'application/zip', gate: download.closed }],
    });
    publishLocalesOnly(github, 'univrsal/tuna', 'v1.5.3', 'tuna.v1.5.3.bin.win.x64.zip', 'tuna');
    await beginBeforeReload('move transition', 'move-transition', 'Move Transition', asset);

    await openTuna();
    await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
    const review = page.getByRole('dialog', { name: 'Review required' });
    await review.waitFor(LONG);
    // The earlier run goes on to its end; its events land while the dialog is open.
    await letEarlierRunEnd('move-transition', download);
    expect(await review.textContent()).toContain('Tuna');
    expect(await review.textContent()).not.toContain('Move Transition');
    await page.keyboard.press('Escape');
    await review.waitFor({ state: 'detached' });
    await page.locator('[data-sonner-toast][data-type="error"]', { hasText: 'Move Transition — Installation failed' }).first().waitFor(LONG);
    expect(current().state().installedPlugins?.['move-transition']).toBeUndefined();
    await current().shot('earlier-run-failed-toast');
  }, 180_000);

  it('Install of a plugin whose run began before a reload follows that run to its end', async () => {
    const { page, github } = current();
    const download = gate();
    publish(github, 'exeldro/obs-move-transition', 'move-transition', '3.2.1', { gate: download.closed });
    await beginBeforeReload('move transition', 'move-transition', 'Move Transition', 'move-transition-3.2.1-windows-x64.zip');

    // The new page does not know the run: it offers Install, which the native side refuses as already going.
    await searchCatalog(page, 'move transition');
    await page.getByTestId('plugin-card-move-transition').getByRole('button', { name: 'Install Move Transition' }).click();
    const running = page.getByRole('dialog', { name: 'Installing plugin' });
    await running.waitFor(LONG);
    download.open();
    await expectCompleted('move-transition', 'Move Transition', 'followed-run-ended');
    expect(await errorToasts()).toBe(0);
  }, 180_000);

  it('an install whose call never reached the native side ends once Cancel learns no run is going', async () => {
    const { page } = current();
    await openTuna();
    relay.hold('install_plugin', { before: true });
    await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
    await relay.waitForHeld('install_plugin');
    relay.stopHolding('install_plugin');
    await relay.drop('install_plugin');
    const running = page.getByRole('dialog', { name: 'Installing plugin' });
    await running.getByRole('button', { name: 'Cancel download' }).click();
    await page.getByRole('alertdialog', { name: 'Cancel download' }).getByRole('button', { name: 'Cancel download' }).click();
    const ended = page.getByRole('dialog', { name: 'Installation failed' });
    await ended.waitFor(LONG);
    expect(await ended.textContent()).toContain('No active install was found for that plugin.');
    await page.getByTestId('install-status-banner').getByText('Installation failed', { exact: true }).waitFor();
    await current().shot('lost-install-canceled');
    await page.keyboard.press('Escape');
    await ended.waitFor({ state: 'detached' });
    await page.getByTestId('install-status-banner').waitFor({ state: 'detached' });
    expect(current().state().installedPlugins?.tuna).toBeUndefined();
  }, 120_000);

  it('Reset App Data whose answer was lost shows what is stored, the setup screen, and clears the page’s own view; set up again, a switch brings nothing back', async () => {
    const { page } = current();
    const viewKeys = () =>
      page.evaluate(() => [localStorage.getItem('velkin.catalog-view-mode'), localStorage.getItem('velkin.dismissed-app-update-version')]);
    await page.evaluate(() => {
      localStorage.setItem('velkin.catalog-view-mode', 'grid');
      localStorage.setItem('velkin.dismissed-app-update-version', '99.0.0');
    });
    await page.reload();
    await page.locator('nav[aria-label="Main"]').waitFor(LONG);
    await page.keyboard.press('Alt+5');
    await page.getByTestId('settings-screen').waitFor(LONG);
    await expect.poll(() => switchFor('Enable Developer Mode').isEnabled(), LONG).toBe(true);

    relay.hold('reset_app_state');
    await page.getByRole('button', { name: 'Reset App Data' }).click();
    await page.getByRole('alertdialog', { name: 'Reset local app data?' }).getByRole('button', { name: 'Reset App Data' }).click();
    await relay.waitForHeld('reset_app_state');
    expect(settings().setupCompleted).toBe(false);
    expect(settings().obsPath ?? null).toBeNull();
    relay.stopHolding('reset_app_state');
    await relay.drop('reset_app_state');
    await page.getByText('No OBS path saved yet').waitFor(LONG);
    expect(await errorToasts()).toBe(0);
    await expect.poll(viewKeys, LONG).toEqual(['list', null]);
    await current().shot('reset-lost');

    // The screen the address names (Settings) comes back once setup is done.
    await page.getByRole('button', { name: 'Locate OBS manually' }).click();
    await page.getByTestId('settings-screen').waitFor(LONG);
    const developer = switchFor('Enable Developer Mode');
    await expect.poll(() => developer.isEnabled(), LONG).toBe(true);
    await developer.click();
    await expectStored({ developerMode: true, betaUpdates: false, minimizeToTray: false, setupCompleted: true });
    expect(Object.keys(current().state().installedPlugins ?? {})).toEqual([]);
  }, 120_000);
});
