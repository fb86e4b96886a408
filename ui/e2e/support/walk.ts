import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { keepScreenshot, type BrowserSession } from './browser';
import { requireBuiltPage } from './build';
import { DEVSERVER, type Devserver } from './devserver';
import { fakeBinary, startFakeGithub, zipArchive, type FakeGithub } from './fakeGithub';
import { fakeWindowsObs, startNative, type NativeSession } from './nativeApp';

export const WALK_SIZE = { width: 1600, height: 1000 };

/**
 * What no text the page shows may hold as it is: controls, the line and
 * paragraph separators and the bidirectional controls; U+FFFD stands where a
 * byte that is not UTF-8 would have reached the page.
 */
export const ACTS_ON_THE_PAGE = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069\ufffd]/u;

/** A Windows-layout OBS Studio folder. */
export interface ObsTree {
  root: string;
  /** Where plugins go: its data/obs-plugins folder makes the layout portable, so <root>/data/plugins. */
  plugins: string;
}

/** The OBS tree in <scratch>/<parent>/obs-studio. */
export function makeObsTree(scratch: string, parent = 'Program Files'): ObsTree {
  const root = fakeWindowsObs(join(scratch, parent));
  mkdirSync(join(root, 'obs-plugins', '64bit'), { recursive: true });
  mkdirSync(join(root, 'data', 'obs-plugins'), { recursive: true });
  return { root, plugins: join(root, 'data', 'plugins') };
}

/** A plugin package in the OBS folder layout: obs-plugins/64bit and data/obs-plugins/<module>. */
export function pluginZip(module: string, version: string): Buffer {
  return zipArchive({
    [`obs-plugins/64bit/${module}.dll`]: fakeBinary(`${module}-${version}`),
    [`data/obs-plugins/${module}/locale/en-US.ini`]: `${module}="${module} ${version}"\n`,
  });
}

/** One plugin release with a Windows zip (the one chosen), an installer and a source archive. */
export function publish(
  github: FakeGithub,
  repo: string,
  module: string,
  version: string,
  options: { stall?: boolean; status?: number; gate?: Promise<void> } = {},
) {
  github.setRelease(repo, {
    tag: version,
    name: `${module} ${version}`,
    publishedAt: '2025-02-10T12:00:00Z',
    assets: [
      { name: `${module}-${version}-windows-x64.zip`, body: pluginZip(module, version), contentType: 'application/zip', ...options },
      { name: `${module}-${version}-windows-installer.exe`, body: fakeBinary(`${module}-setup`), contentType: 'application/x-msdownload' },
      { name: `${module}-${version}-source.tar.gz`, body: fakeBinary(`${module}-src`, 1024), contentType: 'application/gzip' },
    ],
  });
}

/** A release whose one asset holds only locale files and no plugin module: nothing in it can be placed by rule. */
export function publishLocalesOnly(github: FakeGithub, repo: string, tag: string, assetName: string, folder: string) {
  github.setRelease(repo, {
    tag,
    assets: [
      {
        name: assetName,
        contentType: 'application/zip',
        body: zipArchive({ [`${folder}/locale/en-US.ini`]: 'A="A"\n', [`${folder}/locale/de-DE.ini`]: fakeBinary('de', 30_000).toString('hex') }),
      },
    ],
  });
}

export interface Walk {
  scratch: string;
  obs: ObsTree;
  github: FakeGithub;
  server: Devserver;
  browser: BrowserSession;
  page: Page;
  errors: string[];
  statePath: string;
  /** The state file as saved: installed records are keyed by plugin id. */
  state(): { installedPlugins?: Record<string, Record<string, unknown>>; [key: string]: unknown };
  shot(name: string): Promise<string>;
  stop(): Promise<void>;
}

/**
 * The fake services, the test bridge with a home of its own pointing at them
 * and at the OBS tree (chosen through the headless folder picker), and a
 * browser at the walk size on the page. `prepare` runs before the bridge starts;
 * `obsParent` names the folder the OBS tree is in; `updateReply` is the update service's answer
 * (no update by default), read at each request, so a walk may change it on the way.
 */
export async function startWalk(
  group: string,
  prepare?: (obs: ObsTree, github: FakeGithub) => void,
  options: { obsParent?: string; updateReply?: { status: number; body: unknown } } = {},
): Promise<Walk> {
  const scratch = mkdtempSync(join(tmpdir(), 'velkin-walk-'));
  let github: FakeGithub | undefined;
  let native: NativeSession | undefined;
  const stop = async () => {
    await native?.close();
    await github?.close();
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    const obs = makeObsTree(scratch, options.obsParent);
    github = await startFakeGithub();
    prepare?.(obs, github);
    native = await startNative({
      reply: options.updateReply ?? { status: 204, body: '' },
      env: { VELKIN_HOST_OVERRIDES: github.hostOverrides, VELKIN_PICK_FOLDER: join(obs.root, 'bin', '64bit') },
      viewport: WALK_SIZE,
    });
    const { server, browser, page, errors } = native;
    const statePath = join(server.dataDir, 'state.json');
    const walk: Walk = {
      scratch,
      obs,
      github,
      server,
      browser,
      page,
      errors,
      statePath,
      state: () => (existsSync(statePath) ? JSON.parse(readFileSync(statePath, 'utf8')) : {}),
      shot: (name) => keepScreenshot(page, group, name),
      stop,
    };
    return walk;
  } catch (error) {
    await stop();
    throw error;
  }
}

/** First run: locate OBS through the picker and land on the dashboard. */
export async function finishSetup(walk: Walk) {
  const { page } = walk;
  await page.getByText('No OBS path saved yet').waitFor({ timeout: 60_000 });
  await page.getByRole('button', { name: 'Locate OBS manually' }).click();
  await page.getByText('System Dashboard').waitFor({ timeout: 60_000 });
}

/** Searches the catalogue from the palette ("/") and waits for the catalogue screen it opens. */
export async function searchCatalog(page: Page, query: string) {
  await page.keyboard.press('/');
  await page.getByRole('dialog', { name: 'Command palette' }).waitFor();
  await page.keyboard.type(query);
  await page.getByText(`Search catalog for “${query}”`).click();
  await page.getByRole('heading', { name: 'Plugin Catalog' }).waitFor();
}

/**
 * velkin-invoke from a terminal on the walk's home, reaching the same
 * loopback GitHub: a change made behind the page's back. Its printed reply.
 */
export async function invokeFromTerminal(walk: Walk, cmd: string, args: Record<string, unknown>) {
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', ...walk.server.homeEnv, VELKIN_HOST_OVERRIDES: walk.github.hostOverrides };
  const { stdout } = await promisify(execFile)(join(dirname(DEVSERVER), 'velkin-invoke'), [cmd, JSON.stringify(args)], { env });
  return stdout;
}

/** The Installed screen (Alt+3). */
export async function showInstalled(page: Page) {
  await page.keyboard.press('Alt+3');
  await page.getByText('Plugin states').waitFor();
}

/** Installs a plugin from its catalogue card and closes the completed dialog. */
export async function installFromCatalog(page: Page, plugin: { id: string; name: string }) {
  await searchCatalog(page, plugin.name);
  await page.getByTestId(`plugin-card-${plugin.id}`).getByRole('button', { name: `Install ${plugin.name}` }).click();
  await page.getByRole('dialog', { name: 'Installation completed' }).waitFor({ timeout: 60_000 });
  await page.keyboard.press('Escape');
  await page.locator('.backdrop-modal').waitFor({ state: 'detached' });
}

/** Places a plugin by hand, as a user who copied its files would. */
export function handInstall(obs: ObsTree, module: string) {
  const file = join(obs.plugins, module, 'bin', '64bit', `${module}.dll`);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, fakeBinary(`${module}-by-hand`));
  return file;
}

/** A walk's steps run in order, none shuffled or run beside another. */
export const JOURNEY = { sequential: true, shuffle: false } as const;

/**
 * Each step of a walk starts where the one before left the app (its page, its
 * installs), so once a step fails the ones after it are skipped, not run
 * against a state nobody meant.
 */
export function stopAtFailedStep(): void {
  let failedStep: string | null = null;
  beforeEach((context) => {
    if (failedStep) context.skip(`needs the state "${failedStep}" should have left`);
    context.onTestFailed(() => {
      failedStep = context.task.name;
    });
  });
}

/**
 * One walk for a describe block of steps: started before the first, stopped
 * after the last, with the steps after a failed one skipped. Returns the walk.
 */
export function useWalk(
  group: string,
  prepare?: (obs: ObsTree, github: FakeGithub) => void,
  options?: Parameters<typeof startWalk>[2],
): () => Walk {
  let walk: Walk | undefined;
  stopAtFailedStep();
  beforeAll(async () => {
    requireBuiltPage();
    walk = await startWalk(group, prepare, options);
  }, 180_000);
  afterAll(async () => {
    await walk?.stop();
  });
  return () => {
    if (!walk) throw new Error('the walk did not start');
    return walk;
  };
}
