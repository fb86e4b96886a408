import { vi } from 'vitest';
import type { BootstrapPayload } from '../api/types';
import type { KeyValueStorage } from '../lib/storage';
import { createAppStore, type AppStoreDeps } from '../store/appStore';
import { makeBootstrap } from './fixtures';

// The store with every dependency faked: a command client, notifier,
// storage and a fixed clock, as the store's factory takes them.

export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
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

/** A promise the test settles when it chooses. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A store on the given client, with faked notifier, tracker, storage and clock. */
export function storeOn(client: AppStoreDeps['client'], options: { storage?: Record<string, string>; confirm?: boolean } = {}) {
  const notify = { success: vi.fn(), error: vi.fn(), message: vi.fn() };
  const track = vi.fn();
  const confirm = vi.fn(() => options.confirm ?? false);
  const storage = memoryStorage(options.storage);
  const store = createAppStore({ client, notify, track, confirm, storage, now: () => new Date('2025-03-05T10:00:00.000Z') });
  return { store, notify, track, confirm, storage };
}

export function setup(options: { client?: Partial<Record<string, ReturnType<typeof vi.fn>>>; storage?: Record<string, string>; confirm?: boolean } = {}) {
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
  return { ...storeOn(client as unknown as AppStoreDeps['client'], options), client };
}

/** A store that has loaded `bootstrap`, with the load's call forgotten. */
export async function loaded(bootstrap: BootstrapPayload, options: Parameters<typeof setup>[0] = {}) {
  const ctx = setup({ ...options, client: { bootstrap: vi.fn(async () => bootstrap), ...options.client } });
  await ctx.store.getState().loadApp();
  ctx.client.bootstrap.mockClear();
  return ctx;
}
