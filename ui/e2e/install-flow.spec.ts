import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { BootstrapPayload, InstallHistoryEntry, InstallProgressPayload, PluginPackage } from '../api/types';
import { keepScreenshot, openBrowser } from './support/browser';
import { useBuiltPage } from './support/builtPage';
import { bridgeCalls, emitEvent, installFakeBridge, releaseReplies, type FakeReplies } from './support/fakeBridge';
import { makeBootstrap, makeDetection, makeEntry, makeInstallResponse, makeRecord, makeSettings } from '../tests/fixtures';

// The install flow, the installed screen and the updates screen against a
// scripted bridge: progress events are sent by the test while a reply waits.

const pkg = (id: string): PluginPackage => ({
  id,
  os: 'windows',
  label: 'Windows x64',
  fileType: 'zip',
  installType: 'archive',
  downloadUrl: `https://example.test/${id}.zip`,
  recommended: true,
  notes: [],
});

const tuna = makeEntry({
  id: 'tuna',
  name: 'Tuna',
  tagline: 'Song information for your stream, from many players',
  version: '1.9.0',
  author: 'univrsal',
  sourceUrl: 'https://github.com/univrsal/tuna',
  packages: [pkg('tuna-win')],
});
const scenes = makeEntry({
  id: 'scene-switcher',
  name: 'Advanced Scene Switcher with a rather long name that has to wrap or truncate somewhere',
  version: '1.28.0',
  packages: [pkg('switcher-win')],
});
const rtmp = makeEntry({ id: 'multi-rtmp', name: 'Multiple RTMP outputs', version: '0.6.0', packages: [pkg('rtmp-win')] });

const PLUGINS = 'C:\\Users\\me\\AppData\\Roaming\\obs-studio\\plugins';

function settled(theme: 'dark' | 'light', patch: Partial<BootstrapPayload> = {}): BootstrapPayload {
  return makeBootstrap({
    settings: makeSettings({ obsPath: 'C:\\Program Files\\obs-studio', setupCompleted: true, theme }),
    obsDetection: makeDetection({ storedPath: 'C:\\Program Files\\obs-studio', isValid: true }),
    plugins: [tuna, scenes, rtmp],
    ...patch,
  });
}

const removal = (pluginId: string, pluginName: string): InstallHistoryEntry => ({
  pluginId,
  pluginName,
  version: '1.8.0',
  action: 'uninstall',
  managed: true,
  installLocation: PLUGINS,
  message: 'Removed.',
  timestamp: '2025-03-01T10:00:00Z',
  fileCount: 3,
});

async function emit(page: Page, payload: Partial<InstallProgressPayload> & { stage: string; progress: number }) {
  await emitEvent(page, 'install-progress', { pluginId: 'tuna', message: `Stage ${payload.stage}`, detail: null, ...payload });
}

describe.each(['dark', 'light'] as const)('install flow and installed screens (%s theme)', (theme) => {
  const ctx = useBuiltPage();

  async function open(route: string, replies: FakeReplies): Promise<Page> {
    ctx.browser = await openBrowser({ colorScheme: theme });
    const { page } = ctx.browser;
    await page.setViewportSize({ width: 1180, height: 760 });
    await installFakeBridge(page, { check_app_update: { error: 'offline' }, ...replies });
    await page.goto(`${ctx.server.url}#/${route}`);
    return page;
  }
  // Each state at the window's minimum size and at 1600x1000, back at the minimum after.
  const shot = async (page: Page, name: string) => {
    await keepScreenshot(page, `install-flow-${theme}`, name);
    await page.setViewportSize({ width: 1600, height: 1000 });
    await keepScreenshot(page, `install-flow-${theme}`, `${name}-1600x1000`);
    await page.setViewportSize({ width: 1180, height: 760 });
  };

  it('an install runs through its steps to success; hidden, the banner keeps it', async () => {
    const installed = makeRecord({ pluginId: 'tuna', installedVersion: '1.9.0', installLocation: PLUGINS, installedFiles: ['tuna/bin/64bit/tuna.dll'] });
    const page = await open('installed', {
      bootstrap: [{ ok: settled(theme, { installedPlugins: [makeRecord({ pluginId: 'tuna', installedVersion: '1.8.0', installLocation: PLUGINS })] }) }, { ok: settled(theme, { installedPlugins: [installed] }) }],
      install_plugin: { ok: makeInstallResponse({ message: 'Tuna 1.9.0 was installed.', installedPlugin: installed }), held: true },
    });
    await page.getByText('Update available').waitFor();
    await shot(page, 'installed-update-available');
    await page.getByRole('button', { name: 'Reinstall' }).click();
    await emit(page, { stage: 'downloading', progress: 42, message: 'Downloading package', detail: '4.2 of 10 MB' });
    const dialog = page.getByRole('dialog', { name: 'Installing plugin' });
    await dialog.getByText('4.2 of 10 MB').waitFor();
    expect(await dialog.locator('[aria-current="step"]').textContent()).toContain('Downloading');
    await shot(page, 'progress-downloading');
    await page.keyboard.press('Escape');
    await page.getByTestId('install-status-banner').getByText('Click to reopen progress').waitFor();
    await shot(page, 'banner-running');
    await page.getByTestId('install-status-banner').getByRole('button').first().click();
    await emit(page, { stage: 'completed', progress: 100, message: 'Installed', terminal: true });
    await releaseReplies(page, 'install_plugin');
    await page.getByRole('dialog', { name: 'Installation completed' }).getByText('Tuna 1.9.0 was installed.').first().waitFor();
    await shot(page, 'success');
    const install = (await bridgeCalls(page)).find((call) => call.cmd === 'install_plugin');
    // A GitHub source resolves its own release: no package is named.
    expect(install?.args).toEqual({ request: { pluginId: 'tuna', overwrite: true } });
    await page.getByRole('button', { name: 'Close', exact: true }).last().click();
    await page.getByTestId('install-status-banner').waitFor({ state: 'detached' });
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('a conflict asks to overwrite and installs again with overwrite', async () => {
    const page = await open('installed', {
      bootstrap: { ok: settled(theme, { installHistory: [removal('tuna', 'Tuna')] }) },
      install_plugin: [
        { ok: makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files already exist.', conflicts: Array.from({ length: 10 }, (_, i) => `${PLUGINS}\\tuna\\file${i}.dll`) }) },
        { ok: makeInstallResponse({ message: 'Tuna was installed.', installedPlugin: makeRecord({ pluginId: 'tuna', installedVersion: '1.9.0' }) }) },
      ],
    });
    let question = '';
    page.on('dialog', (dialog) => {
      question = dialog.message();
      void dialog.accept();
    });
    await page.getByText('Removed Plugins').waitFor();
    await shot(page, 'installed-removed');
    await page.getByRole('button', { name: 'Install again' }).click();
    await page.getByRole('dialog', { name: 'Installation completed' }).waitFor();
    expect(question).toContain('file5.dll');
    expect(question).not.toContain('file6.dll');
    expect(question.endsWith('Continue and overwrite these files?')).toBe(true);
    const installs = (await bridgeCalls(page)).filter((call) => call.cmd === 'install_plugin');
    expect(installs.map((call) => (call.args.request as { overwrite: boolean }).overwrite)).toEqual([false, true]);
  });

  it('a download can be canceled after a confirmation', async () => {
    const page = await open('installed', {
      bootstrap: { ok: settled(theme, { installHistory: [removal('tuna', 'Tuna')] }) },
      // The reply stays away while the test works through the cancel by events.
      install_plugin: { ok: makeInstallResponse({ success: false, code: 'CANCELED', message: 'The install was canceled.' }), delayMs: 60_000 },
      cancel_plugin_install: { ok: { canceled: true, message: 'Cancel requested.' }, delayMs: 200 },
    });
    await page.getByRole('button', { name: 'Install again' }).click();
    await emit(page, { stage: 'downloading', progress: 20, message: 'Downloading package' });
    await page.getByRole('button', { name: 'Cancel download' }).click();
    await page.getByRole('alertdialog', { name: 'Cancel download' }).waitFor();
    await shot(page, 'cancel-confirmation');
    await page.getByRole('alertdialog').getByRole('button', { name: 'Cancel download' }).click();
    await page.getByRole('button', { name: 'Canceling…' }).waitFor();
    expect(await page.getByRole('button', { name: 'Canceling…' }).isDisabled()).toBe(true);
    await emit(page, { stage: 'canceled', progress: 100, message: 'Download canceled', terminal: true });
    await emit(page, { stage: 'downloading', progress: 30, message: 'Late event' });
    await page.getByRole('dialog', { name: 'Installation canceled' }).waitFor();
    expect(await page.getByText('Late event').count()).toBe(0);
    await shot(page, 'canceled');
    expect((await bridgeCalls(page)).find((call) => call.cmd === 'cancel_plugin_install')?.args).toEqual({ pluginId: 'tuna' });
  });

  it('a review reply without a closing event ends the progress in the review state', async () => {
    const page = await open('installed', {
      bootstrap: { ok: settled(theme, { installHistory: [removal('tuna', 'Tuna')] }) },
      install_plugin: {
        ok: makeInstallResponse({
          success: false,
          code: 'REVIEW_REQUIRED',
          message: 'The package needs review.',
          reviewPlan: { summary: '<b>Two DLLs</b> outside the plugin folder.' } as never,
        }),
        delayMs: 600,
      },
      open_external: { ok: null },
    });
    await page.getByRole('button', { name: 'Install again' }).click();
    await emit(page, { stage: 'inspecting', progress: 70, message: 'Inspecting package' });
    const dialog = page.getByRole('dialog', { name: 'Review required' });
    await dialog.waitFor();
    await dialog.getByText('<b>Two DLLs</b> outside the plugin folder.').waitFor();
    await shot(page, 'review');
    const banner = page.getByTestId('install-status-banner');
    await banner.getByText('Click to review details').waitFor();
    await banner.getByRole('button', { name: 'Dismiss install status' }).waitFor();
    // Escape on an ended install clears it, banner and all.
    await page.keyboard.press('Escape');
    await banner.waitFor({ state: 'detached' });
  });

  it('uninstall asks first, then moves the row to removed plugins', async () => {
    const record = makeRecord({ pluginId: 'tuna', installedVersion: '1.9.0', installLocation: PLUGINS, installedFiles: ['tuna/bin/64bit/tuna.dll'] });
    const page = await open('installed', {
      bootstrap: [{ ok: settled(theme, { installedPlugins: [record] }) }, { ok: settled(theme, { installHistory: [removal('tuna', 'Tuna')] }) }],
      uninstall_plugin: { ok: { success: true, message: 'Removed 1 file.', removedFiles: 1, removedDirectories: 1 }, delayMs: 400 },
    });
    await page.getByText('Installed Plugins').waitFor();
    await shot(page, 'installed');
    await page.getByRole('button', { name: 'Remove', exact: true }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Remove Tuna?' });
    await confirm.getByText(`This will remove Tuna from ${PLUGINS}.`).waitFor();
    await shot(page, 'uninstall-confirmation');
    await confirm.getByRole('button', { name: 'Remove plugin' }).click();
    await page.getByText('Tuna was deleted.').waitFor();
    await confirm.waitFor({ state: 'detached' });
    await page.getByText('Removed Plugins').waitFor();
    expect(await page.getByText('Installed Plugins').count()).toBe(0);
  });

  it('an add-on installed outside the app is adopted from its row', async () => {
    const outside = makeRecord({ pluginId: 'tuna', installedVersion: '1.9.0', managed: false, installLocation: PLUGINS });
    const page = await open('installed', {
      bootstrap: [{ ok: settled(theme, { installedPlugins: [outside] }) }, { ok: settled(theme, { installedPlugins: [{ ...outside, managed: true, installMethod: 'managed' }] }) }],
      adopt_installation: { ok: { ...outside, managed: true }, delayMs: 300 },
    });
    await page.getByText('Installed outside the app').first().waitFor();
    await shot(page, 'installed-external');
    await page.getByRole('button', { name: 'Adopt installation' }).click();
    await page.getByText('This installation is now managed by Velkin.').waitFor();
    await page.getByText('Installed by Velkin').waitFor();
    expect((await bridgeCalls(page)).find((call) => call.cmd === 'adopt_installation')?.args).toEqual({ pluginId: 'tuna' });
  });

  it('one update installs with overwrite and the recommended package', async () => {
    const page = await open('updates', {
      bootstrap: { ok: settled(theme, { installedPlugins: [makeRecord({ pluginId: 'multi-rtmp', installedVersion: '0.5.0' })] }) },
      install_plugin: { ok: makeInstallResponse({ message: 'Tuna was updated.' }), delayMs: 4000 },
    });
    await page.getByRole('heading', { name: '1 update ready' }).waitFor();
    await shot(page, 'updates-one');
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    await page.getByRole('dialog').waitFor();
    // Nothing else starts while this install runs.
    expect(await page.getByRole('button', { name: 'Update all' }).isDisabled()).toBe(true);
    await page.waitForFunction(() =>
      (window as unknown as { __fakeBridgeCalls: Array<{ cmd: string }> }).__fakeBridgeCalls.filter((c) => c.cmd === 'bootstrap').length >= 2,
    );
    expect((await bridgeCalls(page)).find((call) => call.cmd === 'install_plugin')?.args).toEqual({
      request: { pluginId: 'multi-rtmp', packageId: 'rtmp-win', overwrite: true },
    });
  });

  it('"Update all" goes one at a time and stops at a failure, saying which', async () => {
    const older = [makeRecord({ pluginId: 'tuna', installedVersion: '1.8.0' }), makeRecord({ pluginId: 'scene-switcher', installedVersion: '1.0.0' }), makeRecord({ pluginId: 'multi-rtmp', installedVersion: '0.1.0' })];
    const page = await open('updates', {
      bootstrap: { ok: settled(theme, { installedPlugins: older }) },
      install_plugin: [
        { ok: makeInstallResponse({ message: 'Tuna was updated.' }), delayMs: 300 },
        { ok: makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'The download failed.' }), delayMs: 300 },
        { ok: makeInstallResponse({ message: 'Should not run.' }) },
      ],
    });
    await page.getByRole('heading', { name: '3 updates ready' }).waitFor();
    await shot(page, 'updates-three');
    await page.getByRole('button', { name: 'Update all' }).click();
    // The run's toast is held while the install dialog shows the failure.
    await page.getByRole('dialog', { name: 'Installation failed' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByText(`Update all stopped: ${scenes.name} could not be updated. 1 update was not started.`).waitFor();
    await shot(page, 'update-all-stopped');
    const installs = (await bridgeCalls(page)).filter((call) => call.cmd === 'install_plugin');
    expect(installs.map((call) => (call.args.request as { pluginId: string }).pluginId)).toEqual(['tuna', 'scene-switcher']);
  });

  it('empty states', async () => {
    const page = await open('installed', { bootstrap: { ok: settled(theme) } });
    await page.getByText('No tracked plugins').waitFor();
    expect(await page.getByText('0 visible items').count()).toBe(1);
    await shot(page, 'installed-empty');
    await page.goto(`${ctx.server.url}#/updates`);
    await page.getByText('No updates available').waitFor();
    expect(await page.getByRole('button', { name: 'Update all' }).isDisabled()).toBe(true);
    await shot(page, 'updates-empty');
  });
});
