import { rmSync } from 'node:fs';
import { dirname } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import { holdReplies, type HeldReplies } from './support/heldReplies';
import {
  finishSetup,
  handInstall,
  installFromCatalog,
  invokeFromTerminal,
  JOURNEY,
  publish,
  showInstalled as showInstalledScreen,
  useWalk,
} from './support/walk';

// The real native side changed behind the page's back (the command runner on
// the same home, a second tab, a hand in the OBS folder), then the page acts
// on what it still shows: it reads what is stored, closes its confirmation
// and shows the plugin as it is now.

const LONG = { timeout: 60_000 };
const MOVE = { id: 'move-transition', name: 'Move Transition', repo: 'exeldro/obs-move-transition', module: 'move-transition', version: '3.2.1' };
const NOT_TRACKED = 'That plugin is not currently tracked as installed.';

describe.skipIf(!DEVSERVER)('walk: a plugin changed elsewhere, then acted on in the page', JOURNEY, () => {
  let tunaFile = '';
  const current = useWalk('walk-changed-elsewhere', (obs, github) => {
    tunaFile = handInstall(obs, 'tuna');
    publish(github, MOVE.repo, MOVE.module, MOVE.version);
  });
  let relay: HeldReplies;

  const page = () => current().page;
  const installedRow = (id: string) => page().locator(`[data-testid="installed-row"][data-plugin-id="${id}"]`);
  const removedRow = (id: string) => page().locator(`[data-testid="removed-row"][data-plugin-id="${id}"]`);
  const toast = (text: string) => page().locator('[data-sonner-toast]', { hasText: text });
  const confirmation = () => page().getByRole('alertdialog', { name: `Remove ${MOVE.name}?` });

  const fromTerminal = (cmd: string, args: Record<string, unknown>) => invokeFromTerminal(current(), cmd, args);
  const showInstalled = () => showInstalledScreen(page());

  /** Remove and "Remove plugin" on the row the page still shows as installed. */
  async function pressRemove() {
    const row = installedRow(MOVE.id);
    await row.getByText('Installed by Velkin').waitFor();
    await row.getByRole('button', { name: 'Remove', exact: true }).click();
    await confirmation().getByRole('button', { name: 'Remove plugin' }).click();
  }

  /** The confirmation closed on its own, and the row, after switching screens and on the details page, shows the plugin removed. */
  async function expectShownRemoved(shot: string) {
    await confirmation().waitFor({ state: 'detached', ...LONG });
    const deleted = page().locator('[data-sonner-toast][data-front="true"]', { hasText: `${MOVE.name} was deleted.` });
    await deleted.waitFor(LONG);
    // Done fading in, for the screenshot.
    await page().waitForFunction((shown) => shown !== null && getComputedStyle(shown).opacity === '1', await deleted.elementHandle(), LONG);
    await removedRow(MOVE.id).getByText('Removed', { exact: true }).waitFor();
    expect(await installedRow(MOVE.id).count()).toBe(0);
    expect(await toast(NOT_TRACKED).count()).toBe(0);
    await current().shot(shot);
    await page().keyboard.press('Alt+1');
    await page().getByText('System Dashboard').waitFor();
    await showInstalled();
    await removedRow(MOVE.id).waitFor();
    expect(await installedRow(MOVE.id).count()).toBe(0);
    await removedRow(MOVE.id).getByRole('link', { name: MOVE.name }).click();
    await page().getByRole('heading', { name: MOVE.name }).waitFor();
    await page().getByTestId('main-action').getByRole('button', { name: 'Install' }).waitFor();
    expect(await page().getByText('Installed by Velkin').count()).toBe(0);
    await showInstalled();
  }

  it('set up; an outside install whose files were deleted by hand: Adopt says none is found and the row goes', async () => {
    await finishSetup(current());
    relay = await holdReplies(page());
    await page().reload();
    await page().getByRole('heading', { name: 'System Dashboard' }).waitFor(LONG);
    await showInstalled();
    const row = installedRow('tuna');
    await row.getByText('Installed outside the app').first().waitFor();
    rmSync(dirname(dirname(dirname(tunaFile))), { recursive: true });
    await row.getByRole('button', { name: 'Adopt installation' }).click();
    await toast('No adoptable external installation was detected for that plugin.').first().waitFor(LONG);
    await row.waitFor({ state: 'detached', ...LONG });
    await current().shot('adopt-gone');
  }, 240_000);

  it('installs Move Transition and shows it on the Installed screen', async () => {
    await installFromCatalog(page(), MOVE);
    await showInstalled();
    await installedRow(MOVE.id).getByText('All tracked installation files are present and the plugin is ready to use.').waitFor();
  }, 240_000);

  it('removed from a terminal: Remove in the page closes the confirmation and shows it removed', async () => {
    const reply = JSON.parse(await fromTerminal('uninstall_plugin', { pluginId: MOVE.id }));
    expect(reply).toMatchObject({ success: true });
    expect(current().state().installedPlugins?.[MOVE.id]).toBeUndefined();
    await pressRemove();
    await expectShownRemoved('removed-from-terminal');
  }, 240_000);

  it('removed in a second tab while this page’s own Remove is on its way: the same', async () => {
    // The last step's toast gone, so this step's is its own.
    await toast(`${MOVE.name} was deleted.`).first().waitFor({ state: 'detached', ...LONG });
    await removedRow(MOVE.id).getByRole('button', { name: 'Install again' }).click();
    await page().getByRole('dialog', { name: 'Installation completed' }).waitFor(LONG);
    await page().keyboard.press('Escape');
    await page().locator('.backdrop-modal').waitFor({ state: 'detached' });
    await installedRow(MOVE.id).waitFor(LONG);

    relay.hold('uninstall_plugin', { before: true });
    await pressRemove();
    await relay.waitForHeld('uninstall_plugin');

    const other = await current().browser.context.newPage();
    try {
      await other.setViewportSize({ width: 1600, height: 1000 });
      await other.goto(current().server.url);
      await other.getByRole('heading', { name: 'System Dashboard' }).waitFor(LONG);
      await other.keyboard.press('Alt+3');
      const row = other.locator(`[data-testid="installed-row"][data-plugin-id="${MOVE.id}"]`);
      await row.getByRole('button', { name: 'Remove', exact: true }).click();
      await other.getByRole('alertdialog', { name: `Remove ${MOVE.name}?` }).getByRole('button', { name: 'Remove plugin' }).click();
      await other.locator(`[data-testid="removed-row"][data-plugin-id="${MOVE.id}"]`).waitFor(LONG);
    } finally {
      await other.close();
    }
    expect(current().state().installedPlugins?.[MOVE.id]).toBeUndefined();

    relay.stopHolding('uninstall_plugin');
    await relay.release('uninstall_plugin');
    await expectShownRemoved('removed-in-second-tab');
    expect(current().errors).toEqual([]);
  }, 240_000);
});
