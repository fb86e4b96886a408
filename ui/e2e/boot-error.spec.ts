import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DIST_DIR, keepScreenshot, openBrowser, type BrowserSession } from './support/browser';
import { requireBuiltPage } from './support/build';
import { contrastOf } from './support/contrast';
import { serveStatic, type StaticServer } from './support/staticServer';

describe('page without the desktop bridge', () => {
  let server: StaticServer;
  let browser: BrowserSession;

  beforeAll(async () => {
    requireBuiltPage();
    server = await serveStatic(DIST_DIR);
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it('ends on the boot-error screen with the bridge failure and an error toast', async () => {
    const { page } = browser;
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(server.url);
    await page.getByText('Velkin could not finish loading').waitFor();
    expect(await page.title()).toBe('Velkin');
    expect(await page.getByTestId('error-details').textContent()).toContain('desktop bridge is not available');
    const toast = page.locator('[data-sonner-toast][data-type="error"]').first();
    await toast.waitFor();
    expect(await contrastOf(page, '[data-sonner-toast][data-type="error"] [data-title]')).toBeGreaterThanOrEqual(4.5);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await page.locator('[data-sonner-toast][data-mounted="true"]').first().waitFor();
    await keepScreenshot(page, 'boot-error', 'no-bridge');

    await page.getByRole('button', { name: 'Retry startup' }).click();
    await page.getByText('Velkin could not finish loading').waitFor();
    expect(errors).toEqual([]);
  });

  it('loads only the built script, stylesheet and icon', async () => {
    const fresh = await openBrowser();
    try {
      server.requests.length = 0;
      await fresh.page.goto(`${server.url}#/anything`);
      await fresh.page.getByText('Velkin could not finish loading').waitFor();
    } finally {
      await fresh.close();
    }
    const paths = server.requests.filter((path) => path !== '/');
    expect(paths.some((path) => /^\/assets\/index-[\w-]+\.js$/.test(path))).toBe(true);
    expect(paths.some((path) => /^\/assets\/index-[\w-]+\.css$/.test(path))).toBe(true);
    expect(paths.every((path) => /^\/(assets\/index-[\w-]+\.(js|css)|favicon\.svg)$/.test(path)), paths.join(', ')).toBe(true);
  });
});
