import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { makeBootstrap, makeDetection, makeSettings, makeSnapshot } from '../tests/fixtures';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { DEVSERVER, type Devserver } from './support/devserver';
import { installFakeBridge } from './support/fakeBridge';
import { useNativeHarness } from './support/nativeApp';

const GROUP = 'settings';
const RESET_DONE = 'App settings and tracked install history were reset. Existing OBS files were left untouched.';
const RESET_REFUSED = 'An add-on install is still running. Wait for it to finish or cancel it, then reset again.';

type Settings = Record<string, unknown>;

async function until<T>(read: () => T | Promise<T>, ok: (value: T) => boolean, what: string, timeoutMs = 15_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last value: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function invoke(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return page.evaluate(
    ([name, values]) =>
      (window as unknown as { __VELKIN_INTERNALS__: { invoke(c: string, a: unknown): Promise<unknown> } }).__VELKIN_INTERNALS__.invoke(
        name,
        values,
      ),
    [cmd, args] as const,
  );
}

/** Waits for a toast of that kind holding the text; answers its whole text. */
async function toast(page: Page, type: 'success' | 'error', text: string | RegExp): Promise<string> {
  const found = page.locator(`[data-sonner-toast][data-type="${type}"]`, { hasText: text }).first();
  await found.waitFor();
  return (await found.textContent()) ?? '';
}

/** A loopback GitHub that holds every request until released (and refuses every one after), so an install stays running. */
async function startStallingGitHub(): Promise<{ url: string; requests: string[]; release(): void; close(): Promise<void> }> {
  const held: ServerResponse[] = [];
  const requests: string[] = [];
  let released = false;
  const refuse = (res: ServerResponse) => {
    res.writeHead(503, { 'Content-Type': 'text/plain' });
    res.end('unavailable');
  };
  const server: Server = createServer((req: IncomingMessage, res: ServerResponse) => {
    requests.push(req.url ?? '');
    if (released) refuse(res);
    else held.push(res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    release() {
      released = true;
      for (const res of held.splice(0)) refuse(res);
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

describe.skipIf(!DEVSERVER)('the settings screen against the native side', () => {
  const harness = useNativeHarness('velkin-settings-obs-');
  const fakeObsInstall = harness.fakeObsInstall;
  let server: Devserver | undefined;

  const statePath = () => join(server!.dataDir, 'state.json');
  const storedSettings = (): Settings => JSON.parse(readFileSync(statePath(), 'utf8')).settings;
  const autostartEntry = () => join(server!.home, '.config', 'autostart', 'com.velkin.desktop.desktop');

  async function waitForStored(key: string, value: unknown): Promise<void> {
    await until(storedSettings, (settings) => settings[key] === value, `${key} = ${JSON.stringify(value)} in state.json`);
  }

  /** A configured app (OBS folder saved through the native command) open on the Settings screen. */
  async function openSettings(env: Record<string, string> = {}, viewport = { width: 1180, height: 760 }) {
    const obs = fakeObsInstall(`obs-${Math.random().toString(36).slice(2)}`);
    const session = await harness.start({ reply: { status: 503, body: 'down' }, env, viewport });
    server = session.server;
    const { page, errors } = session;
    await page.getByText('No OBS path saved yet').waitFor({ timeout: 30_000 });
    // What the setup screen does: store the folder, then mark setup as done.
    await invoke(page, 'save_obs_path', { path: obs });
    await invoke(page, 'save_app_settings', { settings: { ...storedSettings(), setupCompleted: true } });
    await page.goto(`${server.url}#/settings`);
    await page.reload();
    await page.getByTestId('settings-screen').waitFor({ timeout: 30_000 });
    return { page, obs, errors };
  }

  const switchFor = (page: Page, title: string) => page.getByRole('switch', { name: title, exact: true });

  it('changes every setting, keeps each across a reload, and writes and removes the autostart entry', async () => {
    const { page, errors } = await openSettings();
    await keepScreenshot(page, GROUP, 'opened');
    // Saving with the default launch at login wrote the entry.
    expect(storedSettings().launchOnStartup).toBe(true);
    expect(existsSync(autostartEntry())).toBe(true);

    // Launch at login: off (the entry goes), on (it comes back), off again.
    const launch = switchFor(page, 'Launch on System Startup');
    await launch.click();
    await waitForStored('launchOnStartup', false);
    expect(existsSync(autostartEntry())).toBe(false);
    await launch.click();
    await waitForStored('launchOnStartup', true);
    expect(await launch.getAttribute('aria-checked')).toBe('true');
    const entry = readFileSync(autostartEntry(), 'utf8');
    expect(entry).toContain('[Desktop Entry]');
    expect(entry).toMatch(/^Exec=.+$/m);
    await keepScreenshot(page, GROUP, 'launch-at-login-on');
    await launch.click();
    await waitForStored('launchOnStartup', false);
    expect(existsSync(autostartEntry())).toBe(false);

    const flips: Array<[string, string, boolean]> = [
      ['Minimize to System Tray', 'minimizeToTray', true],
      ['Auto-detect OBS version', 'autoDetectObsVersion', false],
      ['Auto-update plugins', 'autoUpdatePlugins', false],
      ['Beta updates', 'betaUpdates', true],
      ['Enable Developer Mode', 'developerMode', true],
    ];
    for (const [title, key, value] of flips) {
      await switchFor(page, title).click();
      await waitForStored(key, value);
    }
    expect(await page.getByTestId('settings-update-channel').textContent()).toBe('beta');

    await page.getByLabel('Interface Language').selectOption('Deutsch');
    await waitForStored('language', 'Deutsch');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');

    const target = page.getByTestId('settings-plugin-target');
    const userTarget = await target.textContent();
    await page.getByRole('button', { name: 'Global (All Users)' }).click();
    await waitForStored('installScope', 'global');
    await until(() => target.textContent(), (text) => text !== userTarget, 'the plugin target to follow the scope');
    expect(await page.getByRole('button', { name: 'Global (All Users)' }).getAttribute('aria-pressed')).toBe('true');
    await keepScreenshot(page, GROUP, 'scope-global');

    for (const label of ['Desktop notifications for plugin updates', 'New curated plugin releases in your categories', 'Velkin product and developer news']) {
      await page.getByLabel(label).click();
    }
    await until(
      storedSettings,
      (s) => s.desktopNotifications === false && s.releaseNotifications === false && s.developerNews === true,
      'the three notification choices',
    );

    await page.getByRole('button', { name: 'Light', exact: true }).click();
    await waitForStored('theme', 'light');
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
    await keepScreenshot(page, GROUP, 'changed-light');

    await page.reload();
    await page.getByTestId('settings-screen').waitFor({ timeout: 30_000 });
    const checked = async (title: string) => switchFor(page, title).getAttribute('aria-checked');
    expect(await checked('Launch on System Startup')).toBe('false');
    for (const [title, , value] of flips) expect(await checked(title)).toBe(String(value));
    expect(await page.getByLabel('Interface Language').inputValue()).toBe('Deutsch');
    expect(await page.getByRole('button', { name: 'Global (All Users)' }).getAttribute('aria-pressed')).toBe('true');
    expect(await page.getByRole('button', { name: 'Light', exact: true }).getAttribute('aria-pressed')).toBe('true');
    expect(await page.getByLabel('Desktop notifications for plugin updates').isChecked()).toBe(false);
    expect(await page.getByLabel('New curated plugin releases in your categories').isChecked()).toBe(false);
    expect(await page.getByLabel('Velkin product and developer news').isChecked()).toBe(true);
    expect(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.lang])).toEqual(['light', 'de']);
    expect(existsSync(autostartEntry())).toBe(false);
    await keepScreenshot(page, GROUP, 'after-reload');
    expect(errors).toEqual([]);
  });

  it('a save the native side refuses is put back and its reason stays on screen', async () => {
    const { page } = await openSettings();
    const launch = switchFor(page, 'Launch on System Startup');
    await launch.click();
    await waitForStored('launchOnStartup', false);
    // A file where the autostart folder belongs: the entry cannot be written.
    const folder = join(server!.home, '.config', 'autostart');
    rmSync(folder, { recursive: true, force: true });
    writeFileSync(folder, 'in the way');
    await launch.click();
    const reason = await toast(page, 'error', 'Could not enable launch on startup: ');
    expect(reason.startsWith('Could not enable launch on startup: could not create ')).toBe(true);
    expect(await page.getByTestId('setting-launchOnStartup-error').textContent()).toBe(reason);
    expect(await launch.getAttribute('aria-checked')).toBe('false');
    expect(storedSettings().launchOnStartup).toBe(false);
    await page.getByTestId('setting-launchOnStartup').scrollIntoViewIfNeeded();
    await keepScreenshot(page, GROUP, 'save-refused');
  });

  it('Change Path stores another OBS folder chosen in the picker', async () => {
    const second = fakeObsInstall('second-choice');
    const { page, obs } = await openSettings({ VELKIN_PICK_FOLDER: join(second, 'bin', '64bit') });
    const pathField = page.getByTestId('settings-obs-path').locator('code').first();
    expect(await pathField.textContent()).toBe(obs);
    await page.getByRole('button', { name: 'Change Path' }).click();
    await until(() => pathField.textContent({ timeout: 1_000 }).catch(() => ''), (text) => (text ?? '').includes('second-choice'), 'the new OBS path', 30_000);
    expect(storedSettings().obsPath).toBe(second);
    expect(await page.getByTestId('sidebar').locator('code').textContent()).toContain('second-choice');
    await page.getByTestId('settings-obs-path').scrollIntoViewIfNeeded();
    await keepScreenshot(page, GROUP, 'obs-path-changed');
  });

  it('exports the state, clears the cache and resets back to setup', async () => {
    const { page, obs } = await openSettings();
    // Launch at login is on, so the reset has an entry to remove.
    expect(existsSync(autostartEntry())).toBe(true);

    await page.getByRole('button', { name: 'Export Logs' }).click();
    expect(await toast(page, 'success', 'Diagnostics were exported')).toBe('Diagnostics were exported successfully.');
    const downloads = join(server!.home, 'Downloads');
    const exported = readdirSync(downloads).filter((name) => /^velkin-diagnostics-\d{8}-\d{6}\.json$/.test(name));
    expect(exported).toHaveLength(1);
    const body = JSON.parse(readFileSync(join(downloads, exported[0]), 'utf8'));
    expect(body.settings).toEqual(storedSettings());
    expect(body.settings.obsPath).toBe(obs);
    expect(body.obsDetection.isValid).toBe(true);
    // The folder holding the export is handed to the opener.
    await until(() => server!.output(), (out) => out.includes(downloads), 'the export folder to be opened');
    await page.getByTestId('settings-developer').scrollIntoViewIfNeeded();
    await keepScreenshot(page, GROUP, 'exported');

    const cache = join(server!.home, '.cache', 'com.velkin.desktop');
    mkdirSync(join(cache, 'thumbnails'), { recursive: true });
    writeFileSync(join(cache, 'thumbnails', 'a.png'), 'x');
    writeFileSync(join(cache, 'release.json'), '{}');
    await page.getByRole('button', { name: 'Clear Cache' }).click();
    expect(await toast(page, 'success', /^Cleared \d+ cached items?\.$/)).toMatch(/^Cleared \d+ cached items?\.$/);
    expect(existsSync(join(cache, 'thumbnails'))).toBe(false);
    expect(existsSync(join(cache, 'release.json'))).toBe(false);
    await keepScreenshot(page, GROUP, 'cache-cleared');

    const backups = join(server!.dataDir, 'install-backups', 'some-install');
    mkdirSync(backups, { recursive: true });
    writeFileSync(join(backups, 'old.dll'), 'x');
    await page.getByRole('button', { name: 'Reset App Data' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Reset local app data?' });
    await dialog.waitFor();
    await keepScreenshot(page, GROUP, 'reset-confirmation');
    await dialog.getByRole('button', { name: 'Keep Data' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(storedSettings().obsPath).toBe(obs);

    await page.getByRole('button', { name: 'Reset App Data' }).click();
    await dialog.getByRole('button', { name: 'Reset App Data' }).click();
    await page.getByText('No OBS path saved yet').waitFor({ timeout: 30_000 });
    expect(await toast(page, 'success', RESET_DONE)).toBe(RESET_DONE);
    const defaults = storedSettings();
    expect(defaults).toMatchObject({ obsPath: null, setupCompleted: false, launchOnStartup: true, theme: 'dark', installScope: 'user' });
    expect(existsSync(autostartEntry())).toBe(false);
    expect(existsSync(join(server!.dataDir, 'install-backups'))).toBe(false);
    expect(existsSync(join(obs, 'bin', '64bit', 'obs64.exe'))).toBe(true);
    await keepScreenshot(page, GROUP, 'after-reset-setup');
  });

  it('reset is refused while an install runs, with the reason on screen', async () => {
    const github = await startStallingGitHub();
    try {
      const { page } = await openSettings({ VELKIN_HOST_OVERRIDES: `api.github.com=${github.url},github.com=${github.url}` });
      const install = invoke(page, 'install_plugin', { request: { pluginId: 'tuna' } }).catch((error) => error);
      await until(() => github.requests.length, (count) => count > 0, 'the install to ask GitHub');
      // The running install opens its progress modal; hide it to reach the page.
      const modal = page.locator('[data-install-phase]');
      await modal.waitFor({ timeout: 5_000 }).catch(() => undefined);
      if ((await modal.count()) > 0) {
        await page.keyboard.press('Escape');
        await modal.waitFor({ state: 'detached' });
      }

      await page.getByRole('button', { name: 'Reset App Data' }).click();
      const dialog = page.getByRole('alertdialog', { name: 'Reset local app data?' });
      await dialog.getByRole('button', { name: 'Reset App Data' }).click();
      await dialog.waitFor({ state: 'detached' });
      expect(await toast(page, 'error', RESET_REFUSED)).toBe(RESET_REFUSED);
      expect(await page.getByTestId('settings-maintenance-error').textContent()).toBe(RESET_REFUSED);
      expect(storedSettings().setupCompleted).toBe(true);
      await page.getByTestId('settings-developer').scrollIntoViewIfNeeded();
      await keepScreenshot(page, GROUP, 'reset-refused');

      github.release();
      await install;
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Reset App Data' }).click();
      await dialog.getByRole('button', { name: 'Reset App Data' }).click();
      await page.getByText('No OBS path saved yet').waitFor({ timeout: 30_000 });
    } finally {
      await github.close();
    }
  });

  it('looks finished in both themes at both sizes and works from the keyboard', async () => {
    const { page, errors } = await openSettings({}, { width: 1180, height: 760 });
    const sections = ['shortcuts', 'general', 'obs', 'appearance', 'updates', 'about', 'developer'];
    for (const theme of ['Dark', 'Light'] as const) {
      await page.getByRole('button', { name: theme, exact: true }).click();
      await waitForStored('theme', theme.toLowerCase());
      for (const size of [{ width: 1180, height: 760 }, { width: 1600, height: 1000 }]) {
        await page.setViewportSize(size);
        const name = `${theme.toLowerCase()}-${size.width}x${size.height}`;
        await page.getByTestId('content').evaluate((element) => element.scrollTo(0, 0));
        await keepScreenshot(page, GROUP, `${name}-top`);
        for (const section of sections) {
          await page.getByTestId(`settings-section-${section}`).evaluate((element) => element.scrollIntoView({ block: 'start' }));
          await keepScreenshot(page, GROUP, `${name}-${section}`);
        }
        // Nothing is wider than the page: no sideways scrolling, no cut-off rows.
        const overflow = await page.getByTestId('content').evaluate((element) => element.scrollWidth - element.clientWidth);
        expect(overflow).toBe(0);
      }
    }

    // Keyboard: the switch keeps the focus through its save and shows where it is.
    await page.setViewportSize({ width: 1180, height: 760 });
    await page.getByRole('button', { name: 'Open support', exact: true }).focus();
    let guard = 0;
    while (!(await switchFor(page, 'Launch on System Startup').evaluate((element) => element === document.activeElement))) {
      await page.keyboard.press('Tab');
      if (++guard > 40) throw new Error('Tab never reached the launch switch');
    }
    await page.keyboard.press('Space');
    await waitForStored('launchOnStartup', false);
    const focus = await page.evaluate(() => {
      const active = document.activeElement as HTMLElement;
      const style = getComputedStyle(active);
      return { label: active.getAttribute('aria-label'), outline: style.outlineStyle, width: style.outlineWidth };
    });
    expect(focus).toEqual({ label: 'Launch on System Startup', outline: 'solid', width: '2px' });
    await keepScreenshot(page, GROUP, 'keyboard-focus');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    await waitForStored('minimizeToTray', true);
    expect(errors).toEqual([]);
  });
});

describe('the settings screen with a scripted bridge', () => {
  const ctx = useBuiltPage();
  const configured = makeBootstrap({
    settings: makeSettings({ obsPath: '/home/me/obs-studio', setupCompleted: true }),
    obsDetection: makeDetection({ storedPath: '/home/me/obs-studio', isValid: true }),
  });

  it('an export whose folder cannot be opened says the file was written and where', async () => {
    ctx.browser = await openBrowser();
    const { page } = ctx.browser;
    await installFakeBridge(page, {
      bootstrap: { ok: configured },
      check_app_update: { ok: makeSnapshot({ latestVersion: '1.1.5' }) },
      capture_analytics_event: { ok: null },
      export_logs: { ok: { message: 'Diagnostics were exported successfully.', path: '/home/me/Downloads/velkin-diagnostics-20250305-100000.json', count: 0 } },
      reveal_path: { error: 'No program is available to open /home/me/Downloads' },
    });
    await page.setViewportSize({ width: 1180, height: 760 });
    await page.goto(`${ctx.server.url}#/settings`);
    await page.getByTestId('settings-screen').waitFor();
    await page.getByRole('button', { name: 'Export Logs' }).click();
    const expected =
      'The diagnostics file was written to /home/me/Downloads/velkin-diagnostics-20250305-100000.json, but its folder could not be opened: No program is available to open /home/me/Downloads';
    expect(await toast(page, 'success', 'Diagnostics were exported')).toBe('Diagnostics were exported successfully.');
    expect(await toast(page, 'error', 'could not be opened')).toBe(expected);
    expect(await page.getByTestId('settings-maintenance-error').textContent()).toBe(expected);
    await page.getByTestId('settings-developer').scrollIntoViewIfNeeded();
    await keepScreenshot(page, GROUP, 'export-folder-not-opened');
  });
});
