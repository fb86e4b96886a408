import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  selfUpdateStatusText,
  canCheckForSelfUpdate,
  defaultAppSettings,
  latestReleaseLine,
  shownSettings,
  selfUpdateProgressView,
} from '../rules/settings';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { appStore } from '../store/appStore';
import { installFakeBridge } from './bridgeFake';
import { makeBootstrap, makeDetection, makeSettings, makeSnapshot } from './fixtures';

describe('settings rules', () => {
  it('falls back to defaults whose scope follows the detected target', () => {
    expect(shownSettings(undefined, makeDetection({ installTargetLabel: 'Shared OBS plugin folder' })).installScope).toBe('global');
    expect(shownSettings(undefined, makeDetection({ installTargetLabel: 'GLOBAL plugins' })).installScope).toBe('global');
    expect(shownSettings(undefined, makeDetection({ installTargetLabel: 'User plugin folder' })).installScope).toBe('user');
    expect(shownSettings(undefined, undefined)).toEqual(defaultAppSettings(false));
    const held = makeSettings({ installScope: 'user' });
    expect(shownSettings(held, makeDetection({ installTargetLabel: 'Shared' }))).toBe(held);
  });

  it.each([
    [undefined, 'Working...', 10],
    [null, 'Working...', 10],
    [3.6, '4%', 10],
    [55.4, '55%', 55.4],
    [100, '100%', 100],
  ])('progress %s reads %s over a bar of %s %%', (progressPercent, text, width) => {
    expect(selfUpdateProgressView({ progressPercent: progressPercent as number | undefined })).toEqual({ text, width });
  });

  it('names the update status and when a check may start', () => {
    expect(selfUpdateStatusText('idle')).toBe('Not checked yet');
    expect(selfUpdateStatusText('ready-to-restart')).toBe('ready to restart');
    expect(selfUpdateStatusText('update-required')).toBe('update required');
    expect(canCheckForSelfUpdate(false, 'downloading')).toBe(false);
    expect(canCheckForSelfUpdate(true, 'idle')).toBe(false);
    expect(canCheckForSelfUpdate(false, 'failed')).toBe(true);
  });

  it('writes the release line only with a latest version', () => {
    expect(latestReleaseLine({ latestVersion: '1.2.0', minimumSupportedVersion: '1.0.0' })).toBe(
      'Latest release: v1.2.0 • minimum supported: v1.0.0',
    );
    expect(latestReleaseLine({ latestVersion: '1.2.0', minimumSupportedVersion: null })).toBe('Latest release: v1.2.0');
    expect(latestReleaseLine({ latestVersion: null, minimumSupportedVersion: '1.0.0' })).toBeNull();
  });
});

describe('SettingsScreen', () => {
  const initial = appStore.getState();

  beforeEach(() => {
    appStore.setState(initial, true);
  });
  afterEach(() => {
    cleanup();
    appStore.setState(initial, true);
  });

  /** Loads `settings` through the fake native side, which answers `handlers` too, and shows the screen. */
  async function show(handlers: Parameters<typeof installFakeBridge>[0] = {}, settings = makeSettings({ obsPath: '/obs', setupCompleted: true })) {
    const fake = installFakeBridge({ bootstrap: () => makeBootstrap({ settings }), ...handlers });
    await act(() => appStore.getState().loadApp());
    fake.invoke.mockClear();
    render(
      <MemoryRouter initialEntries={['/settings']}>
        <SettingsScreen />
      </MemoryRouter>,
    );
    return fake;
  }
  const launchSwitch = () => screen.getByRole('switch', { name: 'Launch on System Startup' });

  it('a refused save puts the switch back and keeps the reason beside it', async () => {
    const fake = await show({
      save_app_settings: () => Promise.reject('Could not disable launch on startup: Permission denied'),
    });
    expect(launchSwitch().getAttribute('aria-checked')).toBe('true');
    await act(async () => {
      fireEvent.click(launchSwitch());
    });
    expect(launchSwitch().getAttribute('aria-checked')).toBe('true');
    expect(screen.getByTestId('setting-launchOnStartup-error').textContent).toBe(
      'Could not disable launch on startup: Permission denied',
    );
    expect(fake.invoke).toHaveBeenCalledWith('save_app_settings', { settings: expect.objectContaining({ launchOnStartup: false }) });
    expect(screen.queryByTestId('setting-minimizeToTray-error')).toBeNull();
  });

  it('while a save runs, settings controls wait but the path and update buttons do not', async () => {
    const fake = await show();
    act(() => {
      appStore.setState({ isSettingsWorking: true });
    });
    launchSwitch().focus();
    fireEvent.click(launchSwitch());
    fireEvent.click(screen.getByRole('button', { name: 'Global (All Users)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clear Cache' }));
    fireEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    expect(fake.invoke).not.toHaveBeenCalled();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(launchSwitch().getAttribute('aria-disabled')).toBe('true');
    expect(document.activeElement).toBe(launchSwitch());
    expect(screen.getByRole('button', { name: 'Change Path' }).hasAttribute('disabled')).toBe(false);
    expect(screen.getByRole('button', { name: 'Check for updates' }).hasAttribute('disabled')).toBe(false);
    expect(screen.getByRole('button', { name: 'Open support' }).hasAttribute('disabled')).toBe(false);
  });

  it('a refused reset closes the confirmation and shows the native reason', async () => {
    const refusal = 'An add-on install is still running. Wait for it to finish or cancel it, then reset again.';
    const fake = await show({ reset_app_state: () => Promise.reject(refusal) });
    fireEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Reset local app data?' });
    expect(dialog.textContent).toContain('Keep Data');
    await act(async () => {
      fireEvent.click(screen.getAllByRole('button', { name: 'Reset App Data' }).at(-1)!);
    });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByTestId('settings-maintenance-error').textContent).toBe(refusal);
    expect(fake.invoke).not.toHaveBeenCalledWith('bootstrap', expect.anything());
  });

  it('shows the update state the store holds', async () => {
    await show({}, makeSettings({ obsPath: '/obs', setupCompleted: true, betaUpdates: true }));
    expect(screen.getByTestId('settings-update-status').textContent).toBe('Not checked yet');
    expect(screen.getByTestId('settings-update-channel').textContent).toBe('beta');
    act(() => {
      appStore.setState({
        appUpdate: makeSnapshot({ latestVersion: '1.2.0', message: 'A new build is ready.', selectedAssetName: 'Velkin\u001b[2J.AppImage' }),
        appUpdateStatus: 'downloading',
        appUpdateProgress: { stage: 'downloading', downloadedBytes: 1, totalBytes: 2, progressPercent: 55.4, message: 'Downloading' },
      });
    });
    expect(screen.getByTestId('settings-update-status').textContent).toBe('downloading');
    expect(screen.getByRole('button', { name: 'Check for updates' }).hasAttribute('disabled')).toBe(true);
    expect(screen.queryByRole('button', { name: 'Update now' })).toBeNull();
    expect(screen.getByTestId('settings-update-snapshot').textContent).toContain('55%');
    expect(screen.getByTestId('settings-update-snapshot').textContent).toContain('Selected asset: Velkin\\x1B[2J.AppImage');
    act(() => {
      appStore.setState({ appUpdateStatus: 'update-required', appUpdateProgress: null });
    });
    expect(screen.queryByRole('button', { name: 'Update now' })).toBeNull();
    act(() => {
      appStore.setState({ appUpdateStatus: 'update-available' });
    });
    expect(screen.getByRole('button', { name: 'Update now' })).toBeTruthy();
  });
});
