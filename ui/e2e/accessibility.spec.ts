import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { InstallProgressPayload } from '../api/types';
import { makeBootstrap, makeDetection, makeEntry, makeInstallResponse, makeRecord, makeSettings, windowsZipPackage } from '../tests/fixtures';
import { openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { DEVSERVER } from './support/devserver';
import { emitEvent, installFakeBridge, releaseReplies, type FakeReplies } from './support/fakeBridge';
import { heard, recordLiveRegions } from './support/liveRegions';
import { useTheme } from './support/nativeApp';
import { finishSetup, JOURNEY, publish, useWalk } from './support/walk';

// axe-core over every screen, in both themes and at the widest and narrowest
// window sizes, for what a screen reader is told about landmarks, headings and
// the catalogue's cards.

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const RULES = ['landmark-one-main', 'region', 'heading-order', 'landmark-unique', 'nested-interactive', 'button-name'];
const SIZES = [
  { width: 1180, height: 760 },
  { width: 720, height: 760 },
];
const THEMES = ['dark', 'light'] as const;

interface State {
  name: string;
  open(page: Page): Promise<void>;
}

async function route(page: Page, hash: string, heading: string) {
  await page.evaluate((hash) => {
    window.location.hash = hash;
  }, hash);
  await page.getByRole('heading', { name: heading, level: 1 }).waitFor();
}

const SHELL_STATES: State[] = [
  { name: 'dashboard', open: (page) => route(page, '#/', 'System Dashboard') },
  { name: 'catalogue list', open: (page) => route(page, '#/plugins', 'Plugin Catalog') },
  {
    name: 'catalogue grid',
    open: async (page) => {
      await route(page, '#/plugins', 'Plugin Catalog');
      await page.getByRole('button', { name: 'Grid', exact: true }).click();
    },
  },
  { name: 'details', open: (page) => route(page, '#/plugin/move-transition', 'Move Transition') },
  { name: 'installed', open: (page) => route(page, '#/installed', 'Plugin states') },
  { name: 'updates', open: (page) => route(page, '#/updates', '0 updates ready') },
  { name: 'settings', open: (page) => route(page, '#/settings', 'Manage your desktop utility preferences') },
  { name: 'feedback', open: (page) => route(page, '#/feedback', 'Feedback & requests') },
  { name: 'diagnostics', open: (page) => route(page, '#/diagnostics', 'Diagnostic Scan') },
  {
    name: 'palette',
    open: async (page) => {
      await route(page, '#/', 'System Dashboard');
      await page.keyboard.press('Control+K');
      await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
    },
  },
];

/** Findings of the rules above, as "rule: target" lines. */
async function findings(page: Page): Promise<string[]> {
  await page.evaluate(AXE_SOURCE);
  return page.evaluate(async (rules) => {
    const axe = (window as unknown as { axe: { run(context: Document, options: unknown): Promise<{ violations: Array<{ id: string; nodes: Array<{ target: unknown[] }> }> }> } }).axe;
    const result = await axe.run(document, { runOnly: { type: 'rule', values: rules } });
    return result.violations.flatMap((violation) => violation.nodes.map((node) => `${violation.id}: ${node.target.join(' ')}`));
  }, RULES);
}

async function checkEverySize(page: Page, theme: string, states: State[]): Promise<string[]> {
  const seen: string[] = [];
  for (const size of SIZES) {
    await page.setViewportSize(size);
    for (const state of states) {
      await state.open(page);
      for (const line of await findings(page)) seen.push(`${theme} ${size.width}px ${state.name}: ${line}`);
      await page.keyboard.press('Escape');
    }
  }
  return seen;
}

describe.skipIf(!DEVSERVER)('what a screen reader is told, on every screen', JOURNEY, () => {
  const current = useWalk('accessibility', (_obs, github) => {
    publish(github, 'exeldro/obs-move-transition', 'move-transition', '3.2.1');
  });

  it('the setup screen has its main landmark and no unnamed region', async () => {
    const { page } = current();
    await page.getByText('No OBS path saved yet').waitFor({ timeout: 60_000 });
    const setup: State = { name: 'setup', open: (p) => p.getByRole('heading', { name: 'Find your OBS Studio install' }).waitFor() };
    const seen: string[] = [];
    for (const theme of THEMES) {
      await useTheme(page, theme);
      seen.push(...(await checkEverySize(page, theme, [setup])));
    }
    expect(seen).toEqual([]);
  }, 240_000);

  it('every screen of the shell, in both themes at both sizes', async () => {
    const { page } = current();
    await finishSetup(current());
    const seen: string[] = [];
    for (const theme of THEMES) {
      await useTheme(page, theme);
      seen.push(...(await checkEverySize(page, theme, SHELL_STATES)));
    }
    expect(seen).toEqual([]);
  }, 400_000);

  it('a catalogue card is a button named after its plugin, with its title a level below the screen title', async () => {
    const { page } = current();
    await route(page, '#/plugins', 'Plugin Catalog');
    const card = page.locator('[data-testid^="plugin-card-"]').first();
    await card.waitFor();
    const name = (await card.getByRole('heading', { level: 2 }).textContent()) ?? '';
    expect(name).not.toBe('');
    expect(await card.getAttribute('role')).toBeNull();
    await card.getByRole('button', { name, exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name, level: 1 }).waitFor();
  });
});

// An install told through its live regions, against a scripted bridge whose
// progress events the test sends: each step once, never each percent, each
// outcome once (the toast that carries it is shown, not read out again),
// alerts that hold only their message, and one control to a name.
describe('what a screen reader is told of an install', () => {
  const ctx = useBuiltPage();
  const pkg = windowsZipPackage;
  const tuna = makeEntry({ id: 'tuna', name: 'Tuna', packages: [pkg] });
  const settled = makeBootstrap({
    settings: makeSettings({ obsPath: 'C:\\Program Files\\obs-studio', setupCompleted: true }),
    obsDetection: makeDetection({ storedPath: 'C:\\Program Files\\obs-studio', isValid: true }),
    plugins: [tuna],
  });
  // Binaries and data: the finished dialog lists two locations, each with its own buttons.
  const record = makeRecord({ pluginId: 'tuna', installedVersion: '1.0.0', installedFiles: ['tuna/bin/64bit/tuna.dll', 'tuna/data/locale/en-US.ini'] });

  async function startInstall(installReply: FakeReplies[string]): Promise<Page> {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await page.setViewportSize({ width: 1180, height: 760 });
    await recordLiveRegions(page);
    await installFakeBridge(page, { bootstrap: { ok: settled }, check_app_update: { error: 'offline' }, install_plugin: installReply });
    await page.goto(`${ctx.server.url}#/plugins`);
    await page.getByRole('button', { name: 'Install Tuna' }).click();
    await page.getByRole('dialog', { name: 'Installing plugin' }).waitFor();
    return page;
  }

  const emit = (page: Page, payload: Partial<InstallProgressPayload> & { stage: string; progress: number }) =>
    emitEvent(page, 'install-progress', { pluginId: 'tuna', message: `Working on ${payload.stage}`, detail: `${payload.progress} percent`, ...payload });
  /** Sends a step at several percents, waiting for each to be drawn. */
  async function step(page: Page, stage: string, percents: number[]) {
    for (const progress of percents) {
      await emit(page, { stage, progress });
      await page.getByText(`${progress} percent`).first().waitFor();
    }
  }
  // Closing the dialog shows the banner's regions; a user's next event comes frames later, not in the same one.
  const afterAFrame = (page: Page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const installHeard = async (page: Page) => (await heard(page)).filter((line) => !line.startsWith('page '));
  const banner = (page: Page) => page.getByTestId('install-status-banner');
  const toasts = (page: Page) => page.getByRole('region', { name: /Notifications/ });
  /** The names of the buttons in `dialog` that share their name with another. */
  async function sharedNames(dialog: ReturnType<Page['getByRole']>): Promise<string[]> {
    const names = [...(await dialog.ariaSnapshot()).matchAll(/- button "([^"]*)"/g)].map((match) => match[1]);
    return names.filter((name, index) => names.indexOf(name) !== index);
  }

  it('each step once in the dialog, or in the banner while the dialog is closed, then the outcome once', async () => {
    const page = await startInstall({ ok: makeInstallResponse({ message: 'Tuna 1.0.0 was installed.', installedPlugin: record }), held: true });
    const dialog = page.getByRole('dialog', { name: 'Installing plugin' });
    // The first step comes once the dialog is on screen, where it is read.
    await expect.poll(() => installHeard(page)).toEqual(['dialog polite: Preparing, step 1 of 7']);
    // Covered by the dialog, the banner says nothing.
    expect(await banner(page).ariaSnapshot()).not.toContain('status');

    for (const [stage, label] of [
      ['downloading', 'Downloading, step 2 of 7'],
      ['verifying', 'Verifying, step 3 of 7'],
      ['extracting', 'Extracting, step 4 of 7'],
    ]) {
      await step(page, stage, [10, 35, 60, 85]);
      expect(await dialog.ariaSnapshot()).toContain(`- status: ${label}`);
      expect(await dialog.locator('[role="progressbar"]').getAttribute('aria-valuenow')).toBe('85');
    }

    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await afterAFrame(page);
    await step(page, 'inspecting', [66, 70]);
    expect(await banner(page).ariaSnapshot()).toContain('- status: "Tuna: Inspecting package, step 5 of 7"');

    // Opened again, the dialog does not repeat the step the banner said.
    await banner(page).getByRole('button').first().click();
    await dialog.waitFor();
    await afterAFrame(page);
    await step(page, 'installing', [80, 90]);
    await emit(page, { stage: 'completed', progress: 100, message: 'Installed Tuna', terminal: true });
    await releaseReplies(page, 'install_plugin');
    const done = page.getByRole('dialog', { name: 'Installation completed' });
    await done.waitFor();
    expect(await done.ariaSnapshot()).toContain('- status: Installed successfully');
    await done.getByRole('button', { name: 'Close', exact: true }).click();
    // The toast that carries the outcome is shown, not read out again.
    await toasts(page).getByText('Tuna 1.0.0 was installed.').waitFor();
    await afterAFrame(page);

    expect(await installHeard(page)).toEqual([
      'dialog polite: Preparing, step 1 of 7',
      'dialog polite: Downloading, step 2 of 7',
      'dialog polite: Verifying, step 3 of 7',
      'dialog polite: Extracting, step 4 of 7',
      'banner polite: Tuna: Inspecting package, step 5 of 7',
      'dialog polite: Installing, step 6 of 7',
      'dialog polite: Installed successfully',
    ]);

    // A toast that tells something new is read out, into a region already on screen.
    await page.keyboard.press('Control+k');
    await page.getByRole('option', { name: /Check for updates/ }).click();
    await expect.poll(async () => (await installHeard(page)).slice(7)).toEqual([expect.stringMatching(/^toasts polite: \S/)]);
    expect((await installHeard(page))[7]).not.toContain('arrived with its region');
  });

  const FAILED_PANEL = 'Installation error An unexpected error occurred while installing Tuna. Installation failed';
  // Each outcome: how the test ends the run, what the dialog and the banner say of it, and the toast shown with it, if any.
  const OUTCOMES = [
    {
      outcome: 'completed',
      title: 'Installation completed',
      reply: makeInstallResponse({ message: 'Tuna 1.0.0 was installed.', installedPlugin: record }),
      event: { stage: 'completed', progress: 100, message: 'Installed Tuna', terminal: true },
      // Until its reply, the closing event is the last step's.
      lastStep: 'Installing, step 6 of 7',
      dialogSays: 'dialog polite: Installed successfully',
      bannerSays: 'banner polite: Tuna: Installed successfully',
      toast: 'Tuna 1.0.0 was installed.',
    },
    {
      outcome: 'canceled',
      title: 'Installation canceled',
      reply: makeInstallResponse({ success: false, code: 'CANCELED', message: 'The install was canceled.' }),
      event: { stage: 'canceled', progress: 100, message: 'Download canceled', detail: 'The install was canceled.', terminal: true },
      dialogSays: 'dialog polite: Installation canceled',
      bannerSays: 'banner polite: Tuna: Installation canceled',
    },
    {
      outcome: 'review',
      title: 'Review required',
      reply: makeInstallResponse({ success: false, code: 'REVIEW_REQUIRED', message: 'Tuna needs review.' }),
      event: { stage: 'review', progress: 100, message: 'Review required', detail: 'Tuna needs review.', terminal: true },
      dialogSays: 'dialog polite: Review required',
      bannerSays: 'banner polite: Tuna: Review required',
    },
    {
      outcome: 'failure',
      title: 'Installation failed',
      reply: makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'The download failed.' }),
      event: { stage: 'error', progress: 100, message: 'Installation failed', detail: 'The download failed.', terminal: true },
      dialogSays: `dialog assertive: ${FAILED_PANEL} The download failed.`,
      bannerSays: 'banner assertive: Tuna: Installation failed',
      toast: 'The download failed.',
    },
    {
      // Files in the way: the overwrite question is declined (the browser dismisses it), and the reply alone ends the run.
      outcome: 'conflict',
      title: 'Installation failed',
      reply: makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files already exist.', conflicts: ['obs-plugins/64bit/tuna.dll'] }),
      event: null,
      dialogSays: `dialog assertive: ${FAILED_PANEL} Files already exist.`,
      bannerSays: 'banner assertive: Tuna: Installation failed',
      toast: 'Files already exist.',
    },
  ];
  const CASES = OUTCOMES.flatMap((entry) => (['open', 'closed'] as const).map((dialog) => ({ ...entry, dialog })));

  it.each(CASES)('$outcome with the dialog $dialog: said once, alerts hold their message alone, one control to a name', async (run) => {
    const page = await startInstall({ ok: run.reply, held: true });
    // Closed at once, the dialog may not have said the first step yet: then the banner says it.
    const first = run.dialog === 'open' ? 'dialog polite: Preparing, step 1 of 7' : expect.stringMatching(/^(dialog polite: |banner polite: Tuna: )Preparing, step 1 of 7$/);
    if (run.dialog === 'open') {
      await expect.poll(() => installHeard(page)).toEqual([first]);
    } else {
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      await expect.poll(() => installHeard(page)).toEqual([first]);
      await afterAFrame(page);
    }
    await step(page, 'downloading', [20, 40]);
    if (run.event) await emit(page, run.event);
    await releaseReplies(page, 'install_plugin');
    const says = run.dialog === 'open' ? run.dialogSays : run.bannerSays;
    await expect.poll(() => installHeard(page)).toContain(says);

    const finished = page.getByRole('dialog', { name: run.title });
    if (run.dialog === 'open') {
      await finished.waitFor();
      expect(await sharedNames(finished)).toEqual([]);
      const alerts = finished.getByRole('alert');
      for (const alert of await alerts.all()) expect(await alert.getByRole('button').count()).toBe(0);
      expect(await alerts.count()).toBe(run.dialogSays.includes('assertive') ? 1 : 0);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    } else {
      // Opened again to look at it, the dialog does not say the outcome again, nor does the banner after it.
      await banner(page).getByRole('button').first().click();
      await finished.waitFor();
      await afterAFrame(page);
      expect(await sharedNames(finished)).toEqual([]);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
    }
    if (run.toast) await toasts(page).getByText(run.toast).waitFor();
    await afterAFrame(page);

    const steps = ['Downloading, step 2 of 7', ...(run.lastStep ? [run.lastStep] : [])];
    const where = run.dialog === 'open' ? 'dialog polite: ' : 'banner polite: Tuna: ';
    expect(await installHeard(page)).toEqual([first, ...steps.map((words) => where + words), says]);
  });
});
