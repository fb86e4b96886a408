import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { bridgeCalls, installFakeBridge, releaseReplies } from './support/fakeBridge';
import { makeBootstrap, makeDetection, makeEntry, makeRecord, makeSettings, makeSnapshot } from '../tests/fixtures';

// The update dialog over the setup screen, driven from the keyboard, at the
// window's minimum size.
describe('update dialog over the setup screen', () => {
  const ctx = useBuiltPage();

  const setupWithPath = makeBootstrap({
    obsDetection: makeDetection({ detectedPath: '/opt/obs-studio', isValid: true }),
  });

  async function open(replies: Parameters<typeof installFakeBridge>[1]): Promise<Page> {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await page.setViewportSize({ width: 1180, height: 760 });
    await installFakeBridge(page, { bootstrap: { ok: setupWithPath }, ...replies });
    await page.goto(ctx.server.url);
    await page.getByText('OBS detected at').waitFor();
    await page.getByTestId('app-update-layer').waitFor();
    return page;
  }

  const focusInDialog = (page: Page) =>
    page.evaluate(() => {
      const active = document.activeElement;
      return Boolean(active && active.closest('[role="dialog"]'));
    });

  it('Tab and Shift+Tab never leave the dialog, and Enter never reaches "Continue" underneath', async () => {
    const page = await open({
      check_app_update: { ok: makeSnapshot({ latestVersion: '1.2.0', minimumSupportedVersion: '1.0.0' }) },
      download_app_update: { pending: true },
      save_obs_path: { ok: setupWithPath.obsDetection },
    });
    expect(await focusInDialog(page)).toBe(true);
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Tab']) {
      await page.keyboard.press(key);
      expect(await focusInDialog(page), `focus after ${key}`).toBe(true);
    }
    // Enter works the dialog's own focused button; the download then never ends.
    await page.getByRole('button', { name: 'Update' }).focus();
    await page.keyboard.press('Enter');
    await page.getByText('Downloading update...').waitFor();
    for (const key of ['Tab', 'Enter', 'Shift+Tab', 'Enter', ' ']) {
      await page.keyboard.press(key);
      expect(
        await page.evaluate(() => document.activeElement?.textContent?.includes('Continue') ?? false),
        `focus after ${key}`,
      ).toBe(false);
    }
    await keepScreenshot(page, 'modal-focus', 'downloading-over-setup');
    const calls = await bridgeCalls(page);
    expect(calls.filter((call) => call.cmd === 'download_app_update')).toHaveLength(1);
    expect(calls.some((call) => call.cmd === 'save_obs_path')).toBe(false);
  });

  it('no toast ever covers the Retry button', async () => {
    const page = await open({
      check_app_update: [
        { ok: makeSnapshot({ latestVersion: '1.2.0', minimumSupportedVersion: '1.0.0' }) },
        { error: 'Network error: connection refused', delayMs: 200 },
      ],
      download_app_update: { error: 'Signature verification failed', delayMs: 200 },
    });
    await page.getByRole('button', { name: 'Update' }).click();
    const retry = page.getByRole('button', { name: 'Retry' });
    await retry.waitFor();
    await retry.click();
    await page.getByText('Network error: connection refused').first().waitFor();
    await retry.waitFor();

    let toastsSeen = 0;
    for (let sample = 0; sample < 20; sample += 1) {
      const overlap = await page.evaluate(() => {
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Retry');
        if (!button) return { toasts: 0, covered: false };
        const r = button.getBoundingClientRect();
        const toasts = [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.getBoundingClientRect());
        const covered = toasts.some((t) => t.left < r.right && t.right > r.left && t.top < r.bottom && t.bottom > r.top);
        return { toasts: toasts.length, covered };
      });
      toastsSeen = Math.max(toastsSeen, overlap.toasts);
      expect(overlap.covered, `sample ${sample}`).toBe(false);
      await page.waitForTimeout(150);
    }
    // Both failures were told, and the toasts went on showing.
    expect(toastsSeen).toBeGreaterThanOrEqual(2);
    await keepScreenshot(page, 'modal-focus', 'retry-with-toasts');
  });
});

// A confirmation whose work takes a while, and fails.
describe('a working confirmation', () => {
  const ctx = useBuiltPage();

  it('keeps focus on itself while it works, never on the page body, and gives it back to its action when it fails', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await page.setViewportSize({ width: 1180, height: 760 });
    await installFakeBridge(page, {
      bootstrap: {
        ok: makeBootstrap({
          settings: makeSettings({ obsPath: '/home/me/obs-studio', setupCompleted: true }),
          obsDetection: makeDetection({ storedPath: '/home/me/obs-studio', isValid: true }),
          plugins: [makeEntry({ id: 'tuna', name: 'Tuna' })],
          installedPlugins: [makeRecord({ pluginId: 'tuna', installedVersion: '1.0.0' })],
        }),
      },
      check_app_update: { error: 'offline' },
      uninstall_plugin: { error: 'Access to the plugin folder was denied.', held: true },
    });
    await page.goto(`${ctx.server.url}#/installed`);
    await page.getByRole('button', { name: 'Remove' }).focus();
    await page.keyboard.press('Enter');
    const confirm = page.getByRole('alertdialog', { name: 'Remove Tuna?' });
    await confirm.getByRole('button', { name: 'Remove plugin' }).focus();
    await page.keyboard.press('Enter');
    await confirm.getByRole('button', { name: 'Working…' }).waitFor();

    const focused = () =>
      page.evaluate(() => {
        const active = document.activeElement;
        if (!active || active === document.body) return 'body';
        return `${active.getAttribute('role') ?? active.tagName.toLowerCase()} ${active.getAttribute('aria-label') ?? active.textContent?.trim()}`;
      });
    expect(await focused()).toBe('alertdialog Remove Tuna?');
    // Tab has nowhere to go while every button waits, and stays on the dialog.
    for (const key of ['Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await focused(), key).toBe('alertdialog Remove Tuna?');
    }
    await keepScreenshot(page, 'modal-focus', 'confirmation-working');

    await releaseReplies(page, 'uninstall_plugin');
    await page.getByText('Access to the plugin folder was denied.').first().waitFor();
    await confirm.getByRole('button', { name: 'Remove plugin' }).waitFor();
    await expect.poll(focused).toBe('button Remove plugin');
    expect(await confirm.getAttribute('aria-busy')).toBeNull();
  });
});
