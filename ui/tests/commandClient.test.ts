import { describe, expect, it, vi } from 'vitest';
import { MISSING_BRIDGE_MESSAGE } from '../api/bridge';
import { commandNames, type CommandName } from '../api/commands';
import {
  commandClient,
  getEnvironment,
  isDesktopForSupport,
  isDesktopShell,
  readAppVersion,
  toErrorMessage,
} from '../api/commandClient';
import { makeSettings } from './fixtures';
import { installFakeBridge } from './bridgeFake';

describe('command calls', () => {
  const settings = makeSettings({ theme: 'light' });
  // The command column is typed by the native table's generated list of names.
  const table: Array<[string, () => Promise<unknown>, CommandName, Record<string, unknown>]> = [
    ['bootstrap', () => commandClient.bootstrap(), 'bootstrap', {}],
    ['detectObs', () => commandClient.detectObs(), 'detect_obs', {}],
    ['chooseObsDirectory', () => commandClient.chooseObsDirectory(), 'choose_obs_directory', {}],
    ['saveObsPath', () => commandClient.saveObsPath('C:\\obs'), 'save_obs_path', { path: 'C:\\obs' }],
    ['saveAppSettings', () => commandClient.saveAppSettings(settings), 'save_app_settings', { settings }],
    ['installPlugin (id only)', () => commandClient.installPlugin({ pluginId: 'tuna', packageId: undefined, overwrite: undefined }), 'install_plugin', { request: { pluginId: 'tuna' } }],
    ['installPlugin (null package)', () => commandClient.installPlugin({ pluginId: 'tuna', packageId: null }), 'install_plugin', { request: { pluginId: 'tuna', packageId: null } }],
    ['cancelPluginInstall', () => commandClient.cancelPluginInstall('tuna'), 'cancel_plugin_install', { pluginId: 'tuna' }],
    ['getGitHubReleaseInfo', () => commandClient.getGitHubReleaseInfo('tuna'), 'get_github_release_info', { pluginId: 'tuna' }],
    ['uninstallPlugin', () => commandClient.uninstallPlugin('tuna'), 'uninstall_plugin', { pluginId: 'tuna' }],
    ['adoptInstallation', () => commandClient.adoptInstallation('tuna'), 'adopt_installation', { pluginId: 'tuna' }],
    ['openExternal', () => commandClient.openExternal('https://example.test'), 'open_external', { url: 'https://example.test' }],
    ['openLocalPath', () => commandClient.openLocalPath('/tmp/a.exe'), 'open_local_path', { path: '/tmp/a.exe' }],
    ['revealPath', () => commandClient.revealPath('/tmp'), 'reveal_path', { path: '/tmp' }],
    ['clearAppCache', () => commandClient.clearAppCache(), 'clear_app_cache', {}],
    ['checkAppUpdate', () => commandClient.checkAppUpdate(), 'check_app_update', {}],
    ['downloadAppUpdate', () => commandClient.downloadAppUpdate(), 'download_app_update', {}],
    ['installAppUpdate', () => commandClient.installAppUpdate(), 'install_app_update', {}],
    ['exportLogs', () => commandClient.exportLogs(), 'export_logs', {}],
    ['resetAppState', () => commandClient.resetAppState(), 'reset_app_state', {}],
    [
      'captureAnalyticsEvent',
      () => commandClient.captureAnalyticsEvent({ apiKey: 'k', apiHost: 'h', eventName: 'e', distinctId: 'd', timestamp: undefined }),
      'capture_analytics_event',
      { request: { apiKey: 'k', apiHost: 'h', eventName: 'e', distinctId: 'd' } },
    ],
    [
      'captureAnalyticsEvent (a date among the properties)',
      () =>
        commandClient.captureAnalyticsEvent({
          apiKey: 'k',
          apiHost: 'h',
          eventName: 'e',
          distinctId: 'd',
          properties: { at: new Date(Date.UTC(2025, 2, 5)), skipped: undefined },
        }),
      'capture_analytics_event',
      { request: { apiKey: 'k', apiHost: 'h', eventName: 'e', distinctId: 'd', properties: { at: '2025-03-05T00:00:00.000Z' } } },
    ],
    [
      'submitSupportRequest',
      () => commandClient.submitSupportRequest({ kind: 'bug', email: 'a@b.test', message: 'm', appVersion: '1.1.5', installId: 'i', platform: 'Linux' }),
      'submit_support_request',
      { request: { kind: 'bug', email: 'a@b.test', message: 'm', appVersion: '1.1.5', installId: 'i', platform: 'Linux' } },
    ],
  ];

  it.each(table)('%s sends its command name and argument keys', async (_name, call, command, args) => {
    const fake = installFakeBridge({ [command]: () => 'reply' });
    await expect(call()).resolves.toBe('reply');
    expect(fake.invoke).toHaveBeenCalledTimes(1);
    expect(fake.invoke.mock.calls[0][0]).toBe(command);
    expect(JSON.stringify(fake.invoke.mock.calls[0][1])).toBe(JSON.stringify(args));
  });

  it('names only commands of the native table', () => {
    for (const [, , command] of table) expect(commandNames).toContain(command);
  });

  it('passes a native rejection text through unchanged', async () => {
    installFakeBridge({ detect_obs: () => Promise.reject('  I/O error: denied  ') });
    await expect(commandClient.detectObs()).rejects.toBe('  I/O error: denied  ');
  });
});

describe('toErrorMessage', () => {
  it.each([
    ['Network error: refused', 'Network error: refused'],
    ['  spaced text  ', '  spaced text  '],
    ['   ', 'fallback'],
    ['', 'fallback'],
    [new Error('from the page'), 'from the page'],
    [{ message: '' }, 'fallback'],
    [{ message: '  ' }, 'fallback'],
    [{ message: 42 }, 'fallback'],
    [null, 'fallback'],
    [undefined, 'fallback'],
    [42, 'fallback'],
  ])('%j -> %j', (error, expected) => {
    expect(toErrorMessage(error, 'fallback')).toBe(expected);
  });
});

describe('environment', () => {
  it('runs as "web" without the bridge and fails every call at once', async () => {
    expect(isDesktopShell()).toBe(false);
    expect(getEnvironment()).toBe('web');
    await expect(commandClient.bootstrap()).rejects.toThrow(MISSING_BRIDGE_MESSAGE);
    await expect(commandClient.onInstallProgress(() => {})).rejects.toThrow(MISSING_BRIDGE_MESSAGE);
    expect(toErrorMessage(await commandClient.bootstrap().catch((e: unknown) => e), 'x')).toBe(MISSING_BRIDGE_MESSAGE);
  });

  it('runs as "desktop" with the bridge', () => {
    installFakeBridge();
    expect(getEnvironment()).toBe('desktop');
  });

  it('lets the support form count the shell page API object as desktop too', () => {
    expect(isDesktopForSupport()).toBe(false);
    window.__VELKIN__ = {};
    expect(isDesktopForSupport()).toBe(true);
    expect(getEnvironment()).toBe('web');
  });
});

describe('event subscriptions', () => {
  it('hands only the payload to the handler and unsubscribes in both places', async () => {
    const fake = installFakeBridge();
    const handler = vi.fn();
    const unsubscribe = await commandClient.onInstallProgress(handler);
    const listen = fake.invoke.mock.calls.find(([cmd]) => cmd === 'plugin:event|listen');
    expect(listen?.[1]).toEqual({ event: 'install-progress', target: { kind: 'Any' }, handler: 1 });

    fake.emit('install-progress', { pluginId: 'tuna', stage: 'downloading', progress: 40, message: 'Downloading' });
    fake.emit('app-update-progress', { stage: 'started' });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ pluginId: 'tuna', stage: 'downloading', progress: 40, message: 'Downloading' });

    await unsubscribe();
    expect(fake.bridge.unregisterCallback).toHaveBeenCalledWith(1);
    expect(fake.invoke).toHaveBeenLastCalledWith('plugin:event|unlisten', { event: 'install-progress', eventId: 100 });
    fake.emit('install-progress', { pluginId: 'tuna' });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('drops the page-side callback when the subscription is refused', async () => {
    const fake = installFakeBridge();
    fake.invoke.mockImplementationOnce(async () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    });
    await expect(commandClient.onAppUpdateProgress(() => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(fake.bridge.unregisterCallback).toHaveBeenCalledWith(1);
  });
});

describe('program version', () => {
  it('comes from the native side once; a failed read is tried again', async () => {
    delete window.__VELKIN_INTERNALS__;
    expect(await readAppVersion()).toBe('unknown');
    const fake = installFakeBridge({ 'plugin:app|version': () => '2.4.0' });
    expect(await readAppVersion()).toBe('2.4.0');
    expect(await readAppVersion()).toBe('2.4.0');
    expect(fake.invoke.mock.calls.filter(([cmd]) => cmd === 'plugin:app|version')).toHaveLength(1);
    delete window.__VELKIN_INTERNALS__;
  });
});
