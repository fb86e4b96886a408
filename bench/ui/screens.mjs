#!/usr/bin/env node
// Screen budgets in Chromium against ui/dist with a scripted bridge and a
// 1,000-entry catalogue: the catalogue's render after navigation (list and
// grid, budget 200 ms; only the cards within the window are drawn), each
// command-palette keystroke (p95 budget 16 ms),
// the catalogue's re-render after the palette applies a search (budget 50 ms),
// and the page's one script module against its compressed size (300 KB).
// Times are wall clock: on a busy machine they grow with its load.
// Usage: node bench/ui/screens.mjs [--runs N]
import { ensureBuilt, launchChromium, loadChromium, runArguments, scriptModule, serveDist } from './common.mjs';

const { runs } = runArguments(5);
ensureBuilt();
// One script module, no split chunks, within its compressed size budget.
const SIZE_BUDGET = 300 * 1024;
const { scripts, moduleTags, bytes: moduleBytes, gzip: gzipBytes, brotli: brotliBytes } = scriptModule();
const oneModule = scripts.length === 1 && moduleTags === 1;

const chromium = await loadChromium();

const SCRIPTED_BRIDGE = () => {
  const categories = ['Tools', 'Scripts', 'Plugins', 'Themes', 'Motion', 'Automation', 'Streaming', 'Audio', 'Effects'];
  const words = ['Scene', 'Audio', 'Stream', 'Motion', 'Chat', 'Replay', 'Source', 'Filter', 'Overlay', 'Timer', 'Caption', 'Color'];
  const plugins = Array.from({ length: 1000 }, (_, i) => {
    const category = categories[i % categories.length];
    return {
      id: `plugin-${i}`, name: `${words[i % words.length]} ${words[(i * 7) % words.length]} ${i}`,
      tagline: `${category} helper ${i}`, description: `A ${category.toLowerCase()} add-on number ${i} with a description of ordinary length for a card.`,
      longDescription: 'Long text.', author: `Author ${i % 37}`, version: `1.${i % 10}.0`, moduleName: `plugin-${i}`, category,
      supportedPlatforms: i % 4 === 0 ? ['windows', 'macos', 'linux'] : [], supportedOBSVersions: '30+', minOBSVersion: '0.0.0', maxOBSVersion: null,
      homepageUrl: `https://example.test/${i}`, sourceUrl: i % 5 === 0 ? `https://github.com/owner/repo-${i}` : null,
      officialObsUrl: i % 3 === 0 ? null : `https://obsproject.com/forum/resources/p.${i}/`, githubReleaseUrl: null, manualInstallUrl: null,
      githubRepo: i % 5 === 0 ? `owner/repo-${i}` : null, resourceInstallType: null, resourceType: null,
      iconKey: ['motion', 'automation', 'broadcast', 'music', 'effects', 'sparkles'][i % 6], iconUrl: null, screenshots: [],
      installNotes: [], installInstructions: [], obsFollowupSteps: [], verified: i % 11 === 0, featured: i % 50 === 0, guideOnly: false,
      lastUpdated: '2025-03-05', searchTags: [], preferredAssetPatterns: [], downloadButtonPresent: false, setupActions: [], downloadCount: '0',
      accentFrom: '#000', accentTo: '#fff', primaryEntryFiles: [], installStrategy: null, packages: [],
    };
  });
  const bootstrap = {
    settings: { obsPath: 'C:\\obs-studio', setupCompleted: true, launchOnStartup: true, minimizeToTray: false, language: 'English (US)', autoDetectObsVersion: true, installScope: 'user', theme: 'dark', accentColor: 'purple', autoUpdatePlugins: true, betaUpdates: false, desktopNotifications: true, releaseNotifications: true, developerNews: false, developerMode: false },
    obsDetection: { platform: 'windows', storedPath: 'C:\\obs-studio', detectedPath: 'C:\\obs-studio', obsVersion: '31.0.1', installTargetPath: null, installTargetLabel: null, validationKind: null, isValid: true, isSupported: true, requiresManualSelection: false, message: '', checkedPaths: [] },
    plugins,
    installedPlugins: [],
    installHistory: [],
    currentPlatform: 'windows',
    currentVersion: '1.1.5',
  };
  let next = 1;
  window.__VELKIN_INTERNALS__ = {
    invoke: async (cmd) => {
      if (cmd === 'bootstrap') return bootstrap;
      if (cmd === 'check_app_update') throw 'Network error: offline bench';
      if (cmd.startsWith('plugin:event|')) return next++;
      return null;
    },
    transformCallback: () => next++,
    unregisterCallback: () => {},
  };
};

// Time from navigation to the next frame after the catalogue holds its cards.
const MEASURE_CATALOGUE = () =>
  new Promise((done) => {
    const start = performance.now();
    const check = () => {
      const results = document.querySelector('[data-testid="catalog-results"]');
      const cards = results ? results.querySelectorAll('[data-testid^="plugin-card-"]').length : 0;
      if (cards > 0) {
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - start, cards, total: Number(results.dataset.total) })));
      }
    };
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true });
    window.location.hash = '#/plugins';
  });

// Each keystroke as the input event React handles, with the layout it causes.
const MEASURE_KEYSTROKES = (text) => {
  const input = document.querySelector('input[placeholder="Search commands, plugins, and navigation"]');
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const times = [];
  let value = '';
  for (const ch of text) {
    value += ch;
    const start = performance.now();
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    void document.body.offsetHeight;
    times.push(performance.now() - start);
  }
  return times;
};

// From the palette handing its query to the store (Enter on its catalogue
// search runs the item's action, which sets the store's query, inside this
// dispatch) to the first frame drawn after the catalogue committed the list for
// that query (the list carries the query it shows in data-query).
const MEASURE_SEARCH_APPLY = (query) =>
  new Promise((done) => {
    const shown = () => document.querySelector('[data-testid="catalog-results"]');
    let start = 0;
    const observer = new MutationObserver(() => {
      const list = shown();
      if (!list || list.dataset.query !== query) return;
      observer.disconnect();
      const cards = list.querySelectorAll('[data-testid^="plugin-card-"]').length;
      requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - start, cards, total: Number(list.dataset.total) })));
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-query'] });
    setTimeout(() => done({ ms: Infinity, cards: 0, total: 0 }), 5000);
    start = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });

const server = await serveDist();
const url = server.url;

const results = { list: [], grid: [], keys: [], apply: [] };
try {
  for (let run = 0; run < runs; run += 1) {
    for (const mode of ['list', 'grid']) {
      const { page, close } = await launchChromium(chromium, { width: 1180, height: 760 });
      try {
        await page.addInitScript(SCRIPTED_BRIDGE);
        await page.addInitScript((viewMode) => localStorage.setItem('velkin.catalog-view-mode', viewMode), mode);
        await page.goto(url);
        await page.getByText('System Dashboard').waitFor({ timeout: 60_000 });
        await page.waitForTimeout(300);
        const render = await page.evaluate(MEASURE_CATALOGUE);
        // Only the cards within the window are drawn.
        if (render.total !== 666 || render.cards === 0) throw new Error(`listed ${render.total}, drawn ${render.cards}`);
        results[mode].push(render.ms);
        if (mode === 'list') {
          await page.keyboard.press('Control+k');
          await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
          await page.waitForTimeout(200);
          results.keys.push(...(await page.evaluate(MEASURE_KEYSTROKES, 'scene overlay 12')));
          await page.evaluate(MEASURE_KEYSTROKES, '');
          await page.evaluate(MEASURE_KEYSTROKES, 'caption');
          // Let the debounced plugin results settle, then move to the catalogue search and apply it.
          await page.waitForTimeout(400);
          const empty = await page.locator('[data-testid="palette-item-results-empty"]').count();
          if (empty === 0) {
            const count = await page.locator('[role="group"][aria-label="Results"] [role="option"]').count();
            for (let i = 0; i < count; i += 1) await page.keyboard.press('ArrowDown');
          }
          // The palette's own frames settle first: headless Chromium blurs its backdrop in
          // software, and each arrow press above queues such a frame (up to about a second).
          await page.waitForTimeout(1000);
          const apply = await page.evaluate(MEASURE_SEARCH_APPLY, 'caption');
          if (apply.cards === 0) throw new Error(`the search drew no card (${apply.total} listed)`);
          results.apply.push(apply.ms);
        }
      } finally {
        await close();
      }
    }
  }
} finally {
  server.close();
}

const pick = (values, fraction) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
};
const line = (name, values, budget, fraction = 0.5, label = 'median') => {
  const value = pick(values, fraction);
  const ok = value < budget;
  console.log(`${name}: ${label} ${value.toFixed(1)} ms (max ${Math.max(...values).toFixed(1)}, n=${values.length}, budget ${budget} ms) ${ok ? 'ok' : 'OVER'}`);
  return ok;
};
const fine = [
  line('catalogue render, list, 1000 entries', results.list, 200),
  line('catalogue render, grid, 1000 entries', results.grid, 200),
  line('palette keystroke', results.keys, 16, 0.95, 'p95'),
  line('catalogue re-render after a palette search', results.apply, 50),
].every(Boolean);
const compressed = Math.max(gzipBytes, brotliBytes);
const sizeOk = oneModule && compressed < SIZE_BUDGET;
console.log(
  `script module: ${scripts.length} file(s) ${scripts.join(', ')}, ${moduleTags} module script tag(s); ${moduleBytes} bytes, ` +
    `gzip ${gzipBytes}, brotli ${brotliBytes} (budget ${SIZE_BUDGET} compressed, one module) ${sizeOk ? 'ok' : 'OVER'}`,
);
if (!fine || !sizeOk) process.exitCode = 1;
