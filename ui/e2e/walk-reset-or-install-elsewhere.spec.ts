import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import {
  installFromCatalog,
  invokeFromTerminal,
  JOURNEY,
  publish,
  searchCatalog,
  showInstalled as showInstalledScreen,
  useWalk,
} from './support/walk';

// The command runner on the same home reset the app or installed an add-on
// while the page still showed the setup done and the add-on not installed;
// then Remove or Install in the page: it reads what is stored and shows it
// (the setup screen, the add-on installed), and says "was deleted" only of a
// removal, never of a record a reset forgot.

const LONG = { timeout: 60_000 };
const MOVE = { id: 'move-transition', name: 'Move Transition', repo: 'exeldro/obs-move-transition', module: 'move-transition', version: '3.2.1' };
const SWITCHER = { id: 'advanced-scene-switcher', name: 'Advanced Scene Switcher', repo: 'WarmUpTill/SceneSwitcher', module: 'advanced-scene-switcher', version: '1.34.2' };
const NOT_TRACKED = 'That plugin is not currently tracked as installed.';
const NOT_CONFIGURED = 'OBS Studio is not configured yet. Finish setup before installing plugins.';
const SETUP_SCREEN = 'No OBS path saved yet';

describe.skipIf(!DEVSERVER)('walk: a reset or an install made elsewhere, then acted on in the page', JOURNEY, () => {
  const current = useWalk('walk-reset-or-install-elsewhere', (_obs, github) => {
    publish(github, MOVE.repo, MOVE.module, MOVE.version);
    publish(github, SWITCHER.repo, SWITCHER.module, SWITCHER.version);
  });

  const page = () => current().page;
  const installedRow = (id: string) => page().locator(`[data-testid="installed-row"][data-plugin-id="${id}"]`);
  const toast = (text: string) => page().locator('[data-sonner-toast]', { hasText: text });
  const confirmation = () => page().getByRole('alertdialog', { name: `Remove ${MOVE.name}?` });
  const mainAction = () => page().getByTestId('main-action');
  const setupCompleted = () => (current().state().settings as { setupCompleted?: boolean } | undefined)?.setupCompleted === true;

  const fromTerminal = (cmd: string, args: Record<string, unknown>) => invokeFromTerminal(current(), cmd, args);
  const showInstalled = () => showInstalledScreen(page());

  /** The setup screen in place of the screen the page was on, and `text` in the front toast on it (none held back). */
  async function expectSetupScreen(text: string) {
    await page().getByText(SETUP_SCREEN).waitFor(LONG);
    await page().locator('[data-sonner-toast][data-front="true"]', { hasText: text }).waitFor(LONG);
    expect(await page().getByTestId('sidebar').count()).toBe(0);
    expect(await page().getByRole('dialog').count()).toBe(0);
  }

  /** Locate OBS manually again: the page comes back where it was. */
  async function setUpAgain() {
    await page().getByRole('button', { name: 'Locate OBS manually' }).click();
    await page().getByTestId('sidebar').waitFor(LONG);
    expect(setupCompleted()).toBe(true);
  }

  it('sets up and installs Move Transition', async () => {
    await page().getByText(SETUP_SCREEN).waitFor(LONG);
    await page().getByRole('button', { name: 'Locate OBS manually' }).click();
    await page().getByText('System Dashboard').waitFor(LONG);
    await installFromCatalog(page(), MOVE);
    await showInstalled();
    await installedRow(MOVE.id).getByText('Installed by Velkin').waitFor();
  }, 240_000);

  it('reset from a terminal: Remove in the page shows the setup screen and deletes nothing', async () => {
    // The last step's toast gone, so this step's is its own.
    await toast(`${MOVE.name} was installed successfully.`).first().waitFor({ state: 'detached', ...LONG });
    const dll = join(current().obs.plugins, MOVE.module, 'bin', '64bit', `${MOVE.module}.dll`);
    expect(existsSync(dll)).toBe(true);
    await fromTerminal('reset_app_state', {});
    expect(setupCompleted()).toBe(false);

    const row = installedRow(MOVE.id);
    await row.getByRole('button', { name: 'Remove', exact: true }).click();
    await confirmation().getByRole('button', { name: 'Remove plugin' }).click();
    await expectSetupScreen(NOT_TRACKED);
    expect(await toast(`${MOVE.name} was deleted.`).count()).toBe(0);
    expect(existsSync(dll)).toBe(true);
    await current().shot('remove-after-reset');

    // Its files are still in the OBS folder: set up again, it is found there.
    await setUpAgain();
    await showInstalled();
    await installedRow(MOVE.id).getByText('Installed outside the app').first().waitFor(LONG);
  }, 240_000);

  it('reset from a terminal while a details page offers Install: Install shows the setup screen', async () => {
    await toast(NOT_TRACKED).first().waitFor({ state: 'detached', ...LONG });
    await searchCatalog(page(), SWITCHER.name);
    await page().getByTestId(`plugin-card-${SWITCHER.id}`).getByRole('button', { name: SWITCHER.name, exact: true }).click();
    await page().getByRole('heading', { name: SWITCHER.name, level: 1 }).waitFor();
    await mainAction().getByRole('button', { name: 'Install' }).waitFor(LONG);
    await fromTerminal('reset_app_state', {});

    await mainAction().getByRole('button', { name: 'Install' }).click();
    await expectSetupScreen(NOT_CONFIGURED);
    expect(current().state().installedPlugins?.[SWITCHER.id]).toBeUndefined();
    await current().shot('install-after-reset');

    // Set up again, the details page is back, offering Install, with no dialog left over.
    await setUpAgain();
    await page().getByRole('heading', { name: SWITCHER.name, level: 1 }).waitFor();
    await mainAction().getByRole('button', { name: 'Install' }).waitFor(LONG);
    expect(await page().getByRole('dialog').count()).toBe(0);
  }, 240_000);

  it('installed from a terminal while the details page offers Install: the question declined, the page shows it installed', async () => {
    // The last step's toast gone, so this step's is its own.
    await toast(NOT_CONFIGURED).first().waitFor({ state: 'detached', ...LONG });
    const reply = JSON.parse(await fromTerminal('install_plugin', { request: { pluginId: SWITCHER.id } }));
    expect(reply).toMatchObject({ success: true });
    const tracked = (current().state().installedPlugins?.[SWITCHER.id]?.installedFiles ?? []) as string[];
    expect(tracked.length).toBeGreaterThan(0);

    const asked = new Promise<string>((resolve) => {
      page().once('dialog', (dialog) => {
        resolve(dialog.message());
        void dialog.dismiss();
      });
    });
    await mainAction().getByRole('button', { name: 'Install' }).click();
    const question = await asked;
    // The files in the way are its own tracked ones.
    for (const file of tracked) expect(question).toContain(file.split('/').at(-1));
    await page().getByRole('dialog', { name: 'Installation failed' }).waitFor(LONG);
    await page().keyboard.press('Escape');
    await page().locator('.backdrop-modal').waitFor({ state: 'detached' });

    // Shown as stored: installed, so no Install to ask the same question again.
    await mainAction().getByText('Installed by Velkin').waitFor(LONG);
    expect(await mainAction().getByRole('button', { name: 'Install' }).count()).toBe(0);
    await current().shot('install-declined-after-install-elsewhere');
    await showInstalled();
    await installedRow(SWITCHER.id).getByText('Installed by Velkin').waitFor();
    expect(current().errors).toEqual([]);
  }, 240_000);
});
