import { describe, expect, it, vi } from 'vitest';
import { CATALOG_VIEW_MODE_KEY, DISMISSED_APP_UPDATE_VERSION_KEY, INSTALL_ID_KEY, RECENT_SEARCHES_KEY } from '../lib/storage';
import { makeBootstrap, makeSettings, makeSnapshot } from './fixtures';
import { loaded, setup } from './storeHarness';

// The store's maintenance actions, links and app updates.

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
