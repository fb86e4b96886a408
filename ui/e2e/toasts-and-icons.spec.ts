import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { installFakeBridge, type FakeReplies } from './support/fakeBridge';
import { makeBootstrap, makeDetection, makeEntry, makeInstallResponse, makeSettings, windowsZipPackage } from '../tests/fixtures';

// Remote icons that cannot load, toasts and the keyboard, toasts and the
// install dialog, against a scripted bridge.

const pkg = windowsZipPackage;
// Nothing listens on the discard port: the image fails at once, as offline.
const unreachable = makeEntry({ id: 'far-icon', name: 'Far Icon', description: 'Same text.', iconUrl: 'http://127.0.0.1:9/icon.png', iconKey: 'motion', packages: [pkg] });
const local = makeEntry({ id: 'near-icon', name: 'Near Icon', description: 'Same text.', iconKey: 'motion', packages: [pkg] });
const tuna = makeEntry({ id: 'tuna', name: 'Tuna', packages: [pkg] });

const settled = makeBootstrap({
  settings: makeSettings({ obsPath: 'C:\\Program Files\\obs-studio', setupCompleted: true }),
  obsDetection: makeDetection({ storedPath: 'C:\\Program Files\\obs-studio', isValid: true }),
  plugins: [unreachable, local, tuna],
});

describe('toasts and icons', () => {
  const ctx = useBuiltPage();

  async function open(route: string, replies: FakeReplies = {}, size = { width: 1180, height: 760 }): Promise<Page> {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await page.setViewportSize(size);
    await installFakeBridge(page, { bootstrap: { ok: settled }, check_app_update: { error: 'offline' }, ...replies });
    await page.goto(`${ctx.server.url}#/${route}`);
    return page;
  }

  // Icons that failed to load and are still in the page.
  const failedImages = (page: Page) =>
    page.evaluate(() => [...document.images].filter((img) => img.complete && img.naturalWidth === 0).map((img) => img.alt));

  it('an icon that cannot load is replaced by the category icon in cards, the details header and the palette', async () => {
    const page = await open('plugins');
    const far = page.getByTestId('plugin-card-far-icon');
    const near = page.getByTestId('plugin-card-near-icon');
    for (const mode of ['List', 'Grid']) {
      await page.getByRole('button', { name: mode, exact: true }).click();
      await far.locator('.catalog-card-icon svg').waitFor();
      expect(await far.locator('img').count(), mode).toBe(0);
      expect(await failedImages(page), mode).toEqual([]);
      // Same frame as a card drawn with the category icon from the start.
      const box = async (card: typeof far) => (await card.boundingBox())!;
      expect((await box(far)).height, mode).toBe((await box(near)).height);
      expect(await far.locator('.catalog-card-icon').boundingBox(), mode).toMatchObject({
        width: (await near.locator('.catalog-card-icon').boundingBox())!.width,
      });
    }

    await page.goto(`${ctx.server.url}#/plugin/far-icon`);
    await page.getByRole('heading', { name: 'Far Icon' }).waitFor();
    const header = page.locator('.catalog-card-icon').first();
    await header.locator('svg').waitFor();
    expect(await header.boundingBox()).toMatchObject({ width: 56, height: 56 });
    expect(await failedImages(page)).toEqual([]);

    await page.keyboard.press('/');
    await page.keyboard.type('Far Icon');
    const row = page.getByRole('option', { name: /Far Icon/ }).first();
    await row.locator('svg').first().waitFor();
    expect(await row.locator('img').count()).toBe(0);
    expect(await failedImages(page)).toEqual([]);
    await keepScreenshot(page, 'toasts-and-icons', 'palette-offline-icon');
  });

  it('Tab from the last control passes each toast once, then reaches the sidebar, always with a visible mark', async () => {
    const page = await open('');
    await page.getByText('System Dashboard').waitFor();
    for (let i = 0; i < 2; i += 1) await page.getByRole('button', { name: 'Check updates' }).click();
    await page.locator('[data-sonner-toast]').nth(1).waitFor();
    // The page's last control, in document order.
    await page.evaluate(() => {
      const stops = [...document.querySelectorAll<HTMLElement>('a[href],button:not([disabled]),[tabindex]:not([tabindex="-1"])')].filter(
        (element) => !element.closest('[data-sonner-toaster]') && element.getClientRects().length > 0,
      );
      stops[stops.length - 1].focus();
    });
    const steps: Array<{ where: string; visible: boolean }> = [];
    for (let press = 0; press < 4; press += 1) {
      await page.keyboard.press('Tab');
      steps.push(
        await page.evaluate(() => {
          const active = document.activeElement as HTMLElement;
          const toast = active.closest('[data-sonner-toast]');
          const where = toast
            ? `toast ${toast.getAttribute('data-index')}`
            : active.closest('[data-testid="sidebar"]')
              ? `sidebar ${active.getAttribute('href')}`
              : `page ${active.textContent?.trim()}`;
          return { where, visible: active.matches(':focus-visible') };
        }),
      );
    }
    expect(steps.map((step) => step.where), JSON.stringify(steps)).toEqual(['toast 0', 'toast 1', 'sidebar #/', 'sidebar #/plugins']);
    expect(steps.every((step) => step.visible)).toBe(true);
    await keepScreenshot(page, 'toasts-and-icons', 'tab-past-toasts');
  });

  it('a toast holding focus or the pointer does not run out; taken away, it gives focus back to where it came from', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    // The page's clock runs on, and is moved on by the test past a toast's time.
    await page.clock.install();
    await page.setViewportSize({ width: 1180, height: 760 });
    await installFakeBridge(page, {
      bootstrap: { ok: settled },
      check_app_update: { error: 'offline' },
      export_logs: { ok: { message: 'Diagnostics were exported successfully.', path: '/home/me/Downloads/velkin-diagnostics.json', count: 0 } },
      reveal_path: { ok: null },
    });
    await page.goto(`${ctx.server.url}#/settings`);
    const exportLogs = page.getByRole('button', { name: 'Export Logs' });
    const toast = page.locator('[data-sonner-toast]', { hasText: 'Diagnostics were exported successfully.' });
    const scrolled = () => page.getByTestId('content').evaluate((element) => element.scrollTop);
    const focus = () =>
      page.evaluate(() => {
        const active = document.activeElement as HTMLElement;
        const box = active.getBoundingClientRect();
        const inView = box.top >= 0 && box.bottom <= window.innerHeight;
        return active.closest('[data-sonner-toast]') ? 'toast' : `${active.textContent?.trim()}${inView ? '' : ' (out of view)'}`;
      });

    // Settings, Export Logs, then Tab on into the toast, as a keyboard user does.
    await exportLogs.focus();
    await page.keyboard.press('Enter');
    await toast.waitFor();
    let cameFrom = 'Export Logs';
    while ((await focus()) !== 'toast') {
      cameFrom = await focus();
      await page.keyboard.press('Tab');
    }
    const top = await scrolled();
    await page.clock.runFor(60_000);
    expect(await toast.count()).toBe(1);
    expect(await focus()).toBe('toast');

    // Under the pointer it stays too, while focus is back on the page.
    await page.keyboard.press('Shift+Tab');
    expect(await focus()).toBe(cameFrom);
    await toast.hover();
    await page.clock.runFor(60_000);
    expect(await toast.count()).toBe(1);

    // Swiped away while it holds focus: focus goes back where it came from, with the view where it was.
    await page.keyboard.press('Tab');
    expect(await focus()).toBe('toast');
    const box = (await toast.boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 80, box.y + box.height / 2, { steps: 6 });
    await page.mouse.move(box.x + 160, box.y + box.height / 2, { steps: 6 });
    await page.mouse.up();
    await page.clock.runFor(1_000);
    await toast.waitFor({ state: 'detached' });
    await expect.poll(focus).toBe(cameFrom);
    expect(await scrolled()).toBe(top);

    // Left alone, a toast runs out.
    await page.mouse.move(5, 5);
    await exportLogs.click();
    await toast.waitFor();
    await page.clock.runFor(10_000);
    await toast.waitFor({ state: 'detached' });
  });

  it.each([
    { width: 1180, height: 760 },
    { width: 1600, height: 1000 },
  ])('no toast covers the install dialog at %o; they show once it closes', async (size) => {
    const page = await open('plugins', { install_plugin: { ok: makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'The download failed.' }), delayMs: 300 } }, size);
    await page.getByTestId('plugin-card-tuna').waitFor();
    // A toast already on screen when the dialog opens, and one raised while it shows.
    await page.keyboard.press('Control+k');
    await page.getByRole('option', { name: /Check for updates/ }).click();
    await page.locator('[data-sonner-toast]').first().waitFor();
    await page.getByRole('button', { name: 'Install Tuna' }).click();
    const dialog = page.getByRole('dialog', { name: 'Installation failed' });
    await dialog.waitFor();
    const covered = await page.evaluate(() => {
      const box = document.querySelector('[role="dialog"]')!.getBoundingClientRect();
      return [...document.querySelectorAll<HTMLElement>('[data-sonner-toast]')]
        .filter((toast) => toast.checkVisibility())
        .map((toast) => toast.getBoundingClientRect())
        .filter((t) => t.left < box.right && t.right > box.left && t.top < box.bottom && t.bottom > box.top).length;
    });
    expect(covered).toBe(0);
    expect(await page.locator('[data-sonner-toast]').filter({ visible: true }).count()).toBe(0);
    await keepScreenshot(page, 'toasts-and-icons', `install-dialog-${size.width}`);
    await page.keyboard.press('Escape');
    await page.getByText('The download failed.').first().waitFor();
  });
});
