import type { Locator, Page } from 'playwright-core';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import { holdReplies, type HeldReplies } from './support/heldReplies';
import { fakeWindowsObs, scrollContent } from './support/nativeApp';
import { handInstall, JOURNEY, publish, publishLocalesOnly, searchCatalog, useWalk, WALK_SIZE } from './support/walk';

// The real native side behind a relay that holds chosen answers, as a slow
// disk or a loaded machine would: answers that land late never take back
// what the user did, reloads the user asks for keep the screen, and an
// earlier install's answer never reaches a later install's dialog.

const LONG = { timeout: 60_000 };

function invoke(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return page.evaluate(({ cmd, args }) => window.__VELKIN_INTERNALS__!.invoke(cmd, args), { cmd, args });
}

/** The focused element as a user would name it: "button Change Path", "h1 Plugin states". */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return 'body';
    const name = element.getAttribute('aria-label') ?? element.textContent ?? '';
    return `${element.tagName.toLowerCase()} ${name.replace(/\s+/g, ' ').trim()}`;
  });
}

// Counts, from the page's start, every change of the page while the loading view is up.
const LOADING_WATCH = () => {
  const seen = { count: 0 };
  (window as unknown as { __loadingSeen: typeof seen }).__loadingSeen = seen;
  const look = () => {
    for (const status of document.querySelectorAll('[role="status"]')) {
      if (status.textContent?.includes('Loading Velkin')) seen.count += 1;
    }
  };
  document.addEventListener('DOMContentLoaded', () => new MutationObserver(look).observe(document.body, { childList: true, subtree: true }));
};
const loadingSeen = (page: Page) => page.evaluate(() => (window as unknown as { __loadingSeen: { count: number } }).__loadingSeen.count);
const forgetLoading = (page: Page) =>
  page.evaluate(() => {
    (window as unknown as { __loadingSeen: { count: number } }).__loadingSeen.count = 0;
  });

const scrollTop = (page: Page) => page.getByTestId('content').evaluate((element) => element.scrollTop);

describe.skipIf(!DEVSERVER)('walk: answers that land late against the native side', JOURNEY, () => {
  let first = '';
  const current = useWalk('walk-late-replies', (obs, github) => {
    first = fakeWindowsObs(join(obs.root, '..', '..', 'first-choice'));
    handInstall(obs, 'tuna');
    publish(github, 'exeldro/obs-move-transition', 'move-transition', '3.2.1');
    publish(github, 'sorayuki/obs-multi-rtmp', 'obs-multi-rtmp', '0.7.3', { stall: true });
    // Locale files and no plugin module: the install ends in a review.
    publishLocalesOnly(github, 'WarmUpTill/SceneSwitcher', '1.34.2', 'advanced-scene-switcher-1.34.2-windows-x64.zip', 'advanced-scene-switcher');
  });
  let relay: HeldReplies;

  const settings = () => current().state().settings as Record<string, unknown>;
  const row = (name: string) => current().page.getByTestId('installed-row').filter({ hasText: name });
  const palette = () => current().page.getByRole('dialog', { name: 'Command palette' });
  const switchFor = (title: string) => current().page.getByRole('switch', { name: title, exact: true });
  const expectFocus = (expected: string) => expect.poll(() => focused(current().page), { timeout: 10_000 }).toBe(expected);
  const expectStored = (expected: Record<string, unknown>) =>
    expect.poll(() => settings(), LONG).toMatchObject(expected);

  /** Opens the palette with Ctrl+K, moves the highlight to "Refresh catalog state" and runs it. */
  async function refreshFromPalette(): Promise<Locator> {
    const { page } = current();
    await page.keyboard.press('Control+K');
    await palette().waitFor();
    await page.keyboard.type('refresh');
    const item = palette().getByTestId('palette-item-command-refresh-catalog');
    await item.waitFor();
    for (let presses = 0; presses < 30 && (await item.getAttribute('aria-selected')) !== 'true'; presses += 1) {
      await page.keyboard.press('ArrowDown');
    }
    await page.keyboard.press('Enter');
    return item;
  }

  it('starts with OBS stored in another folder', async () => {
    const { page } = current();
    await page.getByText('No OBS path saved yet').waitFor(LONG);
    await invoke(page, 'save_obs_path', { path: first });
    await invoke(page, 'save_app_settings', { settings: { ...settings(), setupCompleted: true } });
    await page.addInitScript(LOADING_WATCH);
    relay = await holdReplies(page);
    await page.reload();
    await page.getByRole('heading', { name: 'System Dashboard' }).waitFor(LONG);
  }, 120_000);

  it('Change Path keeps the screen and its focus, and a save answered after it keeps the new folder', async () => {
    const { page, obs } = current();
    await page.keyboard.press('Alt+5');
    await page.getByTestId('settings-screen').waitFor();
    const changePath = page.getByRole('button', { name: 'Change Path' });
    const pathField = page.getByTestId('settings-obs-path').locator('code').first();
    await forgetLoading(page);

    relay.hold('save_app_settings');
    relay.hold('bootstrap');
    // Stored at once by the native side, still with the old folder; its answer waits.
    await switchFor('Auto-detect OBS version').click();
    await relay.waitForHeld('save_app_settings');
    await changePath.focus();
    const top = await scrollTop(page);
    expect(top).toBeGreaterThan(0);
    await page.keyboard.press('Enter');
    await relay.waitForHeld('bootstrap');
    expect(await changePath.getAttribute('aria-busy')).toBe('true');
    expect(await focused(page)).toBe('button Change Path');
    expect(await pathField.textContent()).toBe(obs.root);

    await relay.release('bootstrap');
    await expect.poll(() => changePath.getAttribute('aria-busy')).toBeNull();
    await relay.release('save_app_settings');
    await expect.poll(() => switchFor('Auto-detect OBS version').isEnabled()).toBe(true);
    relay.stopHolding('save_app_settings');
    relay.stopHolding('bootstrap');
    expect(await pathField.textContent()).toBe(obs.root);
    expect(await page.getByTestId('sidebar').locator('code').textContent()).toBe(obs.root);
    expect(await focused(page)).toBe('button Change Path');
    expect(await scrollTop(page)).toBe(top);
    expect(await loadingSeen(page)).toBe(0);

    // The next save sends the new folder, not the one the late answer named.
    await switchFor('Beta updates').click();
    await expectStored({ obsPath: obs.root, autoDetectObsVersion: false, betaUpdates: true });
    await current().shot('change-path-late-save');
  }, 120_000);

  it('Adopt keeps the screen and its scroll, then focuses the row’s opener', async () => {
    const { page } = current();
    await page.keyboard.press('Alt+3');
    await page.getByRole('heading', { name: 'Plugin states' }).waitFor();
    const adopt = row('Tuna').getByRole('button', { name: 'Adopt installation' });
    await adopt.waitFor(LONG);
    await page.setViewportSize({ width: WALK_SIZE.width, height: 480 });
    await scrollContent(page, 'bottom');
    const top = await scrollTop(page);
    expect(top).toBeGreaterThan(0);
    await forgetLoading(page);

    relay.hold('bootstrap');
    await adopt.focus();
    await page.keyboard.press('Enter');
    await relay.waitForHeld('bootstrap');
    const busy = row('Tuna').getByRole('button', { name: 'Adopting…' });
    expect(await busy.getAttribute('aria-disabled')).toBe('true');
    expect(await focused(page)).toBe('button Adopting…');
    await relay.release('bootstrap');
    relay.stopHolding('bootstrap');

    await expectFocus('button Open Tuna');
    await row('Tuna').getByText('Installed by Velkin').waitFor();
    expect(await scrollTop(page)).toBeGreaterThan(0);
    expect(await loadingSeen(page)).toBe(0);
    expect(current().state().installedPlugins?.tuna).toMatchObject({ managed: true });
    await current().shot('adopted');
    await page.setViewportSize(WALK_SIZE);
  }, 120_000);

  it('Refresh catalog state shows its work in the palette and gives focus back to where it was', async () => {
    const { page } = current();
    // Changed behind the page's back: only a reload shows it.
    await invoke(page, 'save_app_settings', { settings: { ...settings(), developerMode: true } });
    const developerLine = row('Tuna').locator('p.font-mono');
    expect(await developerLine.count()).toBe(0);
    await forgetLoading(page);

    relay.hold('bootstrap');
    const item = await refreshFromPalette();
    await relay.waitForHeld('bootstrap');
    expect(await item.getAttribute('aria-busy')).toBe('true');
    await current().shot('refresh-busy');
    await relay.release('bootstrap');
    relay.stopHolding('bootstrap');
    await palette().waitFor({ state: 'detached' });
    await expectFocus('button Open Tuna');
    await developerLine.waitFor();
    expect(await loadingSeen(page)).toBe(0);
  }, 120_000);

  it('settings changed while a reload is on its way stay, on the page and in the next save', async () => {
    const { page } = current();
    // The held snapshot is read before the changes below and carries a mark that shows when it lands.
    relay.hold('bootstrap', { mark: (value) => ({ ...(value as object), currentVersion: '0.0.0-held' }) });
    await refreshFromPalette();
    await relay.waitForHeld('bootstrap');
    await page.keyboard.press('Escape');
    await palette().waitFor({ state: 'detached' });

    await page.keyboard.press('Alt+5');
    await page.getByTestId('settings-screen').waitFor();
    await switchFor('Minimize to System Tray').click();
    await expectStored({ minimizeToTray: true });
    await page.getByRole('button', { name: 'Light', exact: true }).click();
    await expectStored({ theme: 'light' });

    await relay.release('bootstrap');
    relay.stopHolding('bootstrap');
    await page.getByText('v0.0.0-held').first().waitFor(LONG);
    expect(await switchFor('Minimize to System Tray').getAttribute('aria-checked')).toBe('true');
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');

    await expect.poll(() => switchFor('Auto-update plugins').isEnabled()).toBe(true);
    await switchFor('Auto-update plugins').click();
    await expectStored({ autoUpdatePlugins: false, minimizeToTray: true, theme: 'light' });
    await current().shot('settings-kept');
  }, 120_000);

  it('a toggle while Change Path’s answer is on its way keeps the new folder, on disk, on the page and in a fresh load', async () => {
    const { page, obs } = current();
    // Stored behind the page's back; a refresh shows it.
    await invoke(page, 'save_obs_path', { path: first });
    await refreshFromPalette();
    await palette().waitFor({ state: 'detached' });
    await page.keyboard.press('Alt+5');
    await page.getByTestId('settings-screen').waitFor();
    const pathField = page.getByTestId('settings-obs-path').locator('code').first();
    await expect.poll(() => pathField.textContent(), LONG).toBe(first);
    const tray = switchFor('Minimize to System Tray');
    await expect.poll(() => tray.isEnabled(), LONG).toBe(true);
    const wanted = (await tray.getAttribute('aria-checked')) !== 'true';
    const saves = relay.seen.save_app_settings ?? 0;

    relay.hold('choose_obs_directory');
    await page.getByRole('button', { name: 'Change Path' }).click();
    await relay.waitForHeld('choose_obs_directory');
    // The native side holds the new folder; the page does not know it yet.
    expect(settings().obsPath).toBe(obs.root);
    await tray.click();
    expect(await tray.getAttribute('aria-checked')).toBe(String(wanted));
    expect(await tray.getAttribute('aria-disabled')).toBe('true');
    expect(relay.seen.save_app_settings ?? 0).toBe(saves);

    await relay.release('choose_obs_directory');
    relay.stopHolding('choose_obs_directory');
    await expectStored({ obsPath: obs.root, minimizeToTray: wanted });
    await expect.poll(() => tray.isEnabled(), LONG).toBe(true);
    expect(await pathField.textContent()).toBe(obs.root);
    expect(await tray.getAttribute('aria-checked')).toBe(String(wanted));
    expect(settings()).toMatchObject({ obsPath: obs.root, minimizeToTray: wanted });
    const fresh = (await invoke(page, 'bootstrap')) as { settings: Record<string, unknown> };
    expect(fresh.settings).toMatchObject({ obsPath: obs.root, minimizeToTray: wanted });
    await current().shot('change-path-then-toggle');
  }, 120_000);

  it('a save whose answer was lost is no refusal: the next save keeps its change', async () => {
    const { page } = current();
    const developer = switchFor('Enable Developer Mode');
    const beta = switchFor('Beta updates');
    await expect.poll(() => developer.isEnabled(), LONG).toBe(true);
    const wanted = {
      developerMode: (await developer.getAttribute('aria-checked')) !== 'true',
      betaUpdates: (await beta.getAttribute('aria-checked')) !== 'true',
    };

    // Stored by the native side; its answer is lost on the way back, as when the page goes.
    relay.hold('save_app_settings');
    await developer.click();
    await relay.waitForHeld('save_app_settings');
    relay.stopHolding('save_app_settings');
    await relay.drop('save_app_settings');
    await expect.poll(() => beta.isEnabled(), LONG).toBe(true);
    expect(await developer.getAttribute('aria-checked')).toBe(String(wanted.developerMode));
    await beta.click();
    await expectStored(wanted);
    await expect.poll(() => beta.isEnabled(), LONG).toBe(true);
    expect(await developer.getAttribute('aria-checked')).toBe(String(wanted.developerMode));
    expect(await beta.getAttribute('aria-checked')).toBe(String(wanted.betaUpdates));
    expect(await page.locator('[data-sonner-toast][data-type="error"]').count()).toBe(0);
  }, 120_000);

  it('two removals in a row: neither row comes back', async () => {
    const { page } = current();
    await page.keyboard.press('Alt+2');
    await page.getByRole('heading', { name: 'Plugin Catalog' }).waitFor();
    await searchCatalog(page, 'move transition');
    await page.getByTestId('plugin-card-move-transition').getByRole('button', { name: 'Install Move Transition' }).click();
    const done = page.getByRole('dialog', { name: 'Installation completed' });
    await done.waitFor(LONG);
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    await page.getByTestId('plugin-card-move-transition').getByText('Installed', { exact: true }).waitFor(LONG);
    // The catalogue's search also filters the installed screen: one that keeps both rows.
    await searchCatalog(page, 'n');
    await page.keyboard.press('Alt+3');
    await page.getByRole('heading', { name: 'Plugin states' }).waitFor();
    await expect.poll(() => page.getByTestId('installed-row').count(), LONG).toBe(2);

    relay.hold('bootstrap');
    for (const name of ['Tuna', 'Move Transition']) {
      await row(name).getByRole('button', { name: 'Remove' }).click();
      const confirm = page.getByRole('alertdialog', { name: `Remove ${name}?` });
      await confirm.getByRole('button', { name: 'Remove plugin' }).click();
      await page.getByText(`${name} was deleted.`).waitFor(LONG);
      await row(name).waitFor({ state: 'detached' });
      // The first removal's reload is on its way when the second removal ends.
      await relay.waitForHeld('bootstrap');
    }
    await relay.release('bootstrap');
    // The reload asked for after the second removal.
    await relay.waitForHeld('bootstrap');
    expect(await page.getByTestId('installed-row').count()).toBe(0);
    await relay.release('bootstrap');
    relay.stopHolding('bootstrap');
    await page.getByTestId('removed-row').filter({ hasText: 'Move Transition' }).waitFor(LONG);
    await page.getByTestId('removed-row').filter({ hasText: 'Tuna' }).waitFor();
    expect(await page.getByTestId('installed-row').count()).toBe(0);
    expect(Object.keys(current().state().installedPlugins ?? {})).toEqual([]);
  }, 240_000);

  const install = async (query: string, id: string, name: string) => {
    const { page } = current();
    await searchCatalog(page, query);
    await page.getByTestId(`plugin-card-${id}`).getByRole('button', { name: `Install ${name}` }).click();
  };

  it('an earlier install’s answer is a toast and leaves a later install’s dialog as it is', async () => {
    const { page } = current();

    relay.hold('install_plugin');
    await install('scene switcher', 'advanced-scene-switcher', 'Advanced Scene Switcher');
    // The engine ended the run and said so; its answer waits in the relay.
    await page.getByRole('dialog', { name: 'Review required' }).waitFor(LONG);
    await relay.waitForHeld('install_plugin');
    relay.stopHolding('install_plugin');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Review required' }).waitFor({ state: 'detached' });

    await install('multiple rtmp', 'multiple-rtmp-output', 'Multiple RTMP Output');
    const running = page.getByRole('dialog', { name: 'Installing plugin' });
    await running.getByText(/MB of 64\.0 MB downloaded/).waitFor(LONG);
    await relay.release('install_plugin');
    // The toast of the earlier run waits under the dialog; the dialog goes on with the later run.
    await page.getByRole('dialog', { name: 'Installing plugin' }).getByRole('button', { name: 'Cancel download' }).waitFor();
    await page.keyboard.press('Escape');
    await running.waitFor({ state: 'detached' });
    const earlier = page.locator('[data-sonner-toast]', { hasText: 'Advanced Scene Switcher — Review required' });
    await earlier.waitFor(LONG);
    const banner = page.getByTestId('install-status-banner');
    await banner.getByText('Click to reopen progress').waitFor();
    expect(await banner.textContent()).toContain('Multiple RTMP Output');
    await current().shot('earlier-run-toast');

    await banner.getByRole('button').first().click();
    await running.getByRole('button', { name: 'Cancel download' }).click();
    await page.getByRole('alertdialog', { name: 'Cancel download' }).getByRole('button', { name: 'Cancel download' }).click();
    await page.getByRole('dialog', { name: 'Installation canceled' }).waitFor(LONG);
    expect(current().errors).toEqual([]);
  }, 240_000);

  it.each(['in order', 'reversed'] as const)(
    'an earlier install’s events that land after its answer leave a later install’s dialog as it is (%s)',
    async (order) => {
      const { page } = current();
      const canceled = page.getByRole('dialog', { name: 'Installation canceled' });
      if ((await canceled.count()) > 0) {
        await page.keyboard.press('Escape');
        await canceled.waitFor({ state: 'detached' });
      }

      // The earlier run's events and answer both wait: its dialog stays at the start.
      await relay.holdEvents('install-progress', 'advanced-scene-switcher');
      relay.hold('install_plugin');
      await install('scene switcher', 'advanced-scene-switcher', 'Advanced Scene Switcher');
      await relay.waitForHeld('install_plugin');
      await relay.waitForTerminalEvent();
      relay.stopHolding('install_plugin');
      const running = page.getByRole('dialog', { name: 'Installing plugin' });
      await running.waitFor();
      await page.keyboard.press('Escape');
      await running.waitFor({ state: 'detached' });

      await install('multiple rtmp', 'multiple-rtmp-output', 'Multiple RTMP Output');
      await running.getByText(/MB of 64\.0 MB downloaded/).waitFor(LONG);
      await relay.release('install_plugin');
      await running.getByRole('button', { name: 'Cancel download' }).waitFor();
      await page.keyboard.press('Escape');
      await running.waitFor({ state: 'detached' });
      // The earlier run's answer has landed: its outcome is a toast.
      await page.locator('[data-sonner-toast]', { hasText: 'Advanced Scene Switcher — Review required' }).first().waitFor(LONG);

      await page.getByTestId('install-status-banner').getByRole('button').first().click();
      await running.getByRole('button', { name: 'Cancel download' }).click();
      await page.getByRole('alertdialog', { name: 'Cancel download' }).getByRole('button', { name: 'Cancel download' }).click();
      await canceled.waitFor(LONG);
      const shown = await canceled.textContent();
      expect(shown).toContain('Multiple RTMP Output');

      await relay.releaseEvents(order);
      // Two frames: whatever the released events changed has been drawn.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      expect(await canceled.textContent()).toBe(shown);
      await current().shot(`earlier-run-events-${order.replace(' ', '-')}`);
      expect(current().errors).toEqual([]);
    },
    240_000,
  );

  it('installed again after a cancel, the plugin’s dialog ends as the second run’s answer says, whatever the first run’s late cancel event said', async () => {
    const { page, github } = current();
    const canceled = page.getByRole('dialog', { name: 'Installation canceled' });
    if ((await canceled.count()) > 0) {
      await page.keyboard.press('Escape');
      await canceled.waitFor({ state: 'detached' });
    }

    // The first run's cancel event waits on its way; its answer does not.
    await relay.holdEvents('install-progress', 'multiple-rtmp-output', 'canceled');
    await install('multiple rtmp', 'multiple-rtmp-output', 'Multiple RTMP Output');
    const running = page.getByRole('dialog', { name: 'Installing plugin' });
    await running.getByText(/MB of 64\.0 MB downloaded/).waitFor(LONG);
    await running.getByRole('button', { name: 'Cancel download' }).click();
    await page.getByRole('alertdialog', { name: 'Cancel download' }).getByRole('button', { name: 'Cancel download' }).click();
    await canceled.waitFor(LONG);
    await relay.waitForTerminalEvent();
    await page.keyboard.press('Escape');
    await canceled.waitFor({ state: 'detached' });

    // Served at once now: the second run installs, and its answer waits until the first run's event has landed.
    publish(github, 'sorayuki/obs-multi-rtmp', 'obs-multi-rtmp', '0.7.3');
    relay.hold('install_plugin');
    await install('multiple rtmp', 'multiple-rtmp-output', 'Multiple RTMP Output');
    await relay.waitForHeld('install_plugin');
    relay.stopHolding('install_plugin');
    await relay.releaseEvents('in order');
    // Events name only the plugin: the page takes the late event for the second run's, until that run answers.
    await canceled.waitFor(LONG);
    await relay.release('install_plugin');
    await page.getByRole('dialog', { name: 'Installation completed' }).waitFor(LONG);
    expect(current().state().installedPlugins?.['multiple-rtmp-output']).toMatchObject({ managed: true });
    await current().shot('installed-after-late-cancel-event');
    expect(current().errors).toEqual([]);
  }, 240_000);
});

