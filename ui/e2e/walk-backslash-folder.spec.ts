import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { truncateMiddle } from '../rules/format';
import { DEVSERVER } from './support/devserver';
import { finishSetup, JOURNEY, publish, searchCatalog, showInstalled, useWalk, type Walk } from './support/walk';

// The OBS folder sits below a folder named "a\b": here a backslash is an
// ordinary character in a name, "/" the only separator. Above it, a folder
// whose name holds a blank, "%", "#", "?", an apostrophe and a non-ASCII
// letter. Every path the page shows, copies or hands to the opener must be
// the real folder, exactly.

const LONG = { timeout: 60_000 };
const MOVE = { id: 'move-transition', name: 'Move Transition', repo: 'exeldro/obs-move-transition', module: 'move-transition', version: '3.2.1' };
const PARENT = join("Zoë's 100% #1?", 'a\\b');

/** The plugin's folders as the install placed them. */
function pluginFolders(walk: Walk) {
  const root = join(walk.obs.plugins, MOVE.module);
  return { bin: join(root, 'bin'), data: join(root, 'data') };
}

function isFolder(path: string): boolean {
  return existsSync(path) && statSync(path).isDirectory();
}

/** The texts of the path fields in `region`, as shown. */
function shownPaths(region: Locator): Promise<string[]> {
  return region.locator('code').allTextContents();
}

/** What each Copy button in `region` puts on the clipboard, in order. */
async function copiedPaths(page: Page, region: Locator): Promise<string[]> {
  const buttons = region.getByRole('button', { name: /^Copy .* to clipboard$/ });
  const copied: string[] = [];
  for (let index = 0, count = await buttons.count(); index < count; index += 1) {
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await buttons.nth(index).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText()), LONG).not.toBe('');
    copied.push(await page.evaluate(() => navigator.clipboard.readText()));
  }
  return copied;
}

/** What the test bridge's opener was handed so far (it prints one {"opened": …} line each). */
function openerCalls(walk: Walk): string[] {
  return walk.server
    .output()
    .split('\n')
    .filter((line) => line.startsWith('{"opened":'))
    .map((line) => (JSON.parse(line) as { opened: string }).opened);
}

/** Clicks each open button in `region` and returns what the opener was handed for each, in order. */
async function openedPaths(walk: Walk, region: Locator): Promise<string[]> {
  const buttons = region.getByRole('button', { name: /^Open .* Folder$/ });
  const opened: string[] = [];
  for (let index = 0, count = await buttons.count(); index < count; index += 1) {
    const before = openerCalls(walk).length;
    await buttons.nth(index).click();
    await expect.poll(() => openerCalls(walk).length, LONG).toBe(before + 1);
    opened.push(openerCalls(walk)[before]);
  }
  return opened;
}

/** The plugin's locations in `region`: shown, copied and opened as the folders that exist. */
async function expectPluginLocations(walk: Walk, region: Locator, opens: Array<'bin' | 'data'>) {
  const folders = pluginFolders(walk);
  expect(isFolder(folders.bin) && isFolder(folders.data)).toBe(true);
  expect(await shownPaths(region)).toEqual([truncateMiddle(folders.bin, 72), truncateMiddle(folders.data, 72)]);
  expect(await copiedPaths(walk.page, region)).toEqual([folders.bin, folders.data]);
  expect(await openedPaths(walk, region)).toEqual(opens.map((which) => folders[which]));
}

describe.skipIf(!DEVSERVER)('walk: an OBS folder below a folder named with a backslash', JOURNEY, () => {
  const current = useWalk('backslash-folder', (_obs, github) => publish(github, MOVE.repo, MOVE.module, MOVE.version), {
    obsParent: PARENT,
  });

  it('sets up: the side bar and the dashboard show and copy the OBS folder as it is', async () => {
    const walk = current();
    const { page, obs } = walk;
    await finishSetup(walk);
    await walk.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: walk.server.url.replace(/\/$/, '') });
    expect(obs.root.endsWith('/a\\b/obs-studio')).toBe(true);
    expect(walk.state().settings).toMatchObject({ obsPath: obs.root });
    expect(await shownPaths(page.locator('body'))).toEqual([obs.root, obs.root]);
    expect(await copiedPaths(page, page.locator('body'))).toEqual([obs.root, obs.root]);
    await walk.shot('dashboard');
  }, 240_000);

  it('installs a plugin: its record keeps the folder, and the finished dialog names the real folders', async () => {
    const walk = current();
    const { page, obs } = walk;
    await searchCatalog(page, MOVE.name);
    await page.getByTestId(`plugin-card-${MOVE.id}`).getByRole('button', { name: `Install ${MOVE.name}` }).click();
    const dialog = page.getByRole('dialog', { name: 'Installation completed' });
    await dialog.getByText('Plugin binary path').waitFor(LONG);
    await walk.shot('install-completed');
    await expectPluginLocations(walk, dialog, ['bin', 'data']);
    await page.keyboard.press('Escape');
    await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
    expect(walk.state().installedPlugins?.[MOVE.id]).toMatchObject({
      installLocation: obs.plugins,
      installedFiles: expect.arrayContaining([`${MOVE.module}/bin/64bit/${MOVE.module}.dll`, `${MOVE.module}/data/locale/en-US.ini`]),
    });
  }, 240_000);

  it('the installed row shows, copies and opens the real folders', async () => {
    const walk = current();
    const { page } = walk;
    await showInstalled(page);
    const row = page.getByTestId('installed-row').filter({ hasText: MOVE.name });
    await row.getByText('Plugin binary path').waitFor();
    await walk.shot('installed-row');
    // The locations' own buttons, then the row's Open Plugin Folder.
    await expectPluginLocations(walk, row, ['bin', 'data', 'bin']);
  }, 240_000);

  it('the details page shows, copies and opens the real folders', async () => {
    const walk = current();
    const { page } = walk;
    await page.getByTestId('installed-row').filter({ hasText: MOVE.name }).getByRole('link', { name: MOVE.name }).click();
    await page.getByRole('heading', { name: MOVE.name, level: 1 }).waitFor();
    const content = page.getByTestId('content');
    await content.getByText('Plugin binary path').waitFor();
    await walk.shot('details');
    await expectPluginLocations(walk, content, ['bin', 'data']);
  }, 240_000);

  it('the settings show and copy the OBS folder and the plugin target as they are', async () => {
    const walk = current();
    const { page, obs } = walk;
    await page.keyboard.press('Alt+5');
    const card = page.getByTestId('settings-obs-path');
    await card.getByTestId('settings-plugin-target').waitFor();
    await walk.shot('settings');
    expect(isFolder(obs.plugins)).toBe(true);
    expect(await copiedPaths(page, card)).toEqual([obs.root, obs.plugins]);
    const [shownRoot, shownTarget] = await shownPaths(card);
    expect(shownRoot).toBe(obs.root);
    expect(shownTarget.endsWith(`: ${obs.plugins}`)).toBe(true);
    expect(walk.errors).toEqual([]);
  }, 240_000);
});
