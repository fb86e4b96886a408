import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DIST_DIR, UI_ROOT, keepScreenshot, openBrowser } from './support/browser';
import { requireBuiltPage } from './support/build';
import { contrastOf } from './support/contrast';
import { installFakeBridge } from './support/fakeBridge';
import { serveStatic, type StaticServer } from './support/staticServer';
import { makeBootstrap, makeDetection, makeSettings, makeSnapshot } from '../tests/fixtures';

// The script the desktop window injects to paint the stored theme.
const STORED_THEME_SCRIPT = join(UI_ROOT, 'injected', 'storedTheme.js');

const TONES = ['neutral', 'primary', 'success', 'script', 'verified', 'warning', 'danger'];

async function openThemed(server: StaticServer, theme: string, colorScheme: 'light' | 'dark') {
  const browser = await openBrowser({ colorScheme });
  await installFakeBridge(browser.page, {
    bootstrap: { ok: makeBootstrap({ settings: makeSettings({ theme, language: 'Deutsch' }), obsDetection: makeDetection({ detectedPath: 'C:\\Program Files\\obs-studio' }) }) },
    check_app_update: { ok: makeSnapshot({ latestVersion: '1.1.5' }) },
    detect_obs: { error: 'I/O error: permission denied' },
    capture_analytics_event: { ok: null },
  });
  await browser.page.goto(server.url);
  await browser.page.getByText('Find your OBS Studio install').waitFor();
  return browser;
}

async function badgeContrasts(page: Page, surface: string): Promise<Record<string, number>> {
  await page.evaluate(
    ({ tones, surface }) => {
      document.getElementById('badge-probe')?.remove();
      const probe = document.createElement('div');
      probe.id = 'badge-probe';
      probe.style.cssText = `position:fixed;left:0;top:0;padding:8px;background:var(${surface})`;
      for (const tone of tones) {
        const badge = document.createElement('span');
        badge.className = `badge-tone-${tone}`;
        badge.dataset.tone = tone;
        badge.textContent = tone;
        probe.append(badge);
      }
      document.body.append(probe);
    },
    { tones: TONES, surface },
  );
  const result: Record<string, number> = {};
  for (const tone of TONES) result[tone] = await contrastOf(page, `#badge-probe [data-tone="${tone}"]`);
  return result;
}

async function toastContrasts(page: Page, theme: string): Promise<Record<string, number>> {
  // Toast markup as the toast library renders it, styled by its own and our rules.
  await page.evaluate((theme) => {
    document.getElementById('toast-probe')?.remove();
    const toaster = document.createElement('ol');
    toaster.id = 'toast-probe';
    toaster.dataset.sonnerToaster = '';
    toaster.dataset.sonnerTheme = theme;
    for (const type of ['success', 'error', 'normal']) {
      const toast = document.createElement('li');
      toast.dataset.sonnerToast = '';
      toast.dataset.styled = 'true';
      toast.dataset.richColors = 'true';
      toast.dataset.type = type;
      toast.dataset.mounted = 'true';
      const title = document.createElement('div');
      title.dataset.title = '';
      title.textContent = `${type} toast`;
      toast.append(title);
      toaster.append(toast);
    }
    document.body.append(toaster);
  }, theme);
  const result: Record<string, number> = {};
  for (const type of ['success', 'error', 'normal']) {
    result[type] = await contrastOf(page, `#toast-probe [data-type="${type}"] [data-title]`);
  }
  return result;
}

describe('themes', () => {
  let server: StaticServer;

  beforeAll(async () => {
    requireBuiltPage();
    server = await serveStatic(DIST_DIR);
  });

  afterAll(async () => {
    await server?.close();
  });

  it.each([
    ['dark', 'dark', 'dark', 'rgb(15, 17, 21)'],
    ['light', 'dark', 'light', 'rgb(243, 244, 246)'],
    ['system', 'light', 'light', 'rgb(243, 244, 246)'],
    ['system', 'dark', 'dark', 'rgb(15, 17, 21)'],
  ] as const)('theme %s with a %s system preference renders %s', async (theme, scheme, resolved, background) => {
    const browser = await openThemed(server, theme, scheme);
    try {
      const { page } = browser;
      const root = await page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        accent: document.documentElement.dataset.accent,
        lang: document.documentElement.lang,
        dark: document.documentElement.classList.contains('dark'),
        accentRgb: document.documentElement.style.getPropertyValue('--accent-rgb'),
        background: getComputedStyle(document.body).backgroundColor,
      }));
      expect(root).toEqual({ theme: resolved, accent: 'purple', lang: 'de', dark: resolved !== 'light', accentRgb: '78 121 255', background });

      await page.getByRole('button', { name: 'Detect again' }).click();
      await page.locator('[data-sonner-toast][data-type="error"]').first().waitFor();
      expect(await page.locator('[data-sonner-toaster]').getAttribute('data-sonner-theme')).toBe(resolved);
      expect(await contrastOf(page, '[data-sonner-toast][data-type="error"] [data-title]')).toBeGreaterThanOrEqual(4.5);
      await page.locator('[data-sonner-toast][data-mounted="true"]').first().waitFor();
      await keepScreenshot(page, 'theme', `setup-${theme}-${scheme}`);

      for (const [type, ratio] of Object.entries(await toastContrasts(page, resolved))) {
        expect(ratio, `${type} toast in ${resolved}`).toBeGreaterThanOrEqual(4.5);
      }

      for (const surface of ['--app-bg', '--app-bg-strong']) {
        const contrasts = await badgeContrasts(page, surface);
        for (const [tone, ratio] of Object.entries(contrasts)) {
          expect(ratio, `${tone} badge on ${surface} in ${resolved}`).toBeGreaterThanOrEqual(4.5);
        }
      }
    } finally {
      await browser.close();
    }
  });

  // The desktop window hands over the stored theme before the page loads;
  // the start-up snapshot never arrives here, so every frame until the
  // loading screen shows is painted from that alone.
  it.each([
    ['light', 'dark', 'light', 'rgb(243, 244, 246)'],
    ['system', 'light', 'light', 'rgb(243, 244, 246)'],
    ['system', 'dark', 'dark', 'rgb(15, 17, 21)'],
    ['dark', 'light', 'dark', 'rgb(15, 17, 21)'],
    [undefined, 'light', 'dark', 'rgb(15, 17, 21)'],
  ] as const)('stored theme %s with a %s system preference paints the loading screen %s from the first frame', async (stored, scheme, resolved, background) => {
    const browser = await openBrowser({ colorScheme: scheme });
    try {
      const { page } = browser;
      await installFakeBridge(page, { bootstrap: { pending: true }, capture_analytics_event: { ok: null } });
      // As the window does: the stored theme, then the script that paints it.
      await page.addInitScript((theme: string | undefined) => {
        if (theme !== undefined) Object.defineProperty(window, '__VELKIN_STORED_THEME__', { value: theme });
      }, stored);
      await page.addInitScript({ path: STORED_THEME_SCRIPT });
      await page.addInitScript(() => {
        // The page background of every frame, sampled just before it is painted.
        const seen: string[] = [];
        (window as unknown as { __framesSeen: string[] }).__framesSeen = seen;
        const sample = () => {
          const colour = document.body ? getComputedStyle(document.body).backgroundColor : '';
          if (colour && colour !== 'rgba(0, 0, 0, 0)' && seen[seen.length - 1] !== colour) seen.push(colour);
          requestAnimationFrame(sample);
        };
        requestAnimationFrame(sample);
      });
      await page.goto(server.url);
      await page.getByText('Loading Velkin…').waitFor();
      // Until the first frame has been sampled.
      await page.waitForFunction(() => (window as unknown as { __framesSeen: string[] }).__framesSeen.length > 0);
      const root = await page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        dark: document.documentElement.classList.contains('dark'),
        frames: (window as unknown as { __framesSeen: string[] }).__framesSeen,
      }));
      expect(root).toEqual({ theme: resolved, dark: resolved !== 'light', frames: [background] });
      await keepScreenshot(page, 'theme', `loading-${stored ?? 'none'}-${scheme}`);
    } finally {
      await browser.close();
    }
  });

  it('follows a change of the system preference while the page runs', async () => {
    const browser = await openThemed(server, 'system', 'dark');
    try {
      const { page } = browser;
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
      await page.emulateMedia({ colorScheme: 'light' });
      await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
      expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(false);
    } finally {
      await browser.close();
    }
  });
});
