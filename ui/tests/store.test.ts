import { describe, expect, it, vi } from 'vitest';
import type { BootstrapPayload } from '../api/types';
import { CATALOG_VIEW_MODE_KEY, DISMISSED_APP_UPDATE_VERSION_KEY } from '../lib/storage';
import { makeBootstrap, makeDetection, makeSettings, makeSnapshot } from './fixtures';
import { deferred, loaded, setup } from './storeHarness';

// The store's loading, its settings and the setup actions.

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
