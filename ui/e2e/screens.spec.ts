import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { contrastOf } from './support/contrast';
import { bridgeCalls, installFakeBridge, type FakeReplies } from './support/fakeBridge';
import { makeCatalogBootstrap, makeRelease } from '../tests/catalogFixture';
import { makeInstallResponse, makeSettings, makeSnapshot } from '../tests/fixtures';

const CARDS = '[data-testid^="plugin-card-"]';

const SIZES = [
  { width: 1180, height: 760 },
  { width: 1600, height: 1000 },
];

// The shell and the browsing screens against a scripted bridge with a 1,000-entry catalogue.
describe('shell, dashboard, catalogue and details with a scripted bridge', () => {
  const ctx = useBuiltPage();

  async function start(replies: FakeReplies = {}, theme = 'dark', hash = '') {
    ctx.browser = await openBrowser({ colorScheme: theme === 'light' ? 'light' : 'dark' });
    const { page } = ctx.browser;
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.setViewportSize(SIZES[0]);
    const bootstrap = makeCatalogBootstrap({ settings: makeSettings({ obsPath: 'C:\\Program Files\\obs-studio', setupCompleted: true, theme }) });
    await installFakeBridge(page, {
      bootstrap: { ok: bootstrap },
      check_app_update: { ok: makeSnapshot({ status: 'up-to-date', latestVersion: '1.1.5' }) },
      get_github_release_info: { ok: makeRelease() },
      open_external: { ok: null },
      ...replies,
    });
    await page.goto(`${ctx.server.url}${hash}`);
    await page.getByTestId('sidebar').waitFor();
    return { page, errors };
  }

  const path = (page: Page) => page.evaluate(() => window.location.hash);

  it('browses the catalogue: chips, search from the palette, list and grid; a card button does not open details', async () => {
    const { page, errors } = await start({ install_plugin: { ok: makeInstallResponse({ success: true }), delayMs: 100 } });
    await page.getByText('System Dashboard').waitFor();
    await page.keyboard.press('Alt+2');
    await page.getByText('Plugin Catalog').waitFor();
    expect(await path(page)).toBe('#/plugins');
    // Installs first, the update ready before the installed one.
    const firstCards = await page.getByTestId('catalog-results').locator(CARDS).evaluateAll((cards) => cards.slice(0, 2).map((card) => card.getAttribute('data-testid')));
    expect(firstCards).toEqual(['plugin-card-tuna', 'plugin-card-streamfx']);
    await page.getByText('1000 total').waitFor();

    // Search through the palette's catalogue action.
    await page.keyboard.press('/');
    await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
    await page.keyboard.type('  ScEnE sw');
    await page.getByText('Search catalog for “ScEnE sw”').waitFor();
    // The plugin results follow the typing after a short pause.
    await page.waitForFunction(() => document.querySelectorAll('[role="group"][aria-label="Results"] [role="option"]').length === 1);
    await page.getByRole('group', { name: 'Results' }).getByText('Advanced Scene Switcher').waitFor();
    // Arrow down to the search action (after the single plugin result), then Enter.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Command palette' }).waitFor({ state: 'detached' });
    expect(await path(page)).toBe('#/plugins');
    await page.getByRole('button', { name: 'All', exact: false }).first().click();
    await page.getByTestId('plugin-card-advanced-scene-switcher').waitFor();
    expect(await page.getByTestId('catalog-results').locator(CARDS).count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem('velkin.recent-searches'))).toBe('["ScEnE sw"]');
    expect(await page.getByTestId('palette-trigger').textContent()).toContain('ScEnE sw');

    // Words in the other order match nothing: the empty state clears the search.
    await page.evaluate(() => {
      window.location.hash = '#/';
    });
    await page.keyboard.press('Control+k');
    await page.keyboard.type('switcher scene');
    await page.getByText('No matching plugins found').waitFor();
    await page.keyboard.press('Enter');
    await page.getByText('No results found').waitFor();
    await page.getByRole('button', { name: 'Clear search' }).click();
    await page.getByTestId('catalog-results').waitFor();

    await page.getByRole('button', { name: 'Grid' }).click();
    expect(await page.evaluate(() => localStorage.getItem('velkin.catalog-view-mode'))).toBe('grid');
    await page.getByRole('button', { name: 'Compatible' }).click();
    await page.getByTestId('plugin-card-move-transition').waitFor({ state: 'detached' });

    // Only the cards within reach of the window are drawn; the last ones as the list scrolls to its end.
    const cards = page.getByTestId('catalog-results').locator(CARDS);
    expect(await cards.count()).toBeGreaterThan(0);
    expect(await cards.count()).toBeLessThan(40);
    expect(await page.getByTestId('catalog-results').getAttribute('data-total')).toBe('667');
    await page.getByTestId('content').evaluate((main) => main.scrollTo(0, main.scrollHeight));
    await page.locator('[data-card-index="666"]').waitFor();
    expect(await cards.count()).toBeLessThan(40);

    // The card's button installs without leaving the catalogue.
    await page.getByRole('button', { name: /^Scripts/ }).click();
    const installButton = page.getByRole('button', { name: 'Install Countdown Clock Script' });
    // The chip keeps the scroll where it was (the end of the longer list), so
    // where the shorter list lands depends on which lines were measured by then:
    // the walk down starts from the top once the list is the scripts one.
    await page.waitForFunction(() => document.querySelector('[data-testid="catalog-results"]')?.getAttribute('data-total') !== '667');
    await page.getByTestId('content').evaluate((main) => main.scrollTo(0, 0));
    // Scroll a window's height at a time until the card is drawn, each step once
    // the list has drawn the rows then in view.
    await page.waitForFunction(
      () => {
        if (document.querySelector('[data-testid="plugin-card-clock-script"]')) return true;
        const main = document.querySelector('[data-testid="content"]')!;
        const view = main.getBoundingClientRect();
        const drawn = [...document.querySelectorAll('[data-card-index]')].some((card) => {
          const box = card.getBoundingClientRect();
          return box.bottom > view.top && box.top < view.bottom;
        });
        if (drawn) main.scrollBy(0, main.clientHeight);
        return false;
      },
      undefined,
      { polling: 'raf' },
    );
    await installButton.click();
    // The install's result dialog closes with Escape.
    await page.locator('.backdrop-modal').waitFor();
    expect(await path(page)).toBe('#/plugins');
    const install = (await bridgeCalls(page)).find((call) => call.cmd === 'install_plugin');
    expect(install?.args).toEqual({ request: { pluginId: 'clock-script', overwrite: false, packageId: null } });
    await page.keyboard.press('Escape');
    await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
    // The card itself opens the details.
    await page.getByTestId('plugin-card-clock-script').locator('[data-card-open]').click();
    expect(await path(page)).toBe('#/plugin/clock-script');
    // A screen opens at its top, wherever the last one was scrolled to.
    await page.evaluate(() => { window.location.hash = '#/plugins'; });
    await page.getByTestId('catalog-results').waitFor();
    const content = page.getByTestId('content');
    await content.evaluate((main) => main.scrollTo(0, main.scrollHeight));
    expect(await content.evaluate((main) => main.scrollTop)).toBeGreaterThan(0);
    await page.evaluate(() => { window.location.hash = '#/installed'; });
    await page.waitForFunction(() => window.location.hash === '#/installed');
    await expect.poll(() => content.evaluate((main) => main.scrollTop)).toBe(0);
    expect(errors).toEqual([]);
  });

  it('Tab walks the cards past the drawn ones and back, in both forms; the focused card stays drawn while scrolled away', async () => {
    const { page } = await start({}, 'dark', '#/plugins');
    const focused = () => page.evaluate(() => document.activeElement?.closest('[data-card-index]')?.getAttribute('data-card-index') ?? null);
    for (const mode of ['List', 'Grid']) {
      await page.getByRole('button', { name: mode, exact: true }).click();
      await page.getByRole('button', { name: /^All/ }).click();
      const drawn = await page.getByTestId('catalog-results').locator(CARDS).count();
      await page.locator('[data-card-index="0"] [data-card-open]').focus();
      let index = 0;
      for (let presses = 0; presses < 200 && index < drawn + 4; presses += 1) {
        await page.keyboard.press('Tab');
        const now = Number(await focused());
        // Never leaves the list, never skips a card.
        expect(now === index || now === index + 1).toBe(true);
        index = now;
      }
      expect(index).toBe(drawn + 4);
      const card = await page.evaluate(() => document.activeElement?.closest('[data-card-index]')?.getAttribute('data-testid'));
      await page.getByTestId('content').evaluate((main) => main.scrollTo(0, main.scrollHeight));
      await page.locator('[data-card-index="999"]').waitFor();
      expect(await page.evaluate(() => document.activeElement?.closest('[data-card-index]')?.getAttribute('data-testid'))).toBe(card);
      await page.getByTestId('content').evaluate((main) => main.scrollTo(0, 0));
      const onCard = () => page.evaluate(() => document.activeElement?.hasAttribute('data-card-open') ?? false);
      for (let presses = 0; presses < 200 && (index > 0 || !(await onCard())); presses += 1) {
        await page.keyboard.press('Shift+Tab');
        const now = Number(await focused());
        expect(now === index || now === index - 1).toBe(true);
        index = now;
      }
      expect(index).toBe(0);
      // Enter on a card still opens its details.
      await page.keyboard.press('Enter');
      expect(await path(page)).toMatch(/^#\/plugin\//);
      await page.goBack();
      await page.getByTestId('catalog-results').waitFor();
    }
  });

  it('the palette works by keyboard alone and keeps recent searches', async () => {
    const { page } = await start();
    await page.keyboard.press('Control+k');
    const dialog = page.getByRole('dialog', { name: 'Command palette' });
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Search commands, plugins, and navigation');
    // Popular plugins: featured and verified first, then installed, then names Z to A.
    const popular = await dialog.getByRole('group', { name: 'Popular plugins' }).getByRole('option').allTextContents();
    expect(popular[0]).toContain('Tuna');
    expect(popular[1]).toContain('Move Transition');
    // Up from the first item wraps to the last command.
    await page.keyboard.press('ArrowUp');
    expect(await dialog.locator('[aria-selected="true"]').textContent()).toContain('Open installed plugins');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.keyboard.press('/');
    await page.keyboard.type('tuna');
    await dialog.getByRole('group', { name: 'Results' }).getByText('Tuna').waitFor();
    await keepScreenshot(page, 'screens', 'palette-results');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Tuna' }).waitFor();
    expect(await path(page)).toBe('#/plugin/tuna');
    expect(await page.evaluate(() => localStorage.getItem('velkin.recent-searches'))).toBe('["tuna"]');

    await page.keyboard.press('/');
    await dialog.getByRole('group', { name: 'Recent searches' }).getByText('tuna').waitFor();
    await page.keyboard.press('Escape');

    // Typing "/" in a field types it; Alt+digit still navigates.
    await page.keyboard.press('Alt+4');
    expect(await path(page)).toBe('#/updates');
    await page.keyboard.press('Control+,');
    expect(await path(page)).toBe('#/settings');
  });

  it('details show release assets, a manual choice installs that asset, and failures keep their texts', async () => {
    const { page } = await start({ install_plugin: { ok: makeInstallResponse() } }, 'dark', '#/plugin/move-transition');
    const assets = page.getByTestId('release-assets');
    await assets.getByText('Move Transition 3.1.2').waitFor();
    expect(await page.getByTestId('chosen-asset').textContent()).toContain('move-transition-3.1.2-windows-x64.zip');
    await page.getByRole('button', { name: 'Show all matched assets' }).click();
    await assets.getByRole('button', { name: /move-transition-3.1.2-source.zip/ }).click();
    await page.getByText('Manual override').waitFor();
    await assets.getByText('Using move-transition-3.1.2-source.zip').waitFor();
    await keepScreenshot(page, 'screens', 'details-manual-override');
    await page.getByTestId('main-action').getByRole('button', { name: 'Install' }).click();
    await expect.poll(async () => (await bridgeCalls(page)).find((call) => call.cmd === 'install_plugin')?.args).toEqual({
      request: {
        pluginId: 'move-transition',
        overwrite: false,
        githubAssetName: 'move-transition-3.1.2-source.zip',
        githubAssetUrl: 'https://github.com/exeldro/obs-move-transition/releases/download/3.1.2/move-transition-3.1.2-source.zip',
      },
    });
  });

  it('a failed release lookup shows its text and the disabled action; unknown ids and routes have their states', async () => {
    const { page } = await start(
      { get_github_release_info: { error: 'Network error: GitHub could not be reached' } },
      'dark',
      '#/plugin/move-transition',
    );
    await page.getByTestId('release-error').waitFor();
    expect(await page.getByTestId('release-error').textContent()).toBe('Network error: GitHub could not be reached');
    expect(await page.getByTestId('disabled-action').textContent()).toBe('Needs asset check');

    // Links from the catalogue open only through the safe opener.
    await page.getByRole('button', { name: 'View source page' }).click();
    await expect.poll(async () => (await bridgeCalls(page)).filter((call) => call.cmd === 'open_external').map((call) => call.args)).toEqual([
      { url: 'https://github.com/exeldro/obs-move-transition' },
    ]);

    await page.evaluate(() => {
      window.location.hash = '#/plugin/not-there';
    });
    await page.getByText('Plugin not found').waitFor();
    await page.evaluate(() => {
      window.location.hash = '#/no/such/page';
    });
    await page.getByText('Page not found').waitFor();
    await page.getByRole('link', { name: 'Go to Dashboard' }).click();
    await page.getByText('System Dashboard').waitFor();
    expect(await page.getByRole('button', { name: 'Back' }).count()).toBe(0);
  });

  it.each(['dark', 'light'])('keyboard focus is visible on every control it reaches (%s theme)', async (theme) => {
    for (const hash of ['#/plugins', '#/plugin/move-transition', '#/installed']) {
      const { page } = await start({}, theme, hash);
      await page.getByTestId('content').waitFor();
      const unseen: string[] = [];
      for (let step = 0; step < 45; step += 1) {
        await page.keyboard.press('Tab');
        const missing = await page.evaluate(() => {
          const element = document.activeElement as HTMLElement | null;
          if (!element || element === document.body) return null;
          const style = getComputedStyle(element);
          const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
          const ring = style.boxShadow !== 'none' && style.boxShadow !== '';
          if (outline || ring) return null;
          return `${element.tagName.toLowerCase()} "${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 40)}"`;
        });
        if (missing && !unseen.includes(missing)) unseen.push(missing);
      }
      expect(unseen, `${hash} in the ${theme} theme`).toEqual([]);
      await ctx.browser?.close();
      ctx.browser = undefined;
    }
  });

  const states: Array<{ name: string; hash: string; prepare?: (page: Page) => Promise<void> }> = [
      { name: 'dashboard', hash: '#/' },
      { name: 'catalogue-list', hash: '#/plugins' },
      {
        name: 'catalogue-grid',
        hash: '#/plugins',
        prepare: async (page) => {
          await page.getByRole('button', { name: 'Grid', exact: true }).click();
        },
      },
      {
        name: 'catalogue-empty',
        hash: '#/plugins',
        prepare: async (page) => {
          await page.keyboard.press('/');
          await page.keyboard.type('zzz no such thing');
          await page.getByText('Search catalog for “zzz no such thing”').click();
          await page.getByText('No results found').waitFor();
        },
      },
      { name: 'details', hash: '#/plugin/move-transition' },
      { name: 'details-long', hash: '#/plugin/very-long-name' },
      { name: 'details-package', hash: '#/plugin/tuna' },
      {
        name: 'palette',
        hash: '#/',
        prepare: async (page) => {
          await page.keyboard.press('Control+k');
          await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
        },
      },
      { name: 'installed', hash: '#/installed' },
      { name: 'updates', hash: '#/updates' },
      { name: 'plugin-not-found', hash: '#/plugin/not-there' },
      { name: 'page-not-found', hash: '#/nowhere' },
    ];
  it.each(['dark', 'light'])('keeps a screenshot of every state in the %s theme at both window sizes', async (theme) => {
      const { page, errors } = await start({}, theme);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        for (const state of states) {
          await page.evaluate(() => localStorage.setItem('velkin.catalog-view-mode', 'list'));
          await page.evaluate((hash) => {
            window.location.hash = hash;
          }, state.hash);
          await page.getByTestId('content').waitFor();
          if (state.prepare) await state.prepare(page);
          await keepScreenshot(page, 'screens', `${state.name}-${theme}-${size.width}x${size.height}`);
          await page.keyboard.press('Escape');
          await page.evaluate(() => {
            window.location.hash = '#/plugins';
          });
          await page.getByText('Plugin Catalog').waitFor();
          const clear = page.getByRole('button', { name: 'Clear search' });
          if (await clear.count()) await clear.click();
          await page.getByRole('button', { name: 'List', exact: true }).click();
        }
      }
      // The active navigation row's shortcut is as readable on the accent as the row's label.
      const active = 'nav[aria-label="Main"] a[aria-current="page"]';
      expect(await contrastOf(page, `${active} kbd`)).toBeGreaterThanOrEqual(Math.min(3, await contrastOf(page, `${active} span`)));
      expect(errors).toEqual([]);
  }, 300_000);
});
