import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MISSING_BRIDGE_MESSAGE } from '../api/bridge';
import { installFakeBridge } from './bridgeFake';
import { makeBootstrap, makeSettings, makeSnapshot } from './fixtures';
import { deferred } from './storeHarness';

async function freshApp() {
  vi.resetModules();
  return (await import('../app/App')).App;
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  window.matchMedia = vi.fn().mockImplementation((query: string) => ({
    matches: false,
    media: query,
    addEventListener: vi.fn(),
    removeEventListener: vi.fn(),
  }));
});

afterEach(() => {
  cleanup();
});

describe('App', () => {
  it('shows the boot error with the bridge failure outside the desktop shell', async () => {
    const App = await freshApp();
    await act(async () => {
      render(<App />);
    });
    expect(screen.getByText('Velkin could not finish loading')).toBeTruthy();
    expect(screen.getByTestId('error-details').textContent).toBe(MISSING_BRIDGE_MESSAGE);
  });

  it('waits for the first silent check, then shows setup; background checks run one at a time', async () => {
    const firstCheck = deferred<unknown>();
    let checks = 0;
    const pendingChecks: Array<ReturnType<typeof deferred<unknown>>> = [];
    const fake = installFakeBridge({
      bootstrap: () => makeBootstrap({ settings: makeSettings({ theme: 'light', language: '日本語' }) }),
      check_app_update: () => {
        checks += 1;
        if (checks === 1) return firstCheck.promise;
        const next = deferred<unknown>();
        pendingChecks.push(next);
        return next.promise;
      },
    });
    const App = await freshApp();
    await act(async () => {
      render(<App />);
    });
    expect(screen.getByText('Loading Velkin…')).toBeTruthy();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(document.documentElement.lang).toBe('ja');
    expect(document.documentElement.style.getPropertyValue('--accent-rgb')).toBe('78 121 255');

    await act(async () => firstCheck.resolve(makeSnapshot({ latestVersion: '1.1.5' })));
    expect(screen.getByText('Find your OBS Studio install')).toBeTruthy();
    const listens = fake.invoke.mock.calls.filter(([cmd]) => cmd === 'plugin:event|listen').map(([, args]) => args.event);
    expect(listens.sort()).toEqual(['app-update-progress', 'install-progress']);

    await act(async () => {
      window.dispatchEvent(new Event('focus'));
      window.dispatchEvent(new Event('focus'));
    });
    expect(checks).toBe(2);
    await act(async () => pendingChecks[0].resolve(makeSnapshot({ latestVersion: '1.1.5' })));

    // While an update downloads, background checks stay away.
    await act(async () => {
      fake.emit('app-update-progress', { stage: 'progress', downloadedBytes: 1, totalBytes: 2, progressPercent: 50, message: '' });
    });
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(checks).toBe(2);
  });

  it('does not show a failed silent check as a ready update', async () => {
    installFakeBridge({
      bootstrap: () => makeBootstrap({ settings: makeSettings({ obsPath: '/opt/obs', setupCompleted: true }) }),
      check_app_update: () => Promise.reject('Network error: connection refused'),
    });
    const App = await freshApp();
    await act(async () => {
      render(<App />);
    });
    expect(screen.getByText('System Dashboard')).toBeTruthy();
    expect(screen.queryByTestId('app-update-layer')).toBeNull();
  });

  it('takes over the load begun before the first render: one bootstrap, held from the first render', async () => {
    const fake = installFakeBridge({
      bootstrap: () => makeBootstrap(),
      check_app_update: () => makeSnapshot({ latestVersion: '1.1.5' }),
    });
    const App = await freshApp();
    await act(async () => {
      (await import('../app/progressEvents')).beginStartupLoad();
    });
    await act(async () => {
      render(<App />);
    });
    expect(screen.getByText('Find your OBS Studio install')).toBeTruthy();
    expect(fake.invoke.mock.calls.filter(([cmd]) => cmd === 'bootstrap')).toHaveLength(1);
  });

  it('begins the first check with the early load, so the first render already shows a screen', async () => {
    const fake = installFakeBridge({
      bootstrap: () => makeBootstrap(),
      check_app_update: () => makeSnapshot({ latestVersion: '1.1.5' }),
    });
    vi.resetModules();
    let loadingRenders = 0;
    vi.doMock('../screens/loading/LoadingScreen', () => ({
      LoadingScreen: () => {
        loadingRenders += 1;
        return <p>Loading Velkin…</p>;
      },
    }));
    try {
      const { App } = await import('../app/App');
      (await import('../app/progressEvents')).beginStartupLoad();
      const commands = () => fake.invoke.mock.calls.map(([cmd]) => cmd);
      await vi.waitFor(() => expect(commands()).toContain('check_app_update'));
      await act(async () => {
        render(<App />);
      });
      expect(screen.getByText('Find your OBS Studio install')).toBeTruthy();
      expect(loadingRenders).toBe(0);
      expect(commands().filter((cmd) => cmd === 'bootstrap' || cmd === 'check_app_update')).toEqual([
        'bootstrap',
        'check_app_update',
      ]);
    } finally {
      vi.doUnmock('../screens/loading/LoadingScreen');
    }
  });

  it('shows the stored theme the window handed over until the snapshot arrives', async () => {
    const snapshot = deferred<unknown>();
    installFakeBridge({ bootstrap: () => snapshot.promise, check_app_update: () => makeSnapshot() });
    Object.defineProperty(window, '__VELKIN_STORED_THEME__', { value: 'light', configurable: true });
    try {
      const App = await freshApp();
      await act(async () => {
        render(<App />);
      });
      expect(screen.getByText('Loading Velkin…')).toBeTruthy();
      expect(document.documentElement.dataset.theme).toBe('light');
      expect(document.documentElement.classList.contains('dark')).toBe(false);
      await act(async () => snapshot.resolve(makeBootstrap({ settings: makeSettings({ theme: 'dark' }) })));
      expect(document.documentElement.dataset.theme).toBe('dark');
    } finally {
      delete (window as { __VELKIN_STORED_THEME__?: unknown }).__VELKIN_STORED_THEME__;
    }
  });
});
