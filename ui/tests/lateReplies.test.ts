import { describe, expect, it } from 'vitest';
import type { BootstrapPayload, InstalledPluginRecord } from '../api/types';
import { GUIDED_INSTALL_REFUSAL, NO_ADOPTABLE_REFUSAL, NOT_CONFIGURED_REFUSAL, NOT_TRACKED_REFUSAL } from '../rules/refusals';
import { isSetupDone } from '../rules/settings';
import { mainInstallOptions } from '../screens/plugin-details/detailsModel';
import type { AppStoreState } from '../store/appStore';
import { FakeNative, lostAnswer, nativeWithPlugins } from './fakeNative';
import { makeDetection, makeRecord, makeSettings } from './fixtures';
import { storeOn } from './storeHarness';

// The store against a native side whose answers land late: a snapshot read
// before a change may arrive after it, and the page must still end up
// showing, and saving, what is true.

async function pageOn(native: FakeNative, storage?: Record<string, string>) {
  const { store, notify, confirm, storage: kept } = storeOn(native.client, { storage });
  const first = store.getState().loadApp();
  await native.answer('bootstrap');
  await first;
  return { store, notify, confirm, storage: kept, state: () => store.getState() };
}

/** What the native side holds and the page shows of it. */
const truth = (payload: BootstrapPayload) => ({
  settings: payload.settings,
  obsDetection: payload.obsDetection,
  installedPlugins: [...payload.installedPlugins].sort((a, b) => (a.pluginId < b.pluginId ? -1 : 1)),
  installHistory: payload.installHistory,
});

/** The shown values of `view` one after another, without repeats in a row. */
function watch(store: Awaited<ReturnType<typeof pageOn>>['store'], view: (shown: BootstrapPayload) => string) {
  const seen = [view(store.getState().bootstrap!)];
  store.subscribe((state) => {
    const next = state.bootstrap ? view(state.bootstrap) : 'none';
    if (next !== seen.at(-1)) seen.push(next);
  });
  return seen;
}

type Page = Awaited<ReturnType<typeof pageOn>>;
const installed = (shown: BootstrapPayload) =>
  shown.installedPlugins.map((record) => `${record.pluginId}${record.managed ? '' : ' (outside)'}`).join(', ');

type Act = (page: Page, native: FakeNative, keep: (action: Promise<unknown>) => void) => Promise<void>;

/** Starts `action` and answers its one command. */
const oneCommand =
  (action: (state: AppStoreState) => Promise<unknown>, cmd: string): Act =>
  async ({ state }, native, keep) => {
    keep(action(state()));
    await native.answer(cmd);
  };

describe('a change made while an older reload is on its way', () => {
  it.each<[string, Act, string[]]>([
    [
      'an uninstall',
      oneCommand((state) => state.uninstallPlugin('tuna'), 'uninstall_plugin'),
      ['by-hand (outside), move-transition, tuna', 'by-hand (outside), move-transition'],
    ],
    [
      'an install',
      oneCommand((state) => state.installPlugin('obs-shaderfilter'), 'install_plugin'),
      ['by-hand (outside), move-transition, tuna', 'by-hand (outside), move-transition, obs-shaderfilter, tuna'],
    ],
    [
      'an adoption',
      oneCommand((state) => state.adoptInstallation('by-hand'), 'adopt_installation'),
      ['by-hand (outside), move-transition, tuna', 'by-hand, move-transition, tuna'],
    ],
    [
      // The second removal ends while the first one's reload is already running.
      'two uninstalls in a row',
      async ({ state }, native, keep) => {
        keep(state().uninstallPlugin('tuna'));
        await native.answer('uninstall_plugin');
        await native.answer('bootstrap');
        expect(native.pending('bootstrap')).toBe(1);
        keep(state().uninstallPlugin('move-transition'));
        await native.answer('uninstall_plugin');
      },
      ['by-hand (outside), move-transition, tuna', 'by-hand (outside), move-transition', 'by-hand (outside)'],
    ],
    [
      'a reset',
      oneCommand((state) => state.resetAppData(), 'reset_app_state'),
      ['by-hand (outside), move-transition, tuna', ''],
    ],
  ])('%s ends showing what the native side holds, never going back on the way', async (_name, act, shownInTurn) => {
    const native = nativeWithPlugins();
    const page = await pageOn(native);
    const seen = watch(page.store, installed);
    // The first of them reads the state now, before the change, and lands after it.
    const actions: Array<Promise<unknown>> = [page.state().loadApp({ silent: true })];
    await act(page, native, (action) => actions.push(action));
    await native.drain('bootstrap');
    await Promise.all(actions);

    expect(truth(page.state().bootstrap!)).toEqual(truth(native.state));
    expect(seen).toEqual(shownInTurn);
    expect(page.notify.error).not.toHaveBeenCalled();
  });

  it('a load asked for with nothing changed shares the running one', async () => {
    const native = nativeWithPlugins();
    const { state } = await pageOn(native);
    const running = state().loadApp({ silent: true });
    expect(state().loadApp()).toBe(running);
    await native.drain('bootstrap');
    expect(native.calls.filter((call) => call.cmd === 'bootstrap')).toHaveLength(2);
  });
});

describe('settings changed while older answers are on their way', () => {
  it('stay on the page when an older snapshot lands, and the next save sends them', async () => {
    const native = nativeWithPlugins();
    const { state } = await pageOn(native);
    const older = state().loadApp({ silent: true });
    for (const patch of [{ minimizeToTray: true }, { theme: 'light' }] as const) {
      const saving = state().updateSettings(patch);
      await native.answer('save_app_settings');
      await saving;
    }
    await native.answer('bootstrap');
    await older;
    expect(state().bootstrap?.settings).toMatchObject({ minimizeToTray: true, theme: 'light' });

    const saving = state().updateSettings({ betaUpdates: true });
    await native.answer('save_app_settings');
    await saving;
    expect(native.state.settings).toMatchObject({ minimizeToTray: true, theme: 'light', betaUpdates: true });
    expect(state().bootstrap?.settings).toEqual(native.state.settings);
  });

  it('a save answered after Change Path keeps the new folder, also in the next save', async () => {
    const native = nativeWithPlugins();
    const { state } = await pageOn(native);
    const toggling = state().updateSettings({ developerMode: true });
    const choosing = state().chooseObsDirectory({ silent: true });
    await native.answer('choose_obs_directory');
    expect(state().isBootstrapping).toBe(false);
    await native.drain('bootstrap');
    await choosing;
    // The save was stored before the folder changed; its reply still names the old folder.
    await native.answer('save_app_settings');
    await toggling;
    expect(state().bootstrap?.settings).toMatchObject({ obsPath: '/picked/obs-studio', developerMode: true });

    const saving = state().updateSettings({ betaUpdates: true });
    await native.answer('save_app_settings');
    await saving;
    expect(native.state.settings).toMatchObject({ obsPath: '/picked/obs-studio', developerMode: true, betaUpdates: true });
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
  });

  it.each<[string, (state: AppStoreState) => Promise<void>, string, string]>([
    ['Change Path', (state) => state.chooseObsDirectory({ silent: true }), 'choose_obs_directory', '/picked/obs-studio'],
    ['a typed folder', (state) => state.saveObsPath('/typed/obs-studio'), 'save_obs_path', '/typed/obs-studio'],
  ])('saves asked for while %s is answered wait for it and carry the stored folder', async (_name, choose, cmd, folder) => {
    const native = nativeWithPlugins();
    const { state } = await pageOn(native);
    // The native side stores the folder at once; the page hears of it only later.
    const choosing = choose(state());
    const saves = [state().updateSettings({ minimizeToTray: true }), state().updateSettings({ theme: 'light' })];
    expect(native.pending('save_app_settings')).toBe(0);
    expect(state().isSettingsWorking).toBe(true);

    await native.answer(cmd);
    await native.drain('bootstrap');
    await choosing;
    expect(native.calls.filter((call) => call.cmd === 'save_app_settings')).toHaveLength(1);
    await native.answer('save_app_settings');
    // The second save is still to go: the settings stay busy.
    expect(state().isSettingsWorking).toBe(true);
    await native.answer('save_app_settings');
    expect(await Promise.all(saves)).toEqual([null, null]);
    expect(state().isSettingsWorking).toBe(false);

    expect(native.state.settings).toMatchObject({ obsPath: folder, minimizeToTray: true, theme: 'light' });
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
    // A page started afresh reads the same.
    const fresh = await pageOn(native);
    expect(truth(fresh.state().bootstrap!)).toEqual(truth(state().bootstrap!));
  });

  it('a save still queued when Change Path starts waits for the folder too', async () => {
    const native = nativeWithPlugins();
    const { state } = await pageOn(native);
    const sent = state().updateSettings({ developerMode: true });
    const queued = state().updateSettings({ betaUpdates: true });
    const choosing = state().chooseObsDirectory({ silent: true });
    await native.answer('save_app_settings');
    expect(native.pending('save_app_settings')).toBe(0);
    await native.answer('choose_obs_directory');
    await native.drain('bootstrap');
    await choosing;
    await native.answer('save_app_settings');
    expect(await Promise.all([sent, queued])).toEqual([null, null]);
    expect(native.state.settings).toMatchObject({ obsPath: '/picked/obs-studio', developerMode: true, betaUpdates: true });
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
  });

  // The page leaving, or a relay dropping the connection: the save may or may not have been stored.
  it.each<[string, (native: FakeNative) => void, boolean]>([
    ['after the native side stored it', (native) => native.loseAnswer('save_app_settings'), true],
    ['before it reached the native side', (native) => native.refuse('save_app_settings', lostAnswer()), false],
  ])('a save whose answer was lost %s: the page reads what is stored before the queued save is built', async (_name, lose, stored) => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    lose(native);
    const lost = state().updateSettings({ developerMode: true });
    const queued = state().updateSettings({ theme: 'light' });
    await native.answer('save_app_settings');
    expect(native.pending('save_app_settings')).toBe(0);
    await native.answer('bootstrap');
    expect(await lost).toBeNull();
    expect(state().bootstrap?.settings).toMatchObject({ developerMode: stored, theme: 'light' });
    await native.answer('save_app_settings');
    expect(await queued).toBeNull();
    expect(native.state.settings).toMatchObject({ developerMode: stored, theme: 'light' });
    expect(state().bootstrap?.settings).toEqual(native.state.settings);
    expect(notify.error).not.toHaveBeenCalled();
  });

  it('a lost save stays shown until a snapshot asked for after it tells, and a refused save after it takes back only its own change', async () => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    // Read before the save; it lands after the answer was lost.
    const older = state().loadApp({ silent: true });
    native.refuse('save_app_settings', lostAnswer());
    const lost = state().updateSettings({ developerMode: true });
    await native.answer('save_app_settings');
    await native.answer('bootstrap');
    await older;
    expect(state().bootstrap?.settings.developerMode).toBe(true);
    await native.answer('bootstrap');
    await lost;
    expect(state().bootstrap?.settings.developerMode).toBe(false);

    native.refuse('save_app_settings', 'Could not disable launch on startup: denied');
    const refused = state().updateSettings({ launchOnStartup: false });
    await native.answer('save_app_settings');
    expect(await refused).toBe('Could not disable launch on startup: denied');
    expect(state().bootstrap?.settings).toEqual(native.state.settings);
    expect(notify.error).toHaveBeenCalledTimes(1);
  });

  it('a save after a lost answer whose reading fails is not sent', async () => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    native.refuse('save_app_settings', lostAnswer());
    native.refuse('bootstrap', lostAnswer());
    const lost = state().updateSettings({ developerMode: true });
    await native.answer('save_app_settings');
    await native.answer('bootstrap');
    await lost;
    native.refuse('bootstrap', 'disk busy');
    const next = state().updateSettings({ betaUpdates: true });
    await native.answer('bootstrap');
    expect(await next).toBe('Could not save these app settings.');
    expect(native.calls.filter((call) => call.cmd === 'save_app_settings')).toHaveLength(1);
    expect(state().bootstrap?.settings.betaUpdates).toBe(false);
    expect(notify.error.mock.calls.map(([text]) => text)).toEqual([
      'Failed to load the desktop app state.',
      'disk busy',
      'Could not save these app settings.',
    ]);
  });

  it('saves go one at a time; a refused one takes back only its own change', async () => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    native.refuse('save_app_settings', 'Could not disable launch on startup: denied');
    const refused = state().updateSettings({ launchOnStartup: false });
    const kept = state().updateSettings({ minimizeToTray: true });
    expect(state().bootstrap?.settings).toMatchObject({ launchOnStartup: false, minimizeToTray: true });
    expect(native.pending('save_app_settings')).toBe(1);
    await native.answer('save_app_settings');
    expect(await refused).toBe('Could not disable launch on startup: denied');
    expect(state().isSettingsWorking).toBe(true);
    await native.answer('save_app_settings');
    expect(await kept).toBeNull();
    expect(native.state.settings).toMatchObject({ launchOnStartup: true, minimizeToTray: true });
    expect(state().bootstrap?.settings).toEqual(native.state.settings);
    expect(notify.error).toHaveBeenCalledTimes(1);
  });
});

describe('a command whose answer was lost', () => {
  // The native side ran it; the page heard nothing back.
  it.each<[string, (state: AppStoreState) => Promise<unknown>, string]>([
    ['Change Path', (state) => state.chooseObsDirectory({ silent: true }), 'choose_obs_directory'],
    ['a typed folder', (state) => state.saveObsPath('/typed/obs-studio'), 'save_obs_path'],
    ['Reset App Data', (state) => state.resetAppData(), 'reset_app_state'],
    ['a removal', (state) => state.uninstallPlugin('tuna'), 'uninstall_plugin'],
    ['an adoption', (state) => state.adoptInstallation('by-hand'), 'adopt_installation'],
  ])('%s: the page shows what is stored, says nothing of the lost answer, and the next switch saves nothing older', async (_name, act, cmd) => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    native.loseAnswer(cmd);
    const acting = act(state());
    await native.answer(cmd);
    await native.drain('bootstrap');
    await acting;
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
    const stored = structuredClone(native.state.settings);

    const saving = state().updateSettings({ developerMode: true });
    await native.drain('save_app_settings');
    expect(await saving).toBeNull();
    expect(native.state.settings).toEqual({ ...stored, developerMode: true });
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
    expect(notify.error).not.toHaveBeenCalled();
  });
});

describe('a removal or a reset whose answer was lost, once the snapshot read after it tells', () => {
  // Ran on the native side, or never reached it.
  const ways: Array<[string, (native: FakeNative, cmd: string) => void, boolean]> = [
    ['after it ran', (native, cmd) => native.loseAnswer(cmd), true],
    ['before it reached the native side', (native, cmd) => native.refuse(cmd, lostAnswer()), false],
  ];

  it.each(ways)('a removal lost %s resolves as removed only when the plugin is gone', async (_name, lose, ran) => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    lose(native, 'uninstall_plugin');
    const removing = state().uninstallPlugin('tuna');
    await native.answer('uninstall_plugin');
    // Busy until the snapshot tells: confirming again would be refused as untracked.
    expect(state().uninstallingPluginId).toBe('tuna');
    await native.drain('bootstrap');
    expect(await removing).toBe(ran);
    expect(state().uninstallingPluginId).toBeNull();
    expect(state().bootstrap?.installedPlugins.some((record) => record.pluginId === 'tuna')).toBe(!ran);
    expect(notify.success.mock.calls).toEqual(ran ? [['tuna was deleted.']] : []);
    expect(notify.error).not.toHaveBeenCalled();
  });

  it.each(ways)('a reset lost %s clears the page’s own view keys only when it ran', async (_name, lose, ran) => {
    const native = nativeWithPlugins();
    const kept = { 'velkin.catalog-view-mode': 'grid', 'velkin.dismissed-app-update-version': '9.9.9' };
    const { state, storage } = await pageOn(native, kept);
    state().setSelectedCategory('Audio');
    lose(native, 'reset_app_state');
    const resetting = state().resetAppData();
    await native.answer('reset_app_state');
    await native.drain('bootstrap');
    expect(await resetting).toBeNull();
    expect(state().bootstrap?.settings.setupCompleted).toBe(!ran);
    expect(Object.fromEntries(storage.data)).toEqual(
      ran ? { 'velkin.catalog-view-mode': 'list' } : kept,
    );
    expect(state()).toMatchObject(
      ran
        ? { catalogViewMode: 'list', selectedCategory: 'Compatible', dismissedAppUpdateVersion: null }
        : { catalogViewMode: 'grid', selectedCategory: 'Audio', dismissedAppUpdateVersion: '9.9.9' },
    );
  });
});

describe('a plugin changed elsewhere while the page still shows it as before', () => {
  // Another tab, the command runner or a hand changed what is stored; this page
  // never heard of it and offers Remove or Adopt as before.
  type Elsewhere = (stored: BootstrapPayload) => void;
  const tunaBecomes = (stored: BootstrapPayload, patch: Partial<InstalledPluginRecord>) => {
    stored.installedPlugins = stored.installedPlugins.map((record) => (record.pluginId === 'tuna' ? { ...record, ...patch } : record));
  };
  const removedElsewhere: Elsewhere = (stored) => {
    stored.installedPlugins = stored.installedPlugins.filter((record) => record.pluginId !== 'tuna');
    stored.installHistory = [
      ...stored.installHistory,
      { pluginId: 'tuna', pluginName: 'tuna', action: 'uninstall', managed: true, message: 'Removed 1 tracked file(s).', timestamp: '2025-03-05T11:00:00.000Z', fileCount: 1 },
    ];
  };

  // The command runner's reset_app_state: settings, records and history go; the OBS folder keeps its files.
  const resetElsewhere: Elsewhere = (stored) => {
    stored.settings = makeSettings();
    stored.obsDetection = makeDetection();
    stored.installedPlugins = [];
    stored.installHistory = [];
  };

  it.each<[string, Elsewhere, { success?: string; error?: string }]>([
    ['removed', removedElsewhere, { success: 'tuna was deleted.' }],
    [
      'reinstalled through a vendor installer',
      (stored) => tunaBecomes(stored, { sourceType: 'external-installer', installedFiles: [] }),
      { error: GUIDED_INSTALL_REFUSAL },
    ],
    // Its record forgotten (a reset), its files found again by the scan.
    ['left on disk untracked', (stored) => tunaBecomes(stored, { managed: false }), { error: NOT_TRACKED_REFUSAL }],
    // Its record forgotten with the setup: its files stay, nothing was deleted.
    ['forgotten by a reset', resetElsewhere, { error: NOT_TRACKED_REFUSAL }],
  ])('Remove of one %s: the page shows what is stored, the confirmation closes and the toast says how it is', async (_name, change, toast) => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    change(native.state);
    const removing = state().uninstallPlugin('tuna');
    await native.answer('uninstall_plugin');
    // Busy until the snapshot tells: confirming again would get the same refusal.
    expect(state().uninstallingPluginId).toBe('tuna');
    expect(native.pending('bootstrap')).toBe(1);
    await native.drain('bootstrap');
    expect(await removing).toBe(true);
    expect(state().uninstallingPluginId).toBeNull();
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
    expect(notify.success.mock.calls).toEqual(toast.success ? [[toast.success]] : []);
    expect(notify.error.mock.calls).toEqual(toast.error ? [[toast.error]] : []);
  });

  it.each<[string, Elsewhere, boolean]>([
    ['removed', removedElsewhere, true],
    ['forgotten by a reset', resetElsewhere, false],
  ])('Remove whose answer was lost, the plugin %s meanwhile: the confirmation closes, and says it was deleted only after a removal', async (_name, change, deleted) => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    change(native.state);
    native.refuse('uninstall_plugin', lostAnswer());
    const removing = state().uninstallPlugin('tuna');
    await native.answer('uninstall_plugin');
    await native.drain('bootstrap');
    expect(await removing).toBe(true);
    expect(notify.success.mock.calls).toEqual(deleted ? [['tuna was deleted.']] : []);
    expect(notify.error).not.toHaveBeenCalled();
  });

  it.each<[string, (native: FakeNative) => void, boolean]>([
    ['still not set up', () => {}, true],
    [
      'set up again before the snapshot was read',
      (native) => {
        native.state.settings = makeSettings({ obsPath: '/opt/obs-studio', setupCompleted: true });
      },
      false,
    ],
  ])('Install after a reset elsewhere, %s: the page shows what is stored', async (_name, meanwhile, setupScreen) => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    resetElsewhere(native.state);
    const installing = state().installPlugin('obs-shaderfilter');
    // The native side's own closing event comes before its reply.
    state().handleInstallProgress({ pluginId: 'obs-shaderfilter', stage: 'error', progress: 100, message: 'Installation failed', detail: NOT_CONFIGURED_REFUSAL, terminal: true });
    meanwhile(native);
    await native.answer('install_plugin');
    expect(native.pending('bootstrap')).toBe(1);
    await native.drain('bootstrap');
    await installing;
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
    expect(isSetupDone(state().bootstrap!.settings)).toBe(!setupScreen);
    if (setupScreen) {
      // The dialog goes with the screens it was on; the toast says why nothing was installed.
      expect(state()).toMatchObject({ installProgress: null, isInstallProgressVisible: false, lastInstallRequest: null });
      expect(notify.error.mock.calls).toEqual([[NOT_CONFIGURED_REFUSAL]]);
    } else {
      expect(state()).toMatchObject({ installProgress: { stage: 'error', detail: NOT_CONFIGURED_REFUSAL }, isInstallProgressVisible: true });
      expect(notify.error.mock.calls).toEqual([[NOT_CONFIGURED_REFUSAL, { alreadySaid: true }]]);
    }
  });

  it('Install of one installed elsewhere meanwhile: the question lists its files; declined, the page shows it installed and the next Install asks nothing', async () => {
    const native = nativeWithPlugins();
    const { state, notify, confirm } = await pageOn(native);
    const files = ['obs-plugins/64bit/obs-shaderfilter.dll', 'data/obs-plugins/obs-shaderfilter/locale/en-US.ini'];
    native.state.installedPlugins.push(makeRecord({ pluginId: 'obs-shaderfilter', installedFiles: files }));
    const installing = state().installPlugin('obs-shaderfilter', mainInstallOptions(undefined, undefined, undefined));
    await native.answer('install_plugin');
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(confirm.mock.calls[0]).toEqual([expect.stringContaining(files.join('\n'))]);
    await native.drain('bootstrap');
    await installing;
    expect(truth(state().bootstrap!)).toEqual(truth(native.state));
    expect(state().installProgress).toMatchObject({ stage: 'error', terminal: true });
    expect(notify.error).toHaveBeenCalledTimes(1);

    const record = state().bootstrap!.installedPlugins.find((shown) => shown.pluginId === 'obs-shaderfilter');
    const again = state().installPlugin('obs-shaderfilter', mainInstallOptions(record, undefined, undefined));
    await native.answer('install_plugin');
    await native.drain('bootstrap');
    expect(await again).toMatchObject({ success: true });
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  it('Adopt of an outside install whose files went away: the row goes, and the refusal says why', async () => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    native.state.installedPlugins = native.state.installedPlugins.filter((record) => record.pluginId !== 'by-hand');
    const adopting = state().adoptInstallation('by-hand');
    await native.answer('adopt_installation');
    expect(state().adoptingPluginId).toBe('by-hand');
    await native.drain('bootstrap');
    expect(await adopting).toBe(false);
    expect(state().adoptingPluginId).toBeNull();
    expect(installed(state().bootstrap!)).toBe('move-transition, tuna');
    expect(notify.error.mock.calls).toEqual([[NO_ADOPTABLE_REFUSAL]]);
  });

  it.each<[string, (state: AppStoreState) => Promise<boolean>, string, string]>([
    [
      'a removal that could not delete a file',
      (state) => state.uninstallPlugin('tuna'),
      'uninstall_plugin',
      'This plugin could not be removed automatically. Could not remove /opt/obs-studio/obs-plugins/64bit/tuna.so: Permission denied',
    ],
    ['an adoption whose catalogue could not be read', (state) => state.adoptInstallation('by-hand'), 'adopt_installation', 'JSON error: bad catalogue'],
  ])('%s: nothing is read again, the page stays and the refusal is shown', async (_name, act, cmd, text) => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    const shown = state().bootstrap;
    native.refuse(cmd, text);
    const acting = act(state());
    await native.answer(cmd);
    expect(await acting).toBe(false);
    expect(native.pending('bootstrap')).toBe(0);
    expect(state().bootstrap).toBe(shown);
    expect(notify.error.mock.calls).toEqual([[text]]);
  });

  it('Remove of one removed elsewhere while the snapshot cannot be read: the confirmation stays, with the refusal', async () => {
    const native = nativeWithPlugins();
    const { state, notify } = await pageOn(native);
    removedElsewhere(native.state);
    const removing = state().uninstallPlugin('tuna');
    native.refuse('bootstrap', 'Failed to read the state file.');
    await native.answer('uninstall_plugin');
    await native.drain('bootstrap');
    expect(await removing).toBe(false);
    expect(state().uninstallingPluginId).toBeNull();
    expect(notify.error.mock.calls).toEqual([['Failed to read the state file.'], [NOT_TRACKED_REFUSAL]]);
    expect(notify.success).not.toHaveBeenCalled();
  });
});
