import { describe, expect, it, vi } from 'vitest';
import type { StoreApi } from 'zustand/vanilla';
import type { BootstrapPayload, InstallProgressPayload } from '../api/types';
import type { AppStoreState } from '../store/appStore';
import { describeInstallPhase, getInstallPhase } from '../rules/installFlow';
import { makeBootstrap, makeEntry, makeInstallResponse, makeRecord } from './fixtures';
import { lostAnswer } from './fakeNative';
import { deferred, loaded, setup } from './storeHarness';

// The store's installs, their progress and uninstalls.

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
    // The dialog or banner tells the outcome of the run it shows: the toast only shows it.
    expect(notify.success).toHaveBeenCalledWith('Tuna was installed.', { alreadySaid: true });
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
    expect(declined.notify.error).toHaveBeenCalledWith('Files already exist.', { alreadySaid: true });
    expect(declined.client.installPlugin).toHaveBeenCalledTimes(1);
    // The files may be the add-on's own, installed elsewhere: what is stored is shown.
    expect(declined.client.bootstrap).toHaveBeenCalledTimes(1);

    const forced = await loaded(base(), { client: { installPlugin: vi.fn(async () => conflict) } });
    await forced.store.getState().installPlugin('tuna', { overwrite: true });
    expect(forced.confirm).not.toHaveBeenCalled();
    expect(forced.notify.error).toHaveBeenCalledWith('Files already exist.', { alreadySaid: true });
    expect(forced.client.bootstrap).not.toHaveBeenCalled();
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
    expect(notify.error).toHaveBeenCalledWith('Unexpected plugin install failure.', { alreadySaid: true });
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
  /** What the install dialog and banner show. */
  const shown = (store: StoreApi<AppStoreState>) => {
    const { installRun, installProgress, isInstallProgressVisible, lastInstallResponse, lastInstallRequest, cancelingInstallPluginId } = store.getState();
    return { installRun, installProgress, isInstallProgressVisible, lastInstallResponse, lastInstallRequest, cancelingInstallPluginId };
  };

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
    const before = shown(store);
    // The engine's closing event of the earlier run comes before its reply.
    store.getState().handleInstallProgress({ pluginId: switcher.id, stage: 'review', progress: 100, message: 'Review required', terminal: true });
    if (typeof reply === 'string') first.reject(reply);
    else first.resolve(reply);
    await earlier;

    expect(shown(store)).toEqual(before);
    expect(before).toMatchObject({ lastInstallRequest: { pluginId: rtmp.id }, installProgress: { pluginId: rtmp.id, stage: 'downloading' }, cancelingInstallPluginId: rtmp.id });
    expect(notify[kind]).toHaveBeenCalledWith(text);
    expect(confirm).not.toHaveBeenCalled();
    // What the earlier run changed on disk still reaches the page.
    expect(client.bootstrap).toHaveBeenCalledTimes(kind === 'success' || name === 'a cancel' ? 1 : 0);

    second.resolve(makeInstallResponse({ success: false, code: 'CANCELED', message: 'Canceled.' }));
    await later;
    expect(store.getState()).toMatchObject({ lastInstallResponse: { code: 'CANCELED' }, installProgress: { pluginId: rtmp.id, stage: 'canceled' }, cancelingInstallPluginId: null });
  });

  // The earlier run's events, held on the way, land after its reply.
  const earlierEvents: InstallProgressPayload[] = [
    { pluginId: switcher.id, stage: 'downloading', progress: 40, message: 'Downloading' },
    { pluginId: switcher.id, stage: 'canceled', progress: 100, message: 'Download canceled', terminal: true },
    { pluginId: switcher.id, stage: 'review', progress: 100, message: 'Review required', terminal: true },
  ];
  it.each([
    ['in order', earlierEvents],
    ['reversed', [...earlierEvents].reverse()],
  ])('events of the earlier run landing after its reply change nothing (%s)', async (_name, events) => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const { store } = await loaded(makeBootstrap({ plugins: [switcher, rtmp] }), {
      client: {
        installPlugin: vi.fn(({ pluginId }) => (pluginId === switcher.id ? first.promise : second.promise)),
        cancelPluginInstall: vi.fn(async () => ({ canceled: true, message: 'Canceling.' })),
      },
    });
    const land = () => events.forEach((event) => store.getState().handleInstallProgress(event));
    const earlier = store.getState().installPlugin(switcher.id);
    store.getState().hideInstallProgress();
    const later = store.getState().installPlugin(rtmp.id);
    store.getState().handleInstallProgress({ pluginId: rtmp.id, stage: 'downloading', progress: 20, message: 'Downloading' });
    first.resolve(review);
    await earlier;

    // While the later run goes on, and once it was canceled and the dialog closed and opened again.
    const running = shown(store);
    land();
    expect(shown(store)).toEqual(running);
    await store.getState().cancelInstall(rtmp.id);
    second.resolve(makeInstallResponse({ success: false, code: 'CANCELED', message: 'Canceled.' }));
    await later;
    store.getState().hideInstallProgress();
    store.getState().showInstallProgress();
    const canceled = shown(store);
    expect(canceled).toMatchObject({ installProgress: { pluginId: rtmp.id, stage: 'canceled' }, isInstallProgressVisible: true });
    land();
    expect(shown(store)).toEqual(canceled);
    store.getState().hideInstallProgress();
    land();
    expect(store.getState().isInstallProgressVisible).toBe(false);
  });
});

describe('a plugin installed again after a cancel', () => {
  const rtmp = makeEntry({ id: 'obs-multi-rtmp', name: 'Multiple RTMP Output' });
  const event = (stage: string, patch: Partial<InstallProgressPayload> = {}): InstallProgressPayload => ({
    pluginId: rtmp.id,
    stage,
    progress: 40,
    message: stage,
    ...patch,
  });
  const canceled = event('canceled', { progress: 100, message: 'Download canceled', detail: 'The download was canceled.', terminal: true });
  const laterRun = [
    event('downloading', { progress: 30 }),
    event('installing', { progress: 90 }),
    event('completed', { progress: 100, message: 'Multiple RTMP Output installed successfully', detail: 'Copied 2 files.', terminal: true }),
  ];

  // Events and replies travel apart, and events name only the plugin: the first
  // run's cancel event, held on its way, lands while the second run is shown.
  it.each([
    ['after the second run’s first event', 1],
    ['after the second run’s closing event', 3],
  ])('the first run’s cancel event landing %s gives way to the second run’s own reply', async (_name, landsAfter) => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const installed = makeInstallResponse({ message: 'Multiple RTMP Output was installed successfully.', installedPlugin: makeRecord({ pluginId: rtmp.id }) });
    const { store } = await loaded(makeBootstrap({ plugins: [rtmp] }), {
      client: {
        installPlugin: vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise),
        cancelPluginInstall: vi.fn(async () => ({ canceled: true, message: 'Canceling.' })),
      },
    });
    const phase = () => getInstallPhase(store.getState().installProgress, store.getState().lastInstallResponse);

    const firstRun = store.getState().installPlugin(rtmp.id);
    store.getState().handleInstallProgress(event('downloading'));
    await store.getState().cancelInstall(rtmp.id);
    first.resolve(makeInstallResponse({ success: false, code: 'CANCELED', message: 'The download was canceled.' }));
    await firstRun;
    expect(phase()).toBe('cancelled');
    // Escape on the finished dialog, then Install again.
    store.getState().clearInstallProgress();

    const secondRun = store.getState().installPlugin(rtmp.id);
    for (const landed of [...laterRun.slice(0, landsAfter), canceled, ...laterRun.slice(landsAfter)]) {
      store.getState().handleInstallProgress(landed);
    }
    second.resolve(installed);
    await secondRun;
    const { installProgress, lastInstallResponse, isInstallProgressVisible, lastInstallRequest } = store.getState();
    expect(phase()).toBe('success');
    expect(describeInstallPhase(rtmp.name, installProgress, lastInstallResponse)).toMatchObject({ status: 'Installed successfully', tone: 'success' });
    expect({ isInstallProgressVisible, lastInstallRequest }).toEqual({ isInstallProgressVisible: true, lastInstallRequest: { pluginId: rtmp.id, options: {} } });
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

  it('a run’s own events landing after its reply change nothing', async () => {
    const { store } = await loaded(makeBootstrap(), {
      client: { installPlugin: vi.fn(async () => makeInstallResponse({ message: 'Tuna was installed.' })) },
    });
    await store.getState().installPlugin('tuna');
    const done = store.getState().installProgress;
    expect(done).toMatchObject({ pluginId: 'tuna', terminal: true });
    store.getState().hideInstallProgress();
    store.getState().handleInstallProgress({ pluginId: 'tuna', stage: 'downloading', progress: 60, message: 'Downloading' });
    expect(store.getState().installProgress).toBe(done);
    expect(store.getState().isInstallProgressVisible).toBe(false);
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

describe('a run whose reply never reaches the page', () => {
  const switcher = makeEntry({ id: 'advanced-scene-switcher', name: 'Advanced Scene Switcher' });
  const move = makeEntry({ id: 'move-transition', name: 'Move Transition' });
  const event = (pluginId: string, stage: string, patch: Partial<InstallProgressPayload> = {}): InstallProgressPayload => ({
    pluginId,
    stage,
    progress: 60,
    message: stage,
    ...patch,
  });
  const completed = (pluginId: string) =>
    event(pluginId, 'completed', { progress: 100, message: `${pluginId} installed successfully`, detail: 'Copied 2 files.', terminal: true });
  // What the dialog and banner show, as the shell binds them.
  const view = (store: StoreApi<AppStoreState>) => {
    const { installProgress, lastInstallResponse, installRun } = store.getState();
    return describeInstallPhase(installProgress!.pluginId, installProgress, lastInstallResponse, installRun !== 0);
  };

  it('one begun before the page loaded ends on its own final event, and the page reads what it stored', async () => {
    const { store, client } = await loaded(makeBootstrap({ plugins: [switcher] }));
    store.getState().handleInstallProgress(event(switcher.id, 'installing'));
    expect(view(store)).toMatchObject({ phase: 'installing', tone: 'active' });
    store.getState().handleInstallProgress(completed(switcher.id));
    expect(view(store)).toMatchObject({ phase: 'success', status: 'Installed successfully', detail: 'Copied 2 files.' });
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
  });

  it('its events never enter the dialog of a run the page started, which ends as its own reply says', async () => {
    const reply = deferred<unknown>();
    const installed = makeInstallResponse({ message: 'Move Transition was installed.', installedPlugin: makeRecord({ pluginId: move.id }) });
    const { store, client } = await loaded(makeBootstrap({ plugins: [switcher, move] }), { client: { installPlugin: vi.fn(() => reply.promise) } });
    store.getState().handleInstallProgress(event(switcher.id, 'downloading'));
    const running = store.getState().installPlugin(move.id);
    store.getState().handleInstallProgress(event(move.id, 'installing'));
    for (const late of [event(switcher.id, 'installing'), completed(switcher.id)]) store.getState().handleInstallProgress(late);
    expect(store.getState().installProgress).toMatchObject({ pluginId: move.id, stage: 'installing' });
    // Its ending still reaches the page's records.
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
    reply.resolve(installed);
    await running;
    expect(store.getState()).toMatchObject({ installProgress: { pluginId: move.id }, lastInstallResponse: installed });
    expect(view(store)).toMatchObject({ label: move.id, status: 'Installed successfully', detail: installed.message });
  });

  it('one whose answer was lost ends on its own final event, with no toast, and the page reads what it stored', async () => {
    const { store, client, notify } = await loaded(makeBootstrap({ plugins: [move] }), {
      client: {
        installPlugin: vi.fn(async () => {
          throw lostAnswer();
        }),
      },
    });
    const run = store.getState().installPlugin(move.id);
    store.getState().handleInstallProgress(event(move.id, 'downloading'));
    await run;
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
    expect(view(store)).toMatchObject({ phase: 'downloading' });
    store.getState().handleInstallProgress(completed(move.id));
    expect(view(store)).toMatchObject({ phase: 'success', status: 'Installed successfully' });
    expect(notify.error).not.toHaveBeenCalled();
    expect(store.getState().installingPluginId).toBeNull();
  });

  const failed = (pluginId: string) =>
    event(pluginId, 'error', { progress: 100, message: 'Installation failed', detail: 'The archive could not be read.', terminal: true });
  const alreadyGoing = makeInstallResponse({
    success: false,
    code: 'INSTALL_IN_PROGRESS',
    message: 'Move Transition is already being installed. Wait for it to finish or cancel it first.',
  });

  // Begun before a reload: the page hears its events, then Install of the same plugin is refused as already going.
  it.each<[string, { hidden: boolean; beforeReply: InstallProgressPayload[]; afterReply: InstallProgressPayload[]; phase: string }]>([
    ['installed after the reply', { hidden: false, beforeReply: [], afterReply: [event(move.id, 'installing'), completed(move.id)], phase: 'success' }],
    ['failing after the reply', { hidden: false, beforeReply: [], afterReply: [event(move.id, 'installing'), failed(move.id)], phase: 'failed' }],
    ['installed before the reply came', { hidden: false, beforeReply: [event(move.id, 'installing'), completed(move.id)], afterReply: [], phase: 'success' }],
    ['failing, the dialog hidden', { hidden: true, beforeReply: [event(move.id, 'installing')], afterReply: [failed(move.id)], phase: 'failed' }],
  ])('Install of a plugin whose run is already going follows that run to its end: %s', async (_name, { hidden, beforeReply, afterReply, phase }) => {
    const reply = deferred<unknown>();
    const { store, client, notify } = await loaded(makeBootstrap({ plugins: [move] }), { client: { installPlugin: vi.fn(() => reply.promise) } });
    store.getState().handleInstallProgress(event(move.id, 'downloading'));
    store.getState().hideInstallProgress();
    const pressed = store.getState().installPlugin(move.id);
    if (hidden) store.getState().hideInstallProgress();
    for (const heard of beforeReply) store.getState().handleInstallProgress(heard);
    reply.resolve(alreadyGoing);
    await pressed;
    if (beforeReply.length === 0) {
      // Said until the run's next event comes.
      expect(store.getState().installProgress).toMatchObject({ pluginId: move.id, stage: 'preparing', detail: alreadyGoing.message });
      expect(view(store)).toMatchObject({ phase: 'preparing', tone: 'active' });
    }
    for (const heard of afterReply) store.getState().handleInstallProgress(heard);
    await Promise.resolve();

    expect(view(store)).toMatchObject({ phase });
    expect(store.getState()).toMatchObject({ isInstallProgressVisible: !hidden, lastInstallResponse: null, installingPluginId: null });
    // What the run stored is read once it ended.
    expect(client.bootstrap).toHaveBeenCalledTimes(1);
    expect(notify.error).not.toHaveBeenCalled();
    expect(notify.success).not.toHaveBeenCalled();
  });

  const rtmp = makeEntry({ id: 'obs-multi-rtmp', name: 'Multiple RTMP Output' });
  const rtmpInstalled = makeInstallResponse({ message: 'Multiple RTMP Output was installed.', installedPlugin: makeRecord({ pluginId: rtmp.id }) });
  const rtmpFailed = makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'HTTP 502' });
  // The dialog (or, hidden, the banner) of a run the page started, when the run begun before a reload ends.
  const laterRun: Array<[string, (store: StoreApi<AppStoreState>, reply: ReturnType<typeof deferred<unknown>>) => Promise<void>]> = [
    ['running', async () => {}],
    ['hidden while running', async (store) => store.getState().hideInstallProgress()],
    ['finished', async (_store, reply) => reply.resolve(rtmpInstalled)],
    ['failed', async (_store, reply) => reply.resolve(rtmpFailed)],
  ];
  const endings: Array<[string, InstallProgressPayload, 'success' | 'error', string]> = [
    ['installed', completed(switcher.id), 'success', 'Advanced Scene Switcher — Installed successfully: Copied 2 files.'],
    ['failing', failed(switcher.id), 'error', 'Advanced Scene Switcher — Installation failed: The archive could not be read.'],
  ];
  it.each(laterRun.flatMap(([dialog, act]) => endings.map(([ending, last, kind, text]) => [dialog, ending, act, last, kind, text] as const)))(
    'a run begun before a reload ending while the dialog of a later run is %s is told as a toast (%s)',
    async (_dialog, _ending, act, last, kind, text) => {
      const reply = deferred<unknown>();
      const { store, client, notify } = await loaded(makeBootstrap({ plugins: [switcher, rtmp] }), { client: { installPlugin: vi.fn(() => reply.promise) } });
      store.getState().handleInstallProgress(event(switcher.id, 'downloading'));
      const later = store.getState().installPlugin(rtmp.id);
      store.getState().handleInstallProgress(event(rtmp.id, 'downloading'));
      await act(store, reply);
      await new Promise((resolve) => setTimeout(resolve, 0));
      const before = store.getState();
      expect(before.installProgress?.pluginId).toBe(rtmp.id);
      notify.success.mockClear();
      notify.error.mockClear();
      client.bootstrap.mockClear();

      for (const heard of [event(switcher.id, 'installing'), last]) store.getState().handleInstallProgress(heard);
      const after = store.getState();
      expect(['installRun', 'installProgress', 'isInstallProgressVisible', 'lastInstallResponse'].map((key) => after[key as keyof AppStoreState])).toEqual(
        ['installRun', 'installProgress', 'isInstallProgressVisible', 'lastInstallResponse'].map((key) => before[key as keyof AppStoreState]),
      );
      expect(notify[kind]).toHaveBeenCalledExactlyOnceWith(text);
      expect(client.bootstrap).toHaveBeenCalledTimes(1);
      reply.resolve(rtmpInstalled);
      await later;
    },
  );

  it.each<[string, (reply: ReturnType<typeof deferred<unknown>>) => void, boolean]>([
    ['whose call never reached the native side', (reply) => reply.reject(lostAnswer()), true],
    ['followed, when it is not this program’s', (reply) => reply.resolve(alreadyGoing), true],
    ['whose reply is still to come', () => {}, false],
  ])('Cancel answered that no install is going ends the dialog of a run %s', async (_name, answer, ends) => {
    const reply = deferred<unknown>();
    const noRun = { canceled: false, message: 'No active install was found for that plugin.' };
    const { store, client, notify } = await loaded(makeBootstrap({ plugins: [move] }), {
      client: { installPlugin: vi.fn(() => reply.promise), cancelPluginInstall: vi.fn(async () => noRun) },
    });
    const run = store.getState().installPlugin(move.id);
    answer(reply);
    await Promise.resolve();
    await Promise.resolve();
    client.bootstrap.mockClear();
    const before = store.getState().installProgress;
    await store.getState().cancelInstall(move.id);

    expect(store.getState().cancelingInstallPluginId).toBeNull();
    if (ends) {
      expect(store.getState().installProgress).toEqual({ pluginId: move.id, stage: 'error', progress: 100, message: 'Installation failed', detail: noRun.message, terminal: true });
      expect(view(store)).toMatchObject({ phase: 'failed', status: 'Installation failed' });
      expect(notify.error).toHaveBeenCalledWith(noRun.message, { alreadySaid: true });
      expect(client.bootstrap).toHaveBeenCalledTimes(1);
      // Finished, it closes.
      store.getState().clearInstallProgress();
      expect(store.getState().installProgress).toBeNull();
    } else {
      expect(store.getState().installProgress).toBe(before);
      expect(notify.error).toHaveBeenCalledWith(noRun.message);
      expect(client.bootstrap).not.toHaveBeenCalled();
      reply.resolve(makeInstallResponse({ message: 'Move Transition was installed.' }));
    }
    await run;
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
