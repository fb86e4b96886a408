import { describe, expect, it, vi } from 'vitest';
import { createAppStore, type AppStoreDeps } from '../store/appStore';
import {
  CATALOG_VIEW_MODE_KEY,
  DISMISSED_APP_UPDATE_VERSION_KEY,
  INSTALL_ID_KEY,
  RECENT_SEARCHES_KEY,
  type KeyValueStorage,
} from '../lib/storage';
import type { BootstrapPayload } from '../api/types';
import { makeBootstrap, makeDetection, makeEntry, makeInstallResponse, makeRecord, makeSettings, makeSnapshot } from './fixtures';

function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    read: (key) => data.get(key) ?? null,
    write: (key, value) => {
      data.set(key, value);
      return true;
    },
    remove: (key) => {
      data.delete(key);
    },
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(options: { client?: Partial<Record<string, ReturnType<typeof vi.fn>>>; storage?: Record<string, string>; confirm?: boolean } = {}) {
  const client = {
    bootstrap: vi.fn(async () => makeBootstrap()),
    detectObs: vi.fn(),
    chooseObsDirectory: vi.fn(),
    saveObsPath: vi.fn(),
    saveAppSettings: vi.fn(async (settings: unknown) => settings),
    installPlugin: vi.fn(),
    cancelPluginInstall: vi.fn(),
    getGitHubReleaseInfo: vi.fn(),
    uninstallPlugin: vi.fn(),
    adoptInstallation: vi.fn(),
    openExternal: vi.fn(async () => null),
    openLocalPath: vi.fn(async () => null),
    revealPath: vi.fn(async () => null),
    clearAppCache: vi.fn(),
    checkAppUpdate: vi.fn(),
    downloadAppUpdate: vi.fn(),
    installAppUpdate: vi.fn(),
    exportLogs: vi.fn(),
    resetAppState: vi.fn(),
    captureAnalyticsEvent: vi.fn(),
    submitSupportRequest: vi.fn(),
    ...options.client,
  };
  const notify = { success: vi.fn(), error: vi.fn(), message: vi.fn() };
  const track = vi.fn();
  const confirm = vi.fn(() => options.confirm ?? false);
  const storage = memoryStorage(options.storage);
  const store = createAppStore({
    client: client as unknown as AppStoreDeps['client'],
    notify,
    track,
    confirm,
    storage,
    now: () => new Date('2025-03-05T10:00:00.000Z'),
  });
  return { store, client, notify, track, confirm, storage };
}

async function loaded(bootstrap: BootstrapPayload, options: Parameters<typeof setup>[0] = {}) {
  const ctx = setup({ ...options, client: { bootstrap: vi.fn(async () => bootstrap), ...options.client } });
  await ctx.store.getState().loadApp();
  ctx.client.bootstrap.mockClear();
  return ctx;
}

describe('initial state and local storage', () => {
  it.each([
    [{}, 'list', null],
    [{ [CATALOG_VIEW_MODE_KEY]: 'grid', [DISMISSED_APP_UPDATE_VERSION_KEY]: '1.2.0' }, 'grid', '1.2.0'],
    [{ [CATALOG_VIEW_MODE_KEY]: 'Grid' }, 'list', null],
  ])('reads stored preferences %#', (stored, viewMode, dismissed) => {
    const { store } = setup({ storage: stored });
    expect(store.getState().catalogViewMode).toBe(viewMode);
    expect(store.getState().dismissedAppUpdateVersion).toBe(dismissed);
    expect(store.getState().isBootstrapping).toBe(true);
    expect(store.getState().selectedCategory).toBe('Compatible');
  });

  it('stores the catalogue view mode and the dismissed version', async () => {
    const { store, storage, client } = setup({ client: { checkAppUpdate: vi.fn(async () => makeSnapshot({ latestVersion: '1.3.0' })) } });
    store.getState().setCatalogViewMode('grid');
    expect(storage.data.get(CATALOG_VIEW_MODE_KEY)).toBe('grid');
    store.getState().dismissAppUpdate();
    expect(storage.data.has(DISMISSED_APP_UPDATE_VERSION_KEY)).toBe(false);
    await store.getState().checkForAppUpdate({ silent: true });
    store.getState().dismissAppUpdate();
    expect(storage.data.get(DISMISSED_APP_UPDATE_VERSION_KEY)).toBe('1.3.0');
    expect(client.checkAppUpdate).toHaveBeenCalledTimes(1);
  });
});

describe('loadApp', () => {
  it('shares the running load until the store changes something, then loads again once it ends', async () => {
    const gates = [deferred<BootstrapPayload>(), deferred<BootstrapPayload>()];
    const { store, client } = setup({ client: { bootstrap: vi.fn(() => gates[client.bootstrap.mock.calls.length - 1].promise) } });
    const first = store.getState().loadApp();
    const second = store.getState().loadApp({ silent: true });
    expect(second).toBe(first);
    expect(store.getState().isBootstrapping).toBe(true);
    gates[0].resolve(makeBootstrap());
    await Promise.all([first, second]);
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
    expect(store.getState().isBootstrapping).toBe(false);
    expect(store.getState().bootstrap).not.toBeNull();

    // A change while a load runs: a later caller needs a snapshot asked for after it.
    const stale = makeBootstrap({ settings: makeSettings({ obsPath: null }) });
    gates.splice(0, 2, deferred<BootstrapPayload>(), deferred<BootstrapPayload>());
    client.bootstrap.mockClear();
    const running = store.getState().loadApp({ silent: true });
    store.getState().applyDetection(makeDetection({ storedPath: 'C:\\obs' }));
    const after = store.getState().loadApp({ silent: true });
    expect(after).not.toBe(running);
    expect(store.getState().loadApp({ silent: true })).toBe(after);
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
    gates[0].resolve(stale);
    await running;
    expect(store.getState().bootstrap?.settings.obsPath).toBe('C:\\obs');
    expect(client.bootstrap).toHaveBeenCalledTimes(2);
    gates[1].resolve(makeBootstrap({ settings: makeSettings({ obsPath: 'C:\\obs', setupCompleted: true }) }));
    await expect(after).resolves.toBe(true);
    expect(store.getState().bootstrap?.settings).toMatchObject({ obsPath: 'C:\\obs', setupCompleted: true });
  });

  it('reports a failed load as boot error and toast, keeping what was held', async () => {
    const { store, client, notify } = setup();
    client.bootstrap.mockRejectedValueOnce('I/O error: permission denied');
    await expect(store.getState().loadApp()).resolves.toBe(false);
    expect(store.getState()).toMatchObject({ bootError: 'I/O error: permission denied', isBootstrapping: false, bootstrap: null });
    expect(notify.error).toHaveBeenCalledWith('I/O error: permission denied');

    await expect(store.getState().loadApp()).resolves.toBe(true);
    const held = store.getState().bootstrap;
    client.bootstrap.mockRejectedValueOnce({ message: '' });
    await store.getState().loadApp({ silent: true });
    expect(store.getState().bootstrap).toBe(held);
    expect(store.getState().bootError).toBeNull();
    expect(notify.error).toHaveBeenLastCalledWith('Failed to load the desktop app state.');
  });
});

describe('updateSettings', () => {
  it('shows the new value at once and keeps the saved record', async () => {
    const gate = deferred<unknown>();
    const { store, client } = await loaded(makeBootstrap({ settings: makeSettings({ theme: 'dark' }) }), {
      client: { saveAppSettings: vi.fn(() => gate.promise) },
    });
    const pending = store.getState().updateSettings({ theme: 'light' });
    expect(store.getState().bootstrap?.settings.theme).toBe('light');
    expect(store.getState().isSettingsWorking).toBe(true);
    expect(client.saveAppSettings).toHaveBeenCalledWith(makeSettings({ theme: 'light' }));
    gate.resolve(makeSettings({ theme: 'light', language: 'Deutsch' }));
    await pending;
    expect(store.getState().bootstrap?.settings.language).toBe('Deutsch');
    expect(store.getState().isSettingsWorking).toBe(false);
    expect(client.detectObs).not.toHaveBeenCalled();
  });

  it('rolls back when the save is refused and answers the reason', async () => {
    const { store, notify } = await loaded(makeBootstrap(), {
      client: { saveAppSettings: vi.fn(async () => Promise.reject('Could not enable launch on startup: denied')) },
    });
    const failure = await store.getState().updateSettings({ launchOnStartup: false, theme: 'light' });
    expect(store.getState().bootstrap?.settings).toEqual(makeSettings());
    expect(notify.error).toHaveBeenCalledWith('Could not enable launch on startup: denied');
    expect(failure).toBe('Could not enable launch on startup: denied');
    expect(store.getState().isSettingsWorking).toBe(false);
  });

  it('runs a detection after a scope change; a failed one keeps the scope that was saved', async () => {
    const detection = makeDetection({ storedPath: 'C:\\obs', installTargetLabel: 'Shared OBS plugin folder' });
    const ok = await loaded(makeBootstrap(), { client: { detectObs: vi.fn(async () => detection) } });
    expect(await ok.store.getState().updateSettings({ installScope: 'global' })).toBeNull();
    expect(ok.store.getState().bootstrap?.obsDetection).toBe(detection);
    expect(ok.store.getState().bootstrap?.settings).toMatchObject({ installScope: 'global', obsPath: 'C:\\obs', setupCompleted: true });

    const failing = await loaded(makeBootstrap(), { client: { detectObs: vi.fn(async () => Promise.reject('')) } });
    const failure = await failing.store.getState().updateSettings({ installScope: 'global' });
    expect(failing.client.saveAppSettings).toHaveBeenCalledWith(expect.objectContaining({ installScope: 'global' }));
    expect(failing.store.getState().bootstrap?.settings.installScope).toBe('global');
    expect(failure).toBe('Automatic detection could not be completed.');
    expect(failing.notify.error).toHaveBeenCalledWith('Automatic detection could not be completed.');
  });

  it('does nothing without a bootstrap', async () => {
    const { store, client } = setup();
    await store.getState().updateSettings({ theme: 'light' });
    expect(client.saveAppSettings).not.toHaveBeenCalled();
  });
});

describe('setup actions', () => {
  it('detection tells its caller whether it was applied', async () => {
    const { store, client, notify } = await loaded(makeBootstrap());
    client.detectObs.mockResolvedValueOnce(makeDetection({ isValid: true, storedPath: 'C:\\OBS' }));
    await expect(store.getState().detectObs()).resolves.toBe(true);
    expect(store.getState().bootstrap?.settings.obsPath).toBe('C:\\OBS');
    client.detectObs.mockRejectedValueOnce('bridge gone');
    await expect(store.getState().detectObs()).resolves.toBe(false);
    expect(notify.error).toHaveBeenCalledWith('bridge gone');
    expect(store.getState().isSetupWorking).toBe(false);
  });

  it('reloads after a saved folder and keeps the setup flag stored', async () => {
    const saved = makeDetection({ storedPath: '/opt/obs-studio', isValid: true });
    const reloaded = makeBootstrap({ settings: makeSettings({ obsPath: '/opt/obs-studio', setupCompleted: false }) });
    const { store, client } = await loaded(makeBootstrap(), {
      client: { saveObsPath: vi.fn(async () => saved) },
    });
    client.bootstrap.mockResolvedValue(reloaded);
    await store.getState().saveObsPath('/opt/obs-studio/bin/64bit');
    expect(client.saveObsPath).toHaveBeenCalledWith('/opt/obs-studio/bin/64bit');
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
    expect(client.saveAppSettings).toHaveBeenCalledWith({ ...reloaded.settings, setupCompleted: true });
    expect(store.getState().bootstrap?.settings).toMatchObject({ obsPath: '/opt/obs-studio', setupCompleted: true });
    expect(store.getState().isSetupWorking).toBe(false);
  });

  it('does not save the settings again when the reload already says complete', async () => {
    const saved = makeDetection({ storedPath: '/opt/obs-studio' });
    const { store, client } = await loaded(makeBootstrap(), { client: { chooseObsDirectory: vi.fn(async () => saved) } });
    client.bootstrap.mockResolvedValue(makeBootstrap({ settings: makeSettings({ obsPath: '/opt/obs-studio', setupCompleted: true }) }));
    await store.getState().chooseObsDirectory();
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
    expect(client.saveAppSettings).not.toHaveBeenCalled();
  });

  it.each([
    ['saveObsPath without a stored path', 'saveObsPath', async () => makeDetection({ message: 'Not an OBS folder.' }), 'Not an OBS folder.'],
    ['saveObsPath refused', 'saveObsPath', async () => Promise.reject('/x is not a valid OBS location: expected a folder containing OBS binaries such as bin/64bit/obs64.exe'), '/x is not a valid OBS location: expected a folder containing OBS binaries such as bin/64bit/obs64.exe'],
    ['chooser failing', 'chooseObsDirectory', async () => Promise.reject(null), 'Could not open the folder chooser.'],
    ['detection failing', 'detectObs', async () => Promise.reject(''), 'Automatic detection could not be completed.'],
  ] as const)('%s shows an error toast and no reload', async (_name, action, reply, text) => {
    const command = action === 'saveObsPath' ? 'saveObsPath' : action;
    const { store, client, notify } = await loaded(makeBootstrap(), { client: { [command]: vi.fn(reply) } });
    await (action === 'saveObsPath' ? store.getState().saveObsPath('/x') : store.getState()[action]());
    expect(notify.error).toHaveBeenCalledWith(text);
    expect(client.bootstrap).not.toHaveBeenCalled();
    expect(store.getState().isSetupWorking).toBe(false);
  });

  it('a cancelled picker shows the returned detection and no toast', async () => {
    const detection = makeDetection({ message: 'Still nothing found.' });
    const { store, notify, client } = await loaded(makeBootstrap(), { client: { chooseObsDirectory: vi.fn(async () => detection) } });
    await store.getState().chooseObsDirectory();
    expect(store.getState().bootstrap?.obsDetection).toBe(detection);
    expect(notify.error).not.toHaveBeenCalled();
    expect(client.bootstrap).not.toHaveBeenCalled();
  });

  it('detect again completes setup locally when a stored path comes back', async () => {
    const { store } = await loaded(makeBootstrap(), { client: { detectObs: vi.fn(async () => makeDetection({ storedPath: 'C:\\obs' })) } });
    await store.getState().detectObs();
    expect(store.getState().bootstrap?.settings).toMatchObject({ obsPath: 'C:\\obs', setupCompleted: true });
  });
});

describe('installPlugin', () => {
  const entry = makeEntry({ id: 'tuna', name: 'Tuna', manualInstallUrl: 'https://obsproject.com/forum/resources/tuna.843/' });
  const base = () => makeBootstrap({ plugins: [entry], installedPlugins: [makeRecord({ pluginId: 'tuna', installedVersion: '1.0.0' })] });

  it('records a successful install, toasts and reloads silently', async () => {
    const installed = makeRecord({ pluginId: 'tuna', installedVersion: '1.9.0' });
    const { store, client, notify, track } = await loaded(base(), {
      client: { installPlugin: vi.fn(async () => makeInstallResponse({ installedPlugin: installed, message: 'Tuna was installed.' })) },
    });
    const pending = store.getState().installPlugin('tuna');
    expect(store.getState().installProgress).toEqual({
      pluginId: 'tuna',
      stage: 'preparing',
      progress: 4,
      message: 'Preparing installation',
      detail: 'Starting plugin install workflow.',
    });
    expect(store.getState().isInstallProgressVisible).toBe(true);
    const gate = deferred<BootstrapPayload>();
    client.bootstrap.mockImplementationOnce(() => gate.promise);
    await Promise.resolve();
    await Promise.resolve();
    expect(store.getState().bootstrap?.installedPlugins).toEqual([installed]);
    gate.resolve(base());
    await pending;
    expect(client.installPlugin).toHaveBeenCalledWith({ pluginId: 'tuna' });
    expect(notify.success).toHaveBeenCalledWith('Tuna was installed.');
    expect(track.mock.calls.map(([name]) => name)).toEqual(['plugin_install_start', 'plugin_install_success']);
    expect(track.mock.calls[0][1]).toMatchObject({ pluginId: 'tuna', installState: 'managed', installSource: 'auto', overwrite: false, packageId: null });
    expect(store.getState().isBootstrapping).toBe(false);
  });

  it.each([
    ['installer started', { installerStarted: true }, 'success'],
    ['manual installer', { manualInstallerPath: 'C:\\Downloads\\Velkin\\setup.exe' }, 'message'],
    ['no record, no installer', {}, null],
  ] as const)('success toast kind: %s', async (_name, patch, kind) => {
    const { store, notify } = await loaded(base(), { client: { installPlugin: vi.fn(async () => makeInstallResponse({ message: 'Done.', ...patch })) } });
    await store.getState().installPlugin('tuna', { packageId: 'win' });
    for (const which of ['success', 'message', 'error'] as const) {
      expect(notify[which]).toHaveBeenCalledTimes(which === kind ? 1 : 0);
    }
  });

  it('a canceled run shows the canceled record, no toast, no failure event', async () => {
    const { store, notify, track, client } = await loaded(base(), {
      client: { installPlugin: vi.fn(async () => makeInstallResponse({ success: false, code: 'CANCELED', message: 'The install was canceled.' })) },
    });
    await store.getState().installPlugin('tuna');
    expect(store.getState().installProgress).toEqual({
      pluginId: 'tuna',
      stage: 'canceled',
      progress: 100,
      message: 'Download canceled',
      detail: 'The install was canceled.',
      terminal: true,
    });
    expect(notify.error).not.toHaveBeenCalled();
    expect(track.mock.calls.map(([name]) => name)).toEqual(['plugin_install_start']);
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
  });

  it('asks before overwriting with the first six conflicts, then reruns with overwrite', async () => {
    const conflicts = Array.from({ length: 8 }, (_, i) => `obs-plugins/64bit/file-${i + 1}.dll`);
    const install = vi
      .fn()
      .mockResolvedValueOnce(makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files already exist.', conflicts }))
      .mockResolvedValueOnce(makeInstallResponse({ message: 'Installed.' }));
    const { store, confirm, track } = await loaded(base(), { client: { installPlugin: install }, confirm: true });
    await store.getState().installPlugin('tuna', { packageId: 'win' });
    expect(confirm).toHaveBeenCalledWith(
      ['Files already exist.', conflicts.slice(0, 6).join('\n'), 'Continue and overwrite these files?'].join('\n\n'),
    );
    expect(install.mock.calls[1][0]).toEqual({ pluginId: 'tuna', packageId: 'win', overwrite: true });
    expect(track.mock.calls.map(([name, props]) => [name, props.overwrite ?? props.code])).toEqual([
      ['plugin_install_start', false],
      ['plugin_install_fail', 'FILE_CONFLICT'],
      ['plugin_install_start', true],
      ['plugin_install_success', undefined],
    ]);
  });

  it('a declined overwrite, or a conflict while overwriting, ends in an error toast', async () => {
    const conflict = makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files already exist.' });
    const declined = await loaded(base(), { client: { installPlugin: vi.fn(async () => conflict) }, confirm: false });
    await declined.store.getState().installPlugin('tuna');
    expect(declined.notify.error).toHaveBeenCalledWith('Files already exist.');
    expect(declined.client.installPlugin).toHaveBeenCalledTimes(1);

    const forced = await loaded(base(), { client: { installPlugin: vi.fn(async () => conflict) } });
    await forced.store.getState().installPlugin('tuna', { overwrite: true });
    expect(forced.confirm).not.toHaveBeenCalled();
    expect(forced.notify.error).toHaveBeenCalledWith('Files already exist.');
  });

  it('a review-only plan shows no toast; a manual-only entry opens its guide', async () => {
    const review = await loaded(base(), {
      client: { installPlugin: vi.fn(async () => makeInstallResponse({ success: false, code: 'REVIEW_REQUIRED', message: 'Review required' })) },
    });
    await review.store.getState().installPlugin('tuna');
    expect(review.notify.error).not.toHaveBeenCalled();
    expect(review.track.mock.calls.at(-1)?.[0]).toBe('plugin_install_fail');

    const manual = await loaded(base(), {
      client: { installPlugin: vi.fn(async () => makeInstallResponse({ success: false, code: 'MANUAL_ONLY', message: 'Manual only' })) },
    });
    await manual.store.getState().installPlugin('tuna');
    expect(manual.client.openExternal).toHaveBeenCalledWith('https://obsproject.com/forum/resources/tuna.843/');
    expect(manual.notify.error).not.toHaveBeenCalled();
  });

  it('a rejected command leaves a terminal error record', async () => {
    const { store, notify, track, client } = await loaded(base(), { client: { installPlugin: vi.fn(async () => Promise.reject('  ')) } });
    await expect(store.getState().installPlugin('tuna')).resolves.toBeUndefined();
    expect(store.getState().installProgress).toMatchObject({ stage: 'error', progress: 100, message: 'Installation failed', detail: 'Unexpected plugin install failure.', terminal: true });
    expect(notify.error).toHaveBeenCalledWith('Unexpected plugin install failure.');
    expect(track.mock.calls.at(-1)?.[1]).toMatchObject({ code: 'unexpected-error' });
    expect(client.bootstrap).not.toHaveBeenCalled();
  });
});

describe('an earlier install run beside a later one', () => {
  const switcher = makeEntry({ id: 'advanced-scene-switcher', name: 'Advanced Scene Switcher' });
  const rtmp = makeEntry({ id: 'obs-multi-rtmp', name: 'Multiple RTMP Output' });
  const review = makeInstallResponse({
    success: false,
    code: 'REVIEW_REQUIRED',
    message: 'This package needs review.',
    reviewPlan: { detectedKind: 'ambiguous', summary: 'The archive holds no plugin module.', nextAction: 'Review it.', items: [] },
  });

  it.each([
    ['a review', review, 'message', 'Advanced Scene Switcher — Review required: The archive holds no plugin module.'],
    ['a failure', makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'HTTP 502' }), 'error', 'Advanced Scene Switcher — Installation failed: HTTP 502'],
    ['a refused conflict', makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files already exist.' }), 'error', 'Advanced Scene Switcher — Installation failed: Files already exist.'],
    ['a cancel', makeInstallResponse({ success: false, code: 'CANCELED', message: 'The install was canceled.' }), 'message', 'Advanced Scene Switcher — Installation canceled: The install was canceled.'],
    ['a success', makeInstallResponse({ message: 'Advanced Scene Switcher was installed successfully.', installedPlugin: makeRecord({ pluginId: 'advanced-scene-switcher' }) }), 'success', 'Advanced Scene Switcher was installed successfully.'],
    ['a failed command', 'Bridge gone', 'error', 'Advanced Scene Switcher — Installation failed: Bridge gone'],
  ] as const)('%s of the earlier run is a toast and leaves the later run shown', async (name, reply, kind, text) => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const { store, notify, confirm, client } = await loaded(makeBootstrap({ plugins: [switcher, rtmp] }), {
      client: {
        installPlugin: vi.fn(({ pluginId }) => (pluginId === switcher.id ? first.promise : second.promise)),
        cancelPluginInstall: vi.fn(async () => ({ canceled: true, message: 'Canceling.' })),
      },
      confirm: true,
    });
    const earlier = store.getState().installPlugin(switcher.id);
    store.getState().hideInstallProgress();
    const later = store.getState().installPlugin(rtmp.id);
    store.getState().handleInstallProgress({ pluginId: rtmp.id, stage: 'downloading', progress: 20, message: 'Downloading' });
    await store.getState().cancelInstall(rtmp.id);
    const shown = () => {
      const { installRun, installProgress, isInstallProgressVisible, lastInstallResponse, lastInstallRequest, cancelingInstallPluginId } = store.getState();
      return { installRun, installProgress, isInstallProgressVisible, lastInstallResponse, lastInstallRequest, cancelingInstallPluginId };
    };
    const before = shown();
    // The engine's closing event of the earlier run comes before its reply.
    store.getState().handleInstallProgress({ pluginId: switcher.id, stage: 'review', progress: 100, message: 'Review required', terminal: true });
    if (typeof reply === 'string') first.reject(reply);
    else first.resolve(reply);
    await earlier;

    expect(shown()).toEqual(before);
    expect(before).toMatchObject({ lastInstallRequest: { pluginId: rtmp.id }, installProgress: { pluginId: rtmp.id, stage: 'downloading' }, cancelingInstallPluginId: rtmp.id });
    expect(notify[kind]).toHaveBeenCalledWith(text);
    expect(confirm).not.toHaveBeenCalled();
    // What the earlier run changed on disk still reaches the page.
    expect(client.bootstrap).toHaveBeenCalledTimes(kind === 'success' || name === 'a cancel' ? 1 : 0);

    second.resolve(makeInstallResponse({ success: false, code: 'CANCELED', message: 'Canceled.' }));
    await later;
    expect(store.getState()).toMatchObject({ lastInstallResponse: { code: 'CANCELED' }, installProgress: { pluginId: rtmp.id, stage: 'canceled' }, cancelingInstallPluginId: null });
  });
});

describe('install progress events', () => {
  it('keeps a canceled record against late events of the same plugin', async () => {
    const { store } = setup();
    store.getState().handleInstallProgress({ pluginId: 'tuna', stage: 'downloading', progress: 30, message: 'Downloading' });
    expect(store.getState().isInstallProgressVisible).toBe(true);
    store.getState().hideInstallProgress();
    store.getState().handleInstallProgress({ pluginId: 'tuna', stage: 'downloading', progress: 50, message: 'Downloading' });
    expect(store.getState().isInstallProgressVisible).toBe(false);

    store.setState({ cancelingInstallPluginId: 'tuna' });
    const canceled = { pluginId: 'tuna', stage: 'canceled' as const, progress: 100, message: 'Download canceled', terminal: true };
    store.getState().handleInstallProgress(canceled);
    expect(store.getState().cancelingInstallPluginId).toBeNull();
    store.setState({ cancelingInstallPluginId: 'tuna' });
    store.getState().handleInstallProgress({ pluginId: 'tuna', stage: 'error', progress: 100, message: 'Installation failed', terminal: true });
    expect(store.getState().installProgress).toBe(canceled);
    expect(store.getState().cancelingInstallPluginId).toBeNull();

    store.getState().handleInstallProgress({ pluginId: 'move', stage: 'preparing', progress: 4, message: 'x' });
    expect(store.getState().installProgress?.pluginId).toBe('move');
    expect(store.getState().isInstallProgressVisible).toBe(true);
  });

  it('cancelInstall keeps the marker only while the cancel was accepted', async () => {
    const refused = setup({ client: { cancelPluginInstall: vi.fn(async () => ({ canceled: false, message: 'No active install was found for that plugin.' })) } });
    await refused.store.getState().cancelInstall('tuna');
    expect(refused.store.getState().cancelingInstallPluginId).toBeNull();
    expect(refused.notify.error).toHaveBeenCalledWith('No active install was found for that plugin.');

    const accepted = setup({ client: { cancelPluginInstall: vi.fn(async () => ({ canceled: true, message: 'ok' })) } });
    await accepted.store.getState().cancelInstall('tuna');
    expect(accepted.store.getState().cancelingInstallPluginId).toBe('tuna');
  });
});

describe('uninstall', () => {
  it('drops the record, appends history and names an unknown plugin by its id', async () => {
    const record = makeRecord({ pluginId: 'gone-plugin', installedVersion: '2.1.0', managed: false, backup: { backupRoot: '/b', overwrittenFiles: [], createdFiles: [] } });
    const { store, notify, client } = await loaded(makeBootstrap({ plugins: [], installedPlugins: [record] }), {
      client: { uninstallPlugin: vi.fn(async () => ({ success: true, message: 'Removed 3 tracked file(s) from the OBS install.', removedFiles: 3, removedDirectories: 1 })) },
    });
    // The follow-up reload is not waited for; hold it so the local change shows.
    client.bootstrap.mockImplementation(() => new Promise(() => {}));
    await store.getState().uninstallPlugin('gone-plugin');
    const state = store.getState();
    expect(state.bootstrap?.installedPlugins).toEqual([]);
    expect(state.bootstrap?.installHistory.at(-1)).toEqual({
      pluginId: 'gone-plugin',
      pluginName: 'gone-plugin',
      version: '2.1.0',
      action: 'uninstall',
      managed: false,
      installLocation: record.installLocation,
      message: 'Removed 3 tracked file(s) from the OBS install.',
      timestamp: '2025-03-05T10:00:00.000Z',
      fileCount: 3,
      backupRoot: '/b',
      verificationStatus: 'verified',
    });
    expect(notify.success).toHaveBeenCalledWith('gone-plugin was deleted.');
    expect(state.uninstallingPluginId).toBeNull();
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
  });
});

describe('maintenance', () => {
  it('reset returns page state to defaults, keeps the install id and recent searches, then reloads', async () => {
    const { store, storage, client, notify } = await loaded(makeBootstrap(), {
      storage: {
        [INSTALL_ID_KEY]: 'id-1',
        [RECENT_SEARCHES_KEY]: '["tuna"]',
        [CATALOG_VIEW_MODE_KEY]: 'grid',
        [DISMISSED_APP_UPDATE_VERSION_KEY]: '1.2.0',
      },
      client: { resetAppState: vi.fn(async () => ({ message: 'App settings and tracked install history were reset. Existing OBS files were left untouched.', path: null, count: null })) },
    });
    store.setState({ searchQuery: 'tuna', selectedCategory: 'Audio', appUpdate: makeSnapshot(), appUpdateStatus: 'update-available', installProgress: { pluginId: 'x', stage: 'completed', progress: 100, message: 'x' } });
    await store.getState().resetAppData();
    expect(store.getState()).toMatchObject({
      searchQuery: '',
      selectedCategory: 'Compatible',
      catalogViewMode: 'list',
      appUpdate: null,
      appUpdateStatus: 'idle',
      dismissedAppUpdateVersion: null,
      installProgress: null,
      isSettingsWorking: false,
    });
    expect(Object.fromEntries(storage.data)).toEqual({ [INSTALL_ID_KEY]: 'id-1', [RECENT_SEARCHES_KEY]: '["tuna"]', [CATALOG_VIEW_MODE_KEY]: 'list' });
    expect(notify.success).toHaveBeenCalledWith('App settings and tracked install history were reset. Existing OBS files were left untouched.');
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
  });

  it.each([
    [new Error(''), 'The diagnostics file was written to /home/me/Downloads/velkin-diagnostics.json, but its folder could not be opened.'],
    [
      'No program is available to open /home/me/Downloads',
      'The diagnostics file was written to /home/me/Downloads/velkin-diagnostics.json, but its folder could not be opened: No program is available to open /home/me/Downloads',
    ],
  ])('export whose folder cannot be opened says where the file is (%#)', async (revealError, expected) => {
    const { store, client, notify } = setup({
      client: {
        exportLogs: vi.fn(async () => ({ message: 'Diagnostics were exported successfully.', path: '/home/me/Downloads/velkin-diagnostics.json', count: null })),
        revealPath: vi.fn(async () => Promise.reject(revealError)),
      },
    });
    const failure = await store.getState().exportLogs();
    expect(client.revealPath).toHaveBeenCalledWith('/home/me/Downloads/velkin-diagnostics.json');
    expect(notify.success).toHaveBeenCalledWith('Diagnostics were exported successfully.');
    expect(notify.error).toHaveBeenCalledWith(expected);
    expect(notify.error).not.toHaveBeenCalledWith('Could not export diagnostics.');
    expect(failure).toBe(expected);
    expect(store.getState().isSettingsWorking).toBe(false);
  });

  it('maintenance failures answer the text they showed, and successes null', async () => {
    const { store, client, notify } = await loaded(makeBootstrap(), {
      client: {
        exportLogs: vi.fn(async () => Promise.reject('I/O error: disk full')),
        clearAppCache: vi.fn(async () => ({ message: 'Cleared 2 cached items.', path: '/c', count: 2 })),
        resetAppState: vi.fn(async () =>
          Promise.reject('An add-on install is still running. Wait for it to finish or cancel it, then reset again.'),
        ),
      },
    });
    expect(await store.getState().exportLogs()).toBe('I/O error: disk full');
    expect(client.revealPath).not.toHaveBeenCalled();
    expect(await store.getState().clearCache()).toBeNull();
    expect(notify.success).toHaveBeenCalledWith('Cleared 2 cached items.');
    const held = store.getState().bootstrap;
    expect(await store.getState().resetAppData()).toBe(
      'An add-on install is still running. Wait for it to finish or cancel it, then reset again.',
    );
    expect(store.getState().bootstrap).toBe(held);
    expect(client.bootstrap).not.toHaveBeenCalled();
    expect(store.getState().isSettingsWorking).toBe(false);
  });

  it('opens only web and mail links', async () => {
    const { store, client, notify } = setup();
    await store.getState().openExternal('javascript:alert(document.cookie)');
    await store.getState().openExternal('file:///etc/passwd');
    expect(client.openExternal).not.toHaveBeenCalled();
    expect(notify.error).toHaveBeenCalledTimes(2);
    await store.getState().openExternal('https://github.com/univrsal/tuna/releases');
    expect(client.openExternal).toHaveBeenCalledWith('https://github.com/univrsal/tuna/releases');
  });
});

describe('app updates', () => {
  it('classifies a reply, tracks it and toasts only when not silent', async () => {
    const { store, notify, track } = await loaded(makeBootstrap(), {
      client: { checkAppUpdate: vi.fn(async () => makeSnapshot({ status: 'update-required', minimumSupportedVersion: '1.0.0', latestVersion: '1.1.5' })) },
    });
    await store.getState().checkForAppUpdate({ silent: true });
    expect(store.getState().appUpdateStatus).toBe('no-update');
    expect(notify.success).not.toHaveBeenCalled();
    await store.getState().checkForAppUpdate();
    expect(notify.success).toHaveBeenCalledWith('You are already on the latest desktop app build.');
    expect(track).toHaveBeenCalledWith('update_check', expect.objectContaining({ status: 'no-update', latestVersion: '1.1.5', updateChannel: 'stable' }));
  });

  it('a failed check with no snapshot builds a failed one from the bootstrap', async () => {
    const { store, notify } = await loaded(makeBootstrap({ currentVersion: '1.1.5', settings: makeSettings({ betaUpdates: true }) }), {
      client: { checkAppUpdate: vi.fn(async () => Promise.reject('Network error: connection refused')) },
    });
    await expect(store.getState().checkForAppUpdate({ silent: true })).resolves.toBeUndefined();
    expect(store.getState().appUpdate).toMatchObject({ status: 'failed', message: 'Network error: connection refused', currentVersion: '1.1.5', updateChannel: 'beta', latestVersion: null });
    expect(store.getState().appUpdateStatus).toBe('failed');
    expect(notify.error).not.toHaveBeenCalled();
    const noBootstrap = setup({ client: { checkAppUpdate: vi.fn(async () => Promise.reject('x')) } });
    await noBootstrap.store.getState().checkForAppUpdate();
    expect(noBootstrap.store.getState().appUpdate).toMatchObject({ currentVersion: '0.0.0', updateChannel: 'stable' });
    expect(noBootstrap.notify.error).toHaveBeenCalledWith('x');
  });

  it('a forced check forgets the dismissed version', async () => {
    const { store, storage } = setup({
      storage: { [DISMISSED_APP_UPDATE_VERSION_KEY]: '1.2.0' },
      client: { checkAppUpdate: vi.fn(async () => makeSnapshot()) },
    });
    await store.getState().checkForAppUpdate({ silent: true });
    expect(store.getState().dismissedAppUpdateVersion).toBe('1.2.0');
    await store.getState().checkForAppUpdate({ forcePrompt: true });
    expect(store.getState().dismissedAppUpdateVersion).toBeNull();
    expect(storage.data.has(DISMISSED_APP_UPDATE_VERSION_KEY)).toBe(false);
  });

  it('download and install failures keep the snapshot as a failed one', async () => {
    const { store, notify } = setup({
      client: {
        checkAppUpdate: vi.fn(async () => makeSnapshot()),
        downloadAppUpdate: vi.fn(async () => Promise.reject('Signature verification failed')),
        installAppUpdate: vi.fn(async () => Promise.reject('')),
      },
    });
    await expect(store.getState().downloadAppUpdate()).resolves.toBeUndefined();
    await store.getState().checkForAppUpdate({ silent: true });
    store.getState().handleAppUpdateProgress({ stage: 'progress', downloadedBytes: 5, totalBytes: 10, progressPercent: 50, message: 'x' });
    expect(store.getState().appUpdateStatus).toBe('downloading');
    await store.getState().downloadAppUpdate();
    expect(store.getState().appUpdate).toMatchObject({ status: 'failed', message: 'Signature verification failed', latestVersion: '1.2.0' });
    expect(notify.error).toHaveBeenCalledWith('Signature verification failed');
    await store.getState().installAppUpdate();
    expect(store.getState()).toMatchObject({ appUpdateStatus: 'failed', isApplyingAppUpdate: false });
    expect(notify.error).toHaveBeenLastCalledWith('Could not finish installing the app update.');
  });

  it('a finished progress event means ready to restart', () => {
    const { store } = setup();
    store.getState().handleAppUpdateProgress({ stage: 'finished', downloadedBytes: 10, totalBytes: 10, progressPercent: 100, message: 'Update download complete.' });
    expect(store.getState().appUpdateStatus).toBe('ready-to-restart');
  });
});
