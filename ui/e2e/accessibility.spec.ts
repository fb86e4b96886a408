import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DEVSERVER } from './support/devserver';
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
