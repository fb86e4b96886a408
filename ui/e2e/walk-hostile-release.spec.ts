import { readFileSync, writeFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
import { fakeBinary } from './support/fakeGithub';
import { ACTS_ON_THE_PAGE, finishSetup, JOURNEY, pluginZip, showInstalled, useWalk } from './support/walk';

// A release whose every text would act on the page: its name, tag, date,
// asset names and the reasons given for them hold an escape sequence, a
// right-to-left override, an isolate, a line separator, a lone C1 control
// and a line break (a NUL too, where JSON carries one). So do the program's
// own update (notes, asset, channel, versions), what the state file on disk
// says of the install, and the native side's words where this walk has them
// say so. Every place the page shows them shows them escaped, and what is
// sent back names the asset exactly.

const LONG = { timeout: 60_000 };
const HOSTILE = '\u001b[2J\u202e\u2066\u2028\u0085\n';
const HOSTILE_SHOWN = '\\x1B[2J\\xE2\\x80\\xAE\\xE2\\x81\\xA6\\xE2\\x80\\xA8\\xC2\\x85\\n';
const shown = (text: string) => text.split(HOSTILE).join(HOSTILE_SHOWN).replaceAll('\u202e', '\\xE2\\x80\\xAE').replaceAll('\u0000', '\\x00');

const MOVE = { id: 'move-transition', repo: 'exeldro/obs-move-transition', module: 'move-transition' };
const SWITCHER_ID = 'advanced-scene-switcher';
const TAG = `3.2.1${HOSTILE}`;
const RELEASE_NAME = `Move\u0000 Transition ${HOSTILE}`;
const PUBLISHED = `not a date ${HOSTILE}`;
// The name reads "…x64piz.exe" as it is.
const ZIP = `move-transition-3.2.1-windows-x64\u202eexe${HOSTILE}.zip`;
const INSTALLER = `move-transition-3.2.1-windows-installer${HOSTILE}.exe`;
const SOURCE = `move-transition-3.2.1-source${HOSTILE}.tar.gz`;
const REASON_TAIL = ` (named ${HOSTILE})`;
const STORED_VERSION = `1.0${HOSTILE}`;
const STORED_NAME = `Move${HOSTILE}Transition`;

const UPDATE = {
  latestVersion: `99.0.0${HOSTILE}`,
  minimumSupportedVersion: `1.0.0${HOSTILE}`,
  releaseNotes: `Notes\u0000 one${HOSTILE}two`,
  releaseTag: `v99.0.0${HOSTILE}`,
  releaseUrl: 'https://github.com/velkin/velkin/releases/latest',
  channel: `stable${HOSTILE}`,
  status: 'update-available',
  message: `A newer build ${HOSTILE}`,
  selectedAssetName: `velkin-99.0.0${HOSTILE}.AppImage`,
  selectedAssetReason: `picked ${HOSTILE}`,
  selectedAssetUrl: 'https://github.com/velkin/velkin/releases/download/v99/velkin.AppImage',
  selectedAssetSize: 1024,
};

type Reply = { ok: boolean; value?: unknown; error?: unknown };
type Candidate = { name: string; reason: string };
type Release = { selectedAsset?: Candidate | null; alternativeAssets: Candidate[]; rejectedAssets: Candidate[] };

/**
 * Where this walk has the native side's own words hold the hostile text
 * (it escapes what it builds; the page must not count on that): the
 * reasons given for the assets and a failed lookup, the install's reply,
 * and a link that cannot be opened.
 */
async function sayHostileWords(page: Page) {
  await page.route('**/__velkin/invoke', async (route) => {
    const { cmd } = route.request().postDataJSON() as { cmd: string };
    if (cmd === 'open_external') {
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: `No opener for ${HOSTILE}` }) });
      return;
    }
    if (cmd !== 'get_github_release_info' && cmd !== 'install_plugin') {
      await route.continue();
      return;
    }
    const response = await route.fetch();
    const reply = (await response.json()) as Reply;
    if (!reply.ok) {
      reply.error = `${String(reply.error)} ${HOSTILE}`;
    } else if (cmd === 'install_plugin') {
      const value = reply.value as { message: string };
      value.message = `${value.message} ${HOSTILE}`;
    } else if (reply.value) {
      const release = reply.value as Release;
      for (const asset of [...(release.selectedAsset ? [release.selectedAsset] : []), ...release.alternativeAssets, ...release.rejectedAssets]) {
        asset.reason += REASON_TAIL;
      }
    }
    await route.fulfill({ response, body: JSON.stringify(reply) });
  });
}

/**
 * What the page shows that acts on it: in its text (line breaks aside: they
 * are the layout's, and release notes keep theirs) and in the attributes
 * read out or shown as tooltips. Each find with a little of what is around it.
 */
async function actingTexts(page: Page): Promise<string[]> {
  return page.evaluate((source) => {
    const acts = new RegExp(source, 'u');
    const around = (text: string) => {
      const at = text.search(acts);
      return JSON.stringify(text.slice(Math.max(0, at - 60), at + 20));
    };
    const found: string[] = [];
    const text = document.body.innerText.replace(/\n/g, ' ');
    if (acts.test(text)) found.push(`text ${around(text)}`);
    for (const element of document.body.querySelectorAll('*')) {
      for (const name of ['title', 'aria-label', 'alt', 'placeholder']) {
        const value = element.getAttribute(name);
        if (value && acts.test(value)) found.push(`${name} ${around(value)}`);
      }
    }
    return found;
  }, ACTS_ON_THE_PAGE.source);
}

async function openDetails(page: Page, id: string) {
  await page.evaluate((id) => {
    window.location.hash = `#/plugin/${id}`;
  }, id);
}

describe.skipIf(!DEVSERVER)('walk: a hostile release is shown escaped wherever the page shows it', JOURNEY, () => {
  const updateReply: { status: number; body: unknown } = { status: 204, body: '' };
  const current = useWalk(
    'hostile-release',
    (_obs, github) =>
      github.setRelease(MOVE.repo, {
        tag: TAG,
        name: RELEASE_NAME,
        publishedAt: PUBLISHED,
        assets: [
          { name: ZIP, body: pluginZip(MOVE.module, '3.2.1'), contentType: 'application/zip' },
          { name: INSTALLER, body: fakeBinary('move-transition-setup'), contentType: 'application/x-msdownload' },
          { name: SOURCE, body: fakeBinary('move-transition-src', 1024), contentType: 'application/gzip' },
        ],
      }),
    { updateReply },
  );

  it('sets up with a Windows-layout OBS folder', async () => {
    const walk = current();
    await finishSetup(walk);
    await sayHostileWords(walk.page);
  }, 240_000);

  it('details: the release card, the picker and the selected installer show the release escaped', async () => {
    const walk = current();
    const { page } = walk;
    await openDetails(page, MOVE.id);
    const chosen = page.getByTestId('chosen-asset');
    await chosen.waitFor(LONG);
    expect(await chosen.textContent()).toContain(shown(ZIP));
    expect(await chosen.textContent()).toContain(shown(REASON_TAIL));
    expect(await page.getByTestId('availability-box').textContent()).toContain(shown(REASON_TAIL));
    await page.getByRole('button', { name: 'Choose another release asset' }).click();
    const card = page.getByTestId('release-assets');
    await card.getByText(shown(INSTALLER), { exact: false }).waitFor();
    const text = (await card.textContent()) ?? '';
    for (const part of [RELEASE_NAME, TAG, PUBLISHED, ZIP, INSTALLER, `Using ${ZIP}`]) expect(text).toContain(shown(part));
    expect(await actingTexts(page)).toEqual([]);
    await walk.shot('details');
  }, 240_000);

  it('install: the dialog and the toast after it show the native words escaped; the exact asset is asked for', async () => {
    const walk = current();
    const { page, github } = walk;
    await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
    const dialog = page.getByRole('dialog', { name: 'Installation completed' });
    await dialog.waitFor(LONG);
    expect(github.downloadsOf(ZIP)).toBe(1);
    expect(await dialog.textContent()).toContain(HOSTILE_SHOWN);
    expect(await actingTexts(page)).toEqual([]);
    await walk.shot('install-dialog');
    await page.getByRole('button', { name: 'Close dialog', exact: true }).click();
    await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
    await page.getByTestId('toast-area').getByText(HOSTILE_SHOWN, { exact: false }).first().waitFor();
    expect(await actingTexts(page)).toEqual([]);
  }, 240_000);

  it('a native failure in a toast and in the release card is shown escaped', async () => {
    const walk = current();
    const { page } = walk;
    await page.getByRole('button', { name: 'View source page' }).click();
    await page.getByTestId('toast-area').getByText(`No opener for ${HOSTILE_SHOWN}`, { exact: false }).waitFor();
    expect(await actingTexts(page)).toEqual([]);
    await openDetails(page, SWITCHER_ID);
    const failure = page.getByTestId('release-error');
    await failure.waitFor(LONG);
    expect(await failure.textContent()).toContain(HOSTILE_SHOWN);
    expect(await actingTexts(page)).toEqual([]);
    await walk.shot('release-error');
  }, 240_000);

  it('what the state file says of the install: Installed, Updates and the dashboard show it escaped', async () => {
    const walk = current();
    const { page } = walk;
    const state = JSON.parse(readFileSync(walk.statePath, 'utf8'));
    state.installedPlugins[MOVE.id].installedVersion = STORED_VERSION;
    for (const entry of state.installHistory) if (entry.pluginId === MOVE.id) entry.pluginName = STORED_NAME;
    writeFileSync(walk.statePath, JSON.stringify(state));
    await page.evaluate(() => {
      window.location.hash = '#/';
    });
    await page.reload();
    await page.getByText('System Dashboard').waitFor(LONG);
    await page.getByText(shown(STORED_NAME)).first().waitFor();
    expect(await actingTexts(page)).toEqual([]);
    await walk.shot('dashboard');

    await showInstalled(page);
    const row = page.getByTestId('installed-row').filter({ hasText: 'Move Transition' });
    expect(await row.textContent()).toContain(`Installed v${shown(STORED_VERSION)}`);
    expect(await actingTexts(page)).toEqual([]);
    await walk.shot('installed');

    await page.keyboard.press('Alt+4');
    const update = page.getByTestId('update-card').filter({ hasText: 'Move Transition' });
    await update.waitFor();
    expect(await update.textContent()).toContain(`v${shown(STORED_VERSION)}`);
    expect(await actingTexts(page)).toEqual([]);
    await walk.shot('updates');

    await openDetails(page, MOVE.id);
    await page.getByTestId('chosen-asset').waitFor(LONG);
    expect(await actingTexts(page)).toEqual([]);
  }, 240_000);

  it("the program's own update: its dialog and the settings card show the release escaped", async () => {
    const walk = current();
    const { page } = walk;
    Object.assign(updateReply, { status: 200, body: UPDATE });
    await page.keyboard.press('Alt+5');
    await page.getByRole('button', { name: 'Check for updates' }).click();
    const dialog = page.getByTestId('app-update-layer');
    await dialog.waitFor(LONG);
    // The notes keep their line break; the rest of each line is escaped.
    const notes = `Notes\\x00 one${HOSTILE_SHOWN.replace('\\n', '\n')}two`;
    expect(await page.getByTestId('app-update-release-notes').textContent()).toBe(notes);
    const text = (await dialog.textContent()) ?? '';
    for (const part of [UPDATE.latestVersion, UPDATE.channel, UPDATE.selectedAssetName, UPDATE.selectedAssetReason, UPDATE.message]) {
      expect(text).toContain(shown(part));
    }
    const snapshot = (await page.getByTestId('settings-update-snapshot').textContent()) ?? '';
    expect(snapshot).toContain(`minimum supported: v${shown(UPDATE.minimumSupportedVersion)}`);
    expect(snapshot).toContain(`Selected asset: ${shown(UPDATE.selectedAssetName)}`);
    expect(await actingTexts(page)).toEqual([]);
    await walk.shot('self-update');
    expect(walk.errors).toEqual([]);
  }, 240_000);
});
