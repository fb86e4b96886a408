import { afterAll, afterEach, beforeAll } from 'vitest';
import { DIST_DIR, type BrowserSession } from './browser';
import { requireBuiltPage } from './build';
import { serveStatic, type StaticServer } from './staticServer';

export interface BuiltPageContext {
  server: StaticServer;
  browser: BrowserSession | undefined;
}

/**
 * Serves the built page for one describe block and closes each test's browser
 * after it, so specs against a scripted bridge only open the browser they need.
 */
export function useBuiltPage(): BuiltPageContext {
  const ctx = { browser: undefined } as BuiltPageContext;
  beforeAll(async () => {
    requireBuiltPage();
    ctx.server = await serveStatic(DIST_DIR);
  });
  afterEach(async () => {
    await ctx.browser?.close();
    ctx.browser = undefined;
  });
  afterAll(async () => {
    await ctx.server?.close();
  });
  return ctx;
}
