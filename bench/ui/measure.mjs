#!/usr/bin/env node
// Front-end budget: compressed size of the script module (budget 300 KB) and
// the time from page load to the first screen after "bootstrap" in Chromium.
// Usage: node bench/ui/measure.mjs [cmake-build-dir] [--runs N]
// Runs against <build>/tools/velkin-devserver (or $VELKIN_DEVSERVER) when it
// exists, else against ui/dist with a scripted bridge that answers at once.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ensureBuilt, launchChromium, loadChromium, runArguments, scriptModule, serveDist } from './common.mjs';

const { runs, rest } = runArguments(7);
const buildDir = rest[0];
const BUDGET = 300 * 1024;

ensureBuilt();
const sizes = scriptModule();
const { gzip, brotli } = sizes;
console.log(`script module ${sizes.scripts[0]}: ${sizes.bytes} bytes, gzip ${gzip} bytes, brotli ${brotli} bytes (budget ${BUDGET} compressed)`);

const chromium = await loadChromium();

const devserverPath = process.env.VELKIN_DEVSERVER || (buildDir ? join(resolve(buildDir), 'tools', 'velkin-devserver') : '');
const useDevserver = devserverPath !== '' && existsSync(devserverPath);

const SCRIPTED_BRIDGE = () => {
  const bootstrap = {
    settings: { obsPath: null, setupCompleted: false, launchOnStartup: true, minimizeToTray: false, language: 'English (US)', autoDetectObsVersion: true, installScope: 'user', theme: 'dark', accentColor: 'purple', autoUpdatePlugins: true, betaUpdates: false, desktopNotifications: true, releaseNotifications: true, developerNews: false, developerMode: false },
    obsDetection: { platform: 'windows', storedPath: null, detectedPath: null, obsVersion: null, installTargetPath: null, installTargetLabel: null, validationKind: null, isValid: false, isSupported: true, requiresManualSelection: true, message: 'OBS Studio was not found.', checkedPaths: [] },
    plugins: [], installedPlugins: [], installHistory: [], currentPlatform: 'windows', currentVersion: '1.1.5',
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

// Marks when the bootstrap reply arrived and when the first screen after it drew.
const PROBE = () => {
  const marks = { bootstrapAt: null, screenAt: null };
  window.__benchMarks = marks;
  const wrap = () => {
    const bridge = window.__VELKIN_INTERNALS__;
    if (!bridge || bridge.__benchWrapped) return;
    const invoke = bridge.invoke.bind(bridge);
    bridge.invoke = async (cmd, a) => {
      const reply = await invoke(cmd, a);
      if (cmd === 'bootstrap' && marks.bootstrapAt === null) marks.bootstrapAt = performance.now();
      return reply;
    };
    bridge.__benchWrapped = true;
  };
  document.addEventListener('readystatechange', wrap);
  const observer = new MutationObserver(() => {
    wrap();
    const text = document.body?.textContent ?? '';
    if (marks.screenAt === null && (text.includes('Find your OBS Studio install') || text.includes('System Dashboard') || text.includes('could not finish loading'))) {
      marks.screenAt = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
};

async function startTarget() {
  if (useDevserver) {
    const home = mkdtempSync(join(tmpdir(), 'velkin-bench-home-'));
    const env = { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'), TMPDIR: join(home, 'tmp'), TAURI_UPDATE_BASE_URL: 'http://127.0.0.1:9', SUPPORT_API_BASE_URL: 'http://127.0.0.1:9', VELKIN_PICK_FOLDER: '' };
    for (const dir of [env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME, env.TMPDIR]) mkdirSync(dir, { recursive: true });
    const child = spawn(devserverPath, ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const url = await new Promise((resolveUrl, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const match = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
        if (match) resolveUrl(match[1]);
      });
      child.once('exit', (code) => reject(new Error(`devserver exited with ${code}`)));
    });
    return { url, scripted: false, stop: () => { child.kill('SIGTERM'); rmSync(home, { recursive: true, force: true }); } };
  }
  const server = await serveDist();
  return { url: server.url, scripted: true, stop: server.close };
}

const target = await startTarget();
const samples = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const { page, close } = await launchChromium(chromium);
    try {
      if (target.scripted) await page.addInitScript(SCRIPTED_BRIDGE);
      await page.addInitScript(PROBE);
      await page.goto(target.url);
      await page.waitForFunction(() => window.__benchMarks?.screenAt !== null, null, { timeout: 60_000 });
      samples.push(await page.evaluate(() => window.__benchMarks));
    } finally {
      await close();
    }
  }
} finally {
  target.stop();
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const toScreen = samples.map((s) => s.screenAt);
const afterBootstrap = samples.filter((s) => s.bootstrapAt !== null).map((s) => s.screenAt - s.bootstrapAt);
console.log(`target: ${useDevserver ? `devserver ${devserverPath}` : 'ui/dist with a scripted bridge'}; runs: ${samples.length}`);
console.log(`page load -> first screen: median ${median(toScreen).toFixed(1)} ms (min ${Math.min(...toScreen).toFixed(1)}, max ${Math.max(...toScreen).toFixed(1)})`);
if (afterBootstrap.length > 0) console.log(`bootstrap reply -> first screen: median ${median(afterBootstrap).toFixed(1)} ms`);
if (Math.max(gzip, brotli) > BUDGET) {
  console.log('script module is over its compressed size budget');
  process.exitCode = 1;
}
