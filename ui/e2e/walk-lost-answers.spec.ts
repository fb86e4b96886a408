import type { Page } from 'playwright-core';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import { holdReplies, type HeldReplies } from './support/heldReplies';
import { fakeWindowsObs } from './support/nativeApp';
import { finishSetup, JOURNEY, useWalk } from './support/walk';

// The real native side behind a relay that loses chosen answers, as a
// dropped connection or a reload would: the page then shows what is stored,
// and never saves anything older than that.

const LONG = { timeout: 60_000 };

function invoke(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return page.evaluate(({ cmd, args }) => window.__VELKIN_INTERNALS__!.invoke(cmd, args), { cmd, args });
}

describe.skipIf(!DEVSERVER)('walk: answers that never come back from the native side', JOURNEY, () => {
  let first = '';
  const current = useWalk('walk-lost-answers', (obs) => {
    first = fakeWindowsObs(join(obs.root, '..', '..', 'first-choice'));
  });
  let relay: HeldReplies;

  const settings = () => current().state().settings as Record<string, unknown>;
  const switchFor = (title: string) => current().page.getByRole('switch', { name: title, exact: true });
  const errorToasts = () => current().page.locator('[data-sonner-toast][data-type="error"]').count();
  const expectStored = (expected: Record<string, unknown>) => expect.poll(() => settings(), LONG).toMatchObject(expected);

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

  it('Reset App Data whose answer was lost shows what is stored, the setup screen; set up again, a switch brings nothing back', async () => {
    const { page } = current();
    await page.keyboard.press('Alt+5');
    await page.getByTestId('settings-screen').waitFor();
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
    await current().shot('reset-lost');

    // The screen the address names (Settings) comes back once setup is done.
    await page.getByRole('button', { name: 'Locate OBS manually' }).click();
    await page.getByTestId('settings-screen').waitFor(LONG);
    const developer = switchFor('Enable Developer Mode');
    await expect.poll(() => developer.isEnabled(), LONG).toBe(true);
    await developer.click();
    await expectStored({ developerMode: true, betaUpdates: false, minimizeToTray: false, setupCompleted: true });
  }, 120_000);
});
