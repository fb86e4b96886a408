import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { fakeBinary, zipArchive } from './support/fakeGithub';
import { DEVSERVER } from './support/devserver';
import { ACTS_ON_THE_PAGE, finishSetup, JOURNEY, searchCatalog, showInstalled, useWalk } from './support/walk';

// An OBS folder and an add-on's file whose names hold a right-to-left
// override, a C1 control (NEL) and a line separator. The records keep the
// names as they are; the page shows them escaped everywhere, and Copy
// still hands over the real path.

const LONG = { timeout: 60_000 };
const HOSTILE = '\u202egpj.exe\u0085\u2028';
const HOSTILE_SHOWN = '\\xE2\\x80\\xAEgpj.exe\\xC2\\x85\\xE2\\x80\\xA8';
const MOVE = { id: 'move-transition', name: 'Move Transition', repo: 'exeldro/obs-move-transition', module: 'move-transition', version: '3.2.1' };
const FILE = `x${HOSTILE}.ini`;

const shown = (path: string) => path.split(HOSTILE).join(HOSTILE_SHOWN);

/** Every text and attribute value the page shows (its elements', not the markup's line breaks between them). */
async function pageTexts(page: Page): Promise<string> {
  return page.evaluate(() => {
    const parts = [...document.body.children].filter((element) => element.tagName !== 'SCRIPT');
    const elements = parts.flatMap((part) => [part, ...part.querySelectorAll('*')]);
    const attributes = elements.flatMap((element) => [...element.attributes].map((attribute) => attribute.value));
    return [...parts.map((part) => part.textContent ?? ''), ...attributes].join(' ');
  });
}

/** What a Copy button put on the clipboard. */
async function copied(page: Page, button: Locator): Promise<string> {
  await button.click();
  return page.evaluate(() => navigator.clipboard.readText());
}

describe.skipIf(!DEVSERVER)('walk: an OBS folder and a file with hostile names are shown escaped, copied as they are', JOURNEY, () => {
  const current = useWalk(
    'hostile-folder',
    (_obs, github) =>
      github.setRelease(MOVE.repo, {
        tag: MOVE.version,
        assets: [
          {
            name: `${MOVE.module}-${MOVE.version}-windows-x64.zip`,
            contentType: 'application/zip',
            body: zipArchive({
              [`obs-plugins/64bit/${MOVE.module}.dll`]: fakeBinary(MOVE.module),
              [`data/obs-plugins/${MOVE.module}/locale/${FILE}`]: 'A="a"\n',
            }),
          },
        ],
      }),
    { obsParent: `Program Files${HOSTILE}` },
  );

  it('the dashboard and the side bar show the OBS path escaped; Copy copies it as it is', async () => {
    const walk = current();
    const { page, obs } = walk;
    await finishSetup(walk);
    await walk.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: walk.server.url.replace(/\/$/, '') });
    expect(walk.state().settings).toMatchObject({ obsPath: obs.root });
    expect(await page.locator('code').allTextContents()).toEqual([shown(obs.root), shown(obs.root)]);
    expect(await pageTexts(page)).not.toMatch(ACTS_ON_THE_PAGE);
    await walk.shot('dashboard');
    expect(await copied(page, page.getByTestId('content').getByRole('button', { name: 'Copy path to clipboard' }))).toBe(obs.root);
  }, 240_000);

  it('a file of the same name copied in meanwhile: the overwrite question names it escaped', async () => {
    const { page, obs } = current();
    await searchCatalog(page, MOVE.name);
    const placed = join(obs.plugins, MOVE.module, 'data', 'locale', FILE);
    mkdirSync(dirname(placed), { recursive: true });
    writeFileSync(placed, 'mine');
    let question = '';
    page.once('dialog', (confirm) => {
      question = confirm.message();
      void confirm.accept();
    });
    await page.getByTestId(`plugin-card-${MOVE.id}`).getByRole('button', { name: `Install ${MOVE.name}` }).click();
    await page.getByRole('dialog', { name: 'Installation completed' }).waitFor(LONG);
    expect(question).toContain(`x${HOSTILE_SHOWN}.ini`);
    // Its lines are the page's own: between the message, the files and the question.
    expect(question.replace(/\n/g, ' ')).not.toMatch(ACTS_ON_THE_PAGE);
    expect(await pageTexts(page)).not.toMatch(ACTS_ON_THE_PAGE);
    await current().shot('installed-over');
    await page.getByRole('button', { name: 'Close dialog', exact: true }).click();
    await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
    expect(current().state().installedPlugins?.[MOVE.id]).toMatchObject({
      installLocation: obs.plugins,
      installedFiles: expect.arrayContaining([`${MOVE.module}/data/locale/${FILE}`]),
    });
  }, 240_000);

  it('the installed row shows its locations escaped; Copy and Open take them as they are', async () => {
    const walk = current();
    const { page, obs } = walk;
    await showInstalled(page);
    const row = page.getByTestId('installed-row').filter({ hasText: MOVE.name });
    await row.getByText('Plugin binary path').waitFor();
    expect(await pageTexts(page)).not.toMatch(ACTS_ON_THE_PAGE);
    await walk.shot('installed-row');
    const binaries = join(obs.plugins, MOVE.module, 'bin');
    expect(await copied(page, row.getByRole('button', { name: 'Copy Plugin binary path to clipboard' }))).toBe(binaries);
    // The folder to open is sent as it is.
    const reveal = page.waitForRequest((request) => request.url().endsWith('/__velkin/invoke') && request.postDataJSON()?.cmd === 'reveal_path');
    await row.getByRole('button', { name: 'Open Plugin Folder' }).first().click();
    expect((await reveal).postDataJSON().args).toEqual({ path: binaries });
  }, 240_000);

  it('the remove confirmation and the removed row name the location escaped', async () => {
    const walk = current();
    const { page, obs } = walk;
    await page.getByTestId('installed-row').filter({ hasText: MOVE.name }).getByRole('button', { name: 'Remove', exact: true }).click();
    const confirm = page.getByRole('alertdialog', { name: `Remove ${MOVE.name}?` });
    await confirm.getByText(`This will remove ${MOVE.name} from ${shown(obs.plugins)}.`).waitFor();
    expect(await pageTexts(page)).not.toMatch(ACTS_ON_THE_PAGE);
    await walk.shot('remove-confirmation');
    await confirm.getByRole('button', { name: 'Remove plugin' }).click();
    const removed = page.getByTestId('removed-row');
    await removed.getByText(`This plugin was removed from ${shown(obs.plugins)}.`, { exact: false }).waitFor(LONG);
    expect(await pageTexts(page)).not.toMatch(ACTS_ON_THE_PAGE);
    expect(walk.errors).toEqual([]);
  }, 240_000);
});
