import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { installFakeBridge } from './support/fakeBridge';
import { makeBootstrap, makeDetection, makeSnapshot } from '../tests/fixtures';

// The setup screen at the window's minimum size (1180x760).
describe('setup screen at the minimum window size', () => {
  const ctx = useBuiltPage();

  // The fullest detection the screen shows: a path, a message and an install target.
  const detection = makeDetection({
    detectedPath: '/home/someone/.var/app/com.obsproject.Studio/data/obs-studio-portable-build',
    isValid: true,
    message: 'OBS Studio 31.0.2 was found in a portable layout; plugins go to the user plugin folder.',
    installTargetPath: '/home/someone/.config/obs-studio/plugins',
    installTargetLabel: 'OBS user plugin folder',
  });
  const names = ['Continue', 'Locate OBS manually', 'Detect again'];

  async function open(replies: Parameters<typeof installFakeBridge>[1]): Promise<Page> {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await page.setViewportSize({ width: 1180, height: 760 });
    await installFakeBridge(page, {
      bootstrap: { ok: makeBootstrap({ obsDetection: detection }) },
      check_app_update: { ok: makeSnapshot({ latestVersion: '1.1.5' }) },
      ...replies,
    });
    await page.goto(ctx.server.url);
    await page.getByText('OBS detected at').waitFor();
    return page;
  }

  const boxes = (page: Page) =>
    Promise.all(names.map(async (name) => page.getByRole('button', { name, exact: true }).boundingBox()));

  const focusedText = (page: Page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');

  it('fits without scrolling', async () => {
    const page = await open({});
    const size = await page.evaluate(() => ({
      scrollHeight: document.documentElement.scrollHeight,
      scrollWidth: document.documentElement.scrollWidth,
      cards: [...document.querySelectorAll('section')].map((s) => s.getBoundingClientRect().bottom),
    }));
    await keepScreenshot(page, 'setup-layout', 'minimum-size');
    expect(size.scrollHeight).toBeLessThanOrEqual(760);
    expect(size.scrollWidth).toBeLessThanOrEqual(1180);
    for (const bottom of size.cards) expect(bottom).toBeLessThanOrEqual(760);
  });

  it.each([
    ['Detect again', { detect_obs: { ok: detection, delayMs: 700 } }],
    ['Continue', { save_obs_path: { error: 'The selected folder does not contain OBS Studio.', delayMs: 700 } }],
  ])('buttons keep their boxes while "%s" runs, and focus returns to it', async (pressed, replies) => {
    const page = await open(replies);
    const before = await boxes(page);
    await page.getByRole('button', { name: pressed, exact: true }).click();
    await page.locator('.animate-spin').first().waitFor();
    expect(await page.getByRole('button', { name: 'Locate OBS manually' }).isDisabled()).toBe(true);
    await keepScreenshot(page, 'setup-layout', `busy-${pressed.toLowerCase().replace(/ /g, '-')}`);
    expect(await boxes(page)).toEqual(before);
    await page.locator('.animate-spin').first().waitFor({ state: 'detached' });
    expect(await boxes(page)).toEqual(before);
    await page.waitForFunction((name) => document.activeElement?.textContent?.trim() === name, pressed);
    expect(await focusedText(page)).toBe(pressed);
  });
});
