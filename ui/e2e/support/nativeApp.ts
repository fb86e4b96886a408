import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { keepScreenshot, openBrowser, type BrowserSession } from './browser';
import { requireBuiltPage } from './build';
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

export interface NativeSession {
  page: Page;
  server: Devserver;
  browser: BrowserSession;
  updates: FakeUpdateService;
  /** Uncaught page errors seen so far. */
  errors: string[];
  close(): Promise<void>;
}

/**
 * The update service answered on loopback, the real native side behind the
 * test bridge with a home of its own pointing at it, and a browser on the page.
 */
export async function startNative(options: {
  reply: { status: number; body: unknown };
  env?: Record<string, string>;
  viewport?: { width: number; height: number };
}): Promise<NativeSession> {
  let updates: FakeUpdateService | undefined;
  let server: Devserver | undefined;
  let browser: BrowserSession | undefined;
  const close = async () => {
    await browser?.close();
    await server?.stop();
    await updates?.close();
  };
  try {
    updates = await startUpdateService(options.reply);
    server = await startDevserver({
      TAURI_UPDATE_BASE_URL: updates.url,
      SUPPORT_API_BASE_URL: updates.url,
      ...options.env,
    });
    browser = await openBrowser();
    const page = browser.page;
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    if (options.viewport) await page.setViewportSize(options.viewport);
    await page.goto(server.url);
    return { page, server, browser, updates, errors, close };
  } catch (error) {
    await close();
    throw error;
  }
}

export type NativeApp = NativeSession;

/**
 * The native side as startNative gives it, with setup completed through the
 * folder picker as a user would, so the page shows the shell.
 */
export async function startNativeApp(options: { obsRoot: string; env?: Record<string, string> }): Promise<NativeApp> {
  const app = await startNative({
    reply: { status: 503, body: 'down' },
    env: { VELKIN_PICK_FOLDER: join(options.obsRoot, 'bin', '64bit'), ...options.env },
    viewport: WINDOW_SIZES[0],
  });
  try {
    await app.page.getByRole('button', { name: 'Locate OBS manually' }).click();
    await app.page.getByText('System Dashboard').waitFor({ timeout: 30_000 });
    return app;
  } catch (error) {
    await app.close();
    throw error;
  }
}

export interface NativeHarness {
  /** A scratch folder of the describe block, removed after it. */
  readonly scratch: string;
  /** A Windows-layout OBS install in <scratch>/<name>; answers its obs-studio folder. */
  fakeObsInstall(name: string): string;
  /** startNative, closed after the test. */
  start(options: Parameters<typeof startNative>[0]): Promise<NativeSession>;
  /** startNativeApp, closed after the test. */
  startApp(options: Parameters<typeof startNativeApp>[0]): Promise<NativeApp>;
  /** Runs after the test, before what was registered earlier. */
  afterTest(close: () => Promise<void>): void;
}

/**
 * For one describe block against the native side: checks the page is built,
 * keeps a scratch folder, and closes what each test started after it.
 */
export function useNativeHarness(prefix: string): NativeHarness {
  let scratch = '';
  let closers: Array<() => Promise<void>> = [];
  beforeAll(() => {
    requireBuiltPage();
    scratch = mkdtempSync(join(tmpdir(), prefix));
  });
  afterEach(async () => {
    const pending = closers.reverse();
    closers = [];
    for (const close of pending) await close();
  });
  afterAll(() => rmSync(scratch, { recursive: true, force: true }));
  const harness: NativeHarness = {
    get scratch() {
      return scratch;
    },
    fakeObsInstall: (name) => fakeWindowsObs(join(scratch, name)),
    afterTest: (close) => {
      closers.push(close);
    },
    async start(options) {
      const session = await startNative(options);
      harness.afterTest(session.close);
      return session;
    },
    async startApp(options) {
      const app = await startNativeApp(options);
      harness.afterTest(app.close);
      return app;
    },
  };
  return harness;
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

/**
 * At each window size, keeps screenshots of the routed screen's top and bottom
 * (named `<name>-<width>x<height>-top|bottom`) and checks nothing spills sideways.
 */
export async function keepScreenAtSizes(page: Page, group: string, name: string): Promise<void> {
  for (const size of WINDOW_SIZES) {
    await page.setViewportSize(size);
    for (const end of ['top', 'bottom'] as const) {
      await scrollContent(page, end);
      await keepScreenshot(page, group, `${name}-${size.width}x${size.height}-${end}`);
    }
    const overflow = await page.getByTestId('content').evaluate((element) => element.scrollWidth - element.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
  }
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
