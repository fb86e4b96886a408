import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { openBrowser, type BrowserSession } from './browser';
import { startDevserver, type Devserver } from './devserver';
import { startUpdateService, type FakeUpdateService } from './updateService';

export const WINDOW_SIZES = [
  { width: 1180, height: 760 },
  { width: 1600, height: 1000 },
] as const;

/** An OBS install in the Windows layout: obs-studio/bin/64bit/obs64.exe beside obs-plugins. */
export function fakeWindowsObs(parent: string): string {
  const root = join(parent, 'obs-studio');
  mkdirSync(join(root, 'bin', '64bit'), { recursive: true });
  mkdirSync(join(root, 'obs-plugins'), { recursive: true });
  writeFileSync(join(root, 'bin', '64bit', 'obs64.exe'), '');
  return root;
}

export interface NativeApp {
  page: Page;
  server: Devserver;
  browser: BrowserSession;
  /** Uncaught page errors seen so far. */
  errors: string[];
  close(): Promise<void>;
}

/**
 * The real native side behind the test bridge, with a home of its own, the
 * update service answered on loopback, and setup completed through the
 * folder picker as a user would, so the page shows the shell.
 */
export async function startNativeApp(options: { obsRoot: string; env?: Record<string, string> }): Promise<NativeApp> {
  let updates: FakeUpdateService | undefined;
  let server: Devserver | undefined;
  let browser: BrowserSession | undefined;
  const close = async () => {
    await browser?.close();
    await server?.stop();
    await updates?.close();
  };
  try {
    updates = await startUpdateService({ status: 503, body: 'down' });
    server = await startDevserver({
      TAURI_UPDATE_BASE_URL: updates.url,
      SUPPORT_API_BASE_URL: updates.url,
      VELKIN_PICK_FOLDER: join(options.obsRoot, 'bin', '64bit'),
      ...options.env,
    });
    browser = await openBrowser();
    const page = browser.page;
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.setViewportSize(WINDOW_SIZES[0]);
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Locate OBS manually' }).click();
    await page.getByText('System Dashboard').waitFor({ timeout: 30_000 });
    return { page, server, browser, errors, close };
  } catch (error) {
    await close();
    throw error;
  }
}

/** Saves the theme through the native side, as the settings do, and reloads the page. */
export async function useTheme(page: Page, theme: 'dark' | 'light'): Promise<void> {
  await page.evaluate(async (theme) => {
    const bridge = window.__VELKIN_INTERNALS__!;
    const boot = (await bridge.invoke('bootstrap', {})) as { settings: Record<string, unknown> };
    await bridge.invoke('save_app_settings', { settings: { ...boot.settings, theme } });
  }, theme);
  await page.reload();
  await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, theme);
}

/** Scrolls the routed screen's scroll area to the top or the bottom. */
export async function scrollContent(page: Page, to: 'top' | 'bottom'): Promise<void> {
  await page.getByTestId('content').evaluate((element, to) => {
    element.scrollTop = to === 'top' ? 0 : element.scrollHeight;
  }, to);
}

/** Whether the focused element shows a focus mark (ring or outline). */
export async function focusIsVisible(page: Page): Promise<{ text: string; visible: boolean }> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return { text: '', visible: false };
    const style = getComputedStyle(element);
    const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
    const ring = style.boxShadow !== 'none' && style.boxShadow !== '';
    return { text: (element.textContent ?? '').trim(), visible: outline || ring };
  });
}
