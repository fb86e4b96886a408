import { describe, expect, it, vi } from 'vitest';
import type { BootstrapPayload, InstallPluginResponse, InstallProgressPayload } from '../api/types';
import { createAppStore, type AppStoreDeps } from '../store/appStore';
import { currentStepIndex, describeInstallPhase, getInstallPhase, INSTALL_STEPS, installModalTitle, installOutcome, progressFromReply } from '../rules/installFlow';
import { runUpdateAll, type UpdateAllStep } from '../screens/updates/updateAll';
import { installAnnouncement } from '../shell/install/installAnnouncement';
import { makeBootstrap, makeEntry, makeInstallResponse, makeRecord } from './fixtures';

const progress = (stage: string, patch: Partial<InstallProgressPayload> = {}): InstallProgressPayload => ({
  pluginId: 'tuna',
  stage,
  progress: 40,
  message: `At ${stage}`,
  detail: null,
  ...patch,
});

describe('install phase', () => {
  it.each([
    ['canceled stage', progress('canceled'), null, 'cancelled'],
    ['CANCELED reply wins over an error stage', progress('error'), makeInstallResponse({ success: false, code: 'CANCELED' }), 'cancelled'],
    ['error stage', progress('error'), null, 'failed'],
    ['review stage', progress('review'), null, 'review'],
    ['review plan whatever the stage', progress('downloading'), makeInstallResponse({ success: false, reviewPlan: { summary: 'Check it.' } as never }), 'review'],
    ['manual stage', progress('manual'), makeInstallResponse(), 'manual'],
    ['completed with a successful reply', progress('completed'), makeInstallResponse(), 'success'],
    ['completed before the reply', progress('completed'), null, 'installing'],
    ['preparing', progress('preparing'), null, 'preparing'],
    ['verifying counts as downloading', progress('verifying'), null, 'downloading'],
    ['inspecting counts as extracting', progress('inspecting'), null, 'extracting'],
    ['launching-installer', progress('launching-installer'), null, 'installing'],
  ] as const)('%s', (_name, shown, reply, phase) => {
    expect(getInstallPhase(shown, reply)).toBe(phase);
  });

  it('a run whose reply never reaches the page ends on its final event', () => {
    expect(getInstallPhase(progress('completed', { terminal: true }), null, false)).toBe('success');
    expect(getInstallPhase(progress('completed'), null, false)).toBe('installing');
    expect(installAnnouncement(progress('completed', { terminal: true }), null, { replyComing: false })).toEqual({ polite: 'Installed successfully', urgent: '' });
  });

  it('describes each phase for the banner', () => {
    const followUp = makeInstallResponse({ message: 'Copied.', installedPlugin: makeRecord({ verificationStatus: 'unverified' }) });
    expect(describeInstallPhase('  Tuna  ', progress('completed', { terminal: true }), followUp)).toMatchObject({
      label: 'Tuna',
      status: 'Follow-up required',
      detail: 'Copied.',
      percentLabel: 'Attention',
      tone: 'warning',
    });
    expect(describeInstallPhase('', progress('downloading', { progress: 37, detail: '3 of 8 MB' }), null)).toMatchObject({
      label: 'Plugin installation',
      status: 'At downloading',
      detail: '3 of 8 MB',
      percentLabel: '37%',
      tone: 'active',
    });
    expect(describeInstallPhase('Tuna', progress('manual'), makeInstallResponse({ installerStarted: true }))).toMatchObject({
      status: 'Waiting for installer to complete',
      detail: 'Complete the installer in the external window to continue.',
      percentLabel: 'Waiting',
    });
    expect(describeInstallPhase('Tuna', progress('error', { detail: 'Disk full' }), null)).toMatchObject({
      status: 'Installation failed',
      detail: 'Disk full',
      tone: 'danger',
    });
  });

  it('marks the step of each stage as current', () => {
    const current = (stage: string) => INSTALL_STEPS[currentStepIndex(stage)].label;
    expect(['preparing', 'verifying', 'review', 'completed', 'error', 'launching-installer'].map(current)).toEqual([
      'Preparing',
      'Verifying',
      'Inspecting package',
      'Installing',
      'Installing',
      'Launching installer',
    ]);
  });

  it.each([
    [{ phase: 'success', followUp: true, theme: true, script: true, installerStarted: false }, 'OBS Script Installed'],
    [{ phase: 'success', followUp: true, theme: true, script: false, installerStarted: false }, 'Theme copied with follow-up required'],
    [{ phase: 'success', followUp: false, theme: false, script: false, installerStarted: false }, 'Installation completed'],
    [{ phase: 'manual', followUp: false, theme: false, script: false, installerStarted: false }, 'Installer downloaded'],
    [{ phase: 'review', followUp: false, theme: true, script: false, installerStarted: false }, 'Theme review required'],
    [{ phase: 'extracting', followUp: false, theme: true, script: false, installerStarted: false }, 'Installing theme'],
  ] as const)('modal title %#', (facts, title) => {
    expect(installModalTitle(facts)).toBe(title);
  });
});

describe('what the install flow says to a screen reader', () => {
  const said = (shown: InstallProgressPayload, reply: InstallPluginResponse | null = null, name?: string) =>
    installAnnouncement(shown, reply, { pluginName: name });

  it.each([
    ['a running step by its name, never its percent', progress('downloading', { progress: 12 }), null, { polite: 'Downloading, step 2 of 7', urgent: '' }],
    ['the same step at another percent says the same', progress('downloading', { progress: 87, detail: '7 of 8 MB' }), null, { polite: 'Downloading, step 2 of 7', urgent: '' }],
    ['a last event before the reply is still the install step', progress('completed', { terminal: true }), null, { polite: 'Installing, step 6 of 7', urgent: '' }],
    ['success', progress('completed', { terminal: true }), makeInstallResponse(), { polite: 'Installed successfully', urgent: '' }],
    ['a cancel', progress('canceled', { terminal: true }), null, { polite: 'Installation canceled', urgent: '' }],
    ['a review', progress('review', { terminal: true }), null, { polite: 'Review required', urgent: '' }],
    ['a failure, at once', progress('error', { terminal: true }), null, { polite: '', urgent: 'Installation failed' }],
  ] as const)('%s', (_name, shown, reply, expected) => {
    expect(said(shown, reply)).toEqual(expected);
  });

  it('names the plugin where the banner says it', () => {
    expect(said(progress('extracting'), null, 'Tuna')).toEqual({ polite: 'Tuna: Extracting, step 4 of 7', urgent: '' });
    expect(said(progress('error', { terminal: true }), null, '')).toEqual({ polite: '', urgent: 'Plugin installation: Installation failed' });
  });
});

function storeWith(bootstrap: BootstrapPayload, installPlugin: (args: unknown) => Promise<InstallPluginResponse>) {
  const client = {
    bootstrap: vi.fn(async () => bootstrap),
    installPlugin: vi.fn(installPlugin),
    openExternal: vi.fn(async () => null),
  };
  const notify = { success: vi.fn(), error: vi.fn(), message: vi.fn() };
  const store = createAppStore({
    client: client as unknown as AppStoreDeps['client'],
    notify,
    track: vi.fn(),
    confirm: vi.fn(() => false),
    storage: { read: () => null, write: () => true, remove: () => {} },
    now: () => new Date('2025-03-05T10:00:00.000Z'),
  });
  return { store, client, notify };
}

describe('install progress after the reply', () => {
  const bootstrap = makeBootstrap({ plugins: [makeEntry({ id: 'tuna', name: 'Tuna' })] });

  it.each([
    ['success', makeInstallResponse({ message: 'Tuna was installed.', installedPlugin: makeRecord({ pluginId: 'tuna' }) }), 'completed', 'success'],
    ['installer hand-off', makeInstallResponse({ message: 'Installer started.', installerStarted: true }), 'manual', 'manual'],
    ['review', makeInstallResponse({ success: false, code: 'REVIEW_REQUIRED', message: 'Needs a look.' }), 'review', 'review'],
    ['failure', makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'Host unreachable.' }), 'error', 'failed'],
  ] as const)('a %s reply without a closing event ends the progress', async (_name, reply, stage, phase) => {
    const { store } = storeWith(bootstrap, async () => reply);
    const run = store.getState().installPlugin('tuna');
    store.getState().handleInstallProgress(progress('downloading'));
    await run;
    const shown = store.getState().installProgress!;
    expect(shown).toMatchObject({ pluginId: 'tuna', stage, progress: 100, terminal: true });
    expect(getInstallPhase(shown, store.getState().lastInstallResponse)).toBe(phase);
  });

  it('keeps the closing event the engine sent; a run the page did not start stays out of its dialog', async () => {
    const failed = makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'Host unreachable.' });
    // The engine's closing event of a failure carries the reply's message.
    const closing = progress('error', { progress: 100, message: 'Download failed', detail: 'Host unreachable.', terminal: true });
    const first = storeWith(bootstrap, async () => failed);
    const run = first.store.getState().installPlugin('tuna');
    first.store.getState().handleInstallProgress(closing);
    await run;
    expect(first.store.getState().installProgress).toEqual(closing);

    const second = storeWith(bootstrap, async () => failed);
    const other = second.store.getState().installPlugin('tuna');
    second.store.getState().handleInstallProgress(progress('downloading', { pluginId: 'other' }));
    await other;
    expect(second.store.getState().installProgress).toEqual(progressFromReply('tuna', failed));
  });

  // Events name only the plugin: a closing event may be an earlier run's, landing late.
  const installed = makeInstallResponse({ message: 'Tuna was installed.', installedPlugin: makeRecord({ pluginId: 'tuna' }) });
  const failed = makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED', message: 'Host unreachable.' });
  const closing = (stage: string, detail: string | null = null) => progress(stage, { progress: 100, detail, terminal: true });
  it.each([
    ['a cancel, then a success', closing('canceled', 'The download was canceled.'), installed, 'success'],
    ['a failure, then a success', closing('error', 'Disk full.'), installed, 'success'],
    ['a success, then a failure', closing('completed'), failed, 'failed'],
    ['another failure, then a failure', closing('error', 'Disk full.'), failed, 'failed'],
    ['a review, then a success', closing('review', 'Needs a look.'), installed, 'success'],
  ] as const)('a closing event telling another ending gives way to the run’s reply: %s', async (_name, event, reply, phase) => {
    const { store } = storeWith(bootstrap, async () => reply);
    const run = store.getState().installPlugin('tuna');
    store.getState().handleInstallProgress(event);
    await run;
    const shown = store.getState().installProgress!;
    expect(shown).toEqual(progressFromReply('tuna', reply));
    expect(getInstallPhase(shown, store.getState().lastInstallResponse)).toBe(phase);
    expect(describeInstallPhase('Tuna', shown, reply).detail).toBe(reply.message);
  });

  it('marks the add-on as installing until its reply arrives, not through the reload after it, also when the command fails', async () => {
    let finish!: (reply: InstallPluginResponse) => void;
    const { store, client } = storeWith(bootstrap, () => new Promise((resolve) => (finish = resolve)));
    let reloaded!: (payload: BootstrapPayload) => void;
    client.bootstrap.mockImplementationOnce(() => new Promise((resolve) => (reloaded = resolve)));
    const run = store.getState().installPlugin('tuna');
    expect(store.getState().installingPluginId).toBe('tuna');
    finish(makeInstallResponse());
    await vi.waitFor(() => expect(client.bootstrap).toHaveBeenCalledTimes(1));
    expect(store.getState().installingPluginId).toBeNull();
    reloaded(bootstrap);
    await run;

    client.installPlugin.mockImplementationOnce(async () => {
      throw 'Bridge gone';
    });
    await store.getState().installPlugin('tuna');
    expect(store.getState().installingPluginId).toBeNull();
  });
});

describe('Update all', () => {
  const steps: UpdateAllStep[] = ['a', 'b', 'c'].map((id) => ({ pluginId: id, pluginName: id.toUpperCase(), options: { overwrite: true } }));

  it('runs one install at a time, in order', async () => {
    const started: string[] = [];
    const finishers: Array<() => void> = [];
    const install = vi.fn(
      (id: string, _options: unknown) =>
        new Promise<InstallPluginResponse>((resolve) => {
          started.push(id);
          finishers.push(() => resolve(makeInstallResponse()));
        }),
    );
    const run = runUpdateAll(steps, install);
    await Promise.resolve();
    expect(started).toEqual(['a']);
    finishers[0]();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b']));
    finishers[1]();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b', 'c']));
    finishers[2]();
    expect(await run).toEqual({ kind: 'done', updated: 3 });
    expect(install.mock.calls.map(([, options]) => options)).toEqual([{ overwrite: true }, { overwrite: true }, { overwrite: true }]);
  });

  it.each([
    ['a cancel', makeInstallResponse({ success: false, code: 'CANCELED' }), 'canceled'],
    ['a coded failure', makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED' }), 'failed'],
    ['a review', makeInstallResponse({ success: false, code: 'REVIEW_REQUIRED' }), 'failed'],
    ['a failed command', undefined, 'failed'],
  ] as const)('stops at %s and says which', async (_name, secondReply, kind) => {
    const install = vi.fn(async (id: string) => (id === 'b' ? secondReply : makeInstallResponse()));
    expect(await runUpdateAll(steps, install)).toEqual({ kind, pluginId: 'b', pluginName: 'B', remaining: 1 });
    expect(install.mock.calls.map(([id]) => id)).toEqual(['a', 'b']);
  });
});

describe('what an install reply means', () => {
  const ask = 'Overwrite?';
  const record = makeRecord({ pluginId: 'tuna' });
  it.each([
    ['an installed record', makeInstallResponse({ installedPlugin: record }), false, { kind: 'installed', notice: 'success' }],
    ['a started installer', makeInstallResponse({ installerStarted: true }), false, { kind: 'installed', notice: 'success' }],
    ['an installer left to open', makeInstallResponse({ manualInstallerPath: '/tmp/setup.exe' }), false, { kind: 'installed', notice: 'message' }],
    ['success without a record', makeInstallResponse({ installedPlugin: null }), false, { kind: 'installed', notice: null }],
    ['a cancel', makeInstallResponse({ success: false, code: 'CANCELED' }), false, { kind: 'canceled' }],
    ['a manual-only entry', makeInstallResponse({ success: false, code: 'MANUAL_ONLY' }), false, { kind: 'manual-only' }],
    ['a review', makeInstallResponse({ success: false, code: 'REVIEW_REQUIRED' }), false, { kind: 'review' }],
    ['a run of the add-on already going', makeInstallResponse({ success: false, code: 'INSTALL_IN_PROGRESS' }), false, { kind: 'already-running' }],
    ['a conflict after the overwrite was asked', makeInstallResponse({ success: false, code: 'FILE_CONFLICT' }), true, { kind: 'failed' }],
    ['any other failure', makeInstallResponse({ success: false, code: 'DOWNLOAD_FAILED' }), false, { kind: 'failed' }],
  ] as const)('%s', (_name, reply, overwriteAsked, expected) => {
    expect(installOutcome(reply, overwriteAsked, ask)).toEqual(expected);
  });

  it('a first conflict asks with the reply, the first six files and the question', () => {
    const conflicts = Array.from({ length: 8 }, (_, i) => `/p/file${i}.dll`);
    const outcome = installOutcome(makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files exist.', conflicts }), false, ask);
    expect(outcome).toEqual({ kind: 'conflict', question: `Files exist.\n\n${conflicts.slice(0, 6).join('\n')}\n\nOverwrite?` });
    expect(installOutcome(makeInstallResponse({ success: false, code: 'FILE_CONFLICT', message: 'Files exist.' }), false, ask)).toEqual({
      kind: 'conflict',
      question: 'Files exist.\n\nOverwrite?',
    });
  });
});
