import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { commandClient } from '../api/commandClient';
import { trackEvent } from '../analytics';
import { toastNotifier } from '../lib/notify';
import { browserStorage } from '../lib/storage';
import { createBootstrapKeeper } from './bootstrapKeeper';
import { createSaveTurns } from './saveTurns';
import { createSelfUpdateSlice } from './slices/selfUpdate';
import { createBootSlice } from './slices/boot';
import { createCatalogViewSlice } from './slices/catalogView';
import { createInstallsSlice } from './slices/installs';
import { createLinksSlice } from './slices/links';
import { createSettingsSlice } from './slices/settings';
import type { AppStoreDeps, AppStoreState, SliceContext } from './types';

export { texts } from './texts';
export type * from './types';

/**
 * One zustand store made of slices by concern. Every dependency that leaves
 * the page (commands, toasts, analytics, the blocking question, storage,
 * the clock) comes in here, so tests pass fakes.
 */
export function createAppStore(overrides: Partial<AppStoreDeps> = {}): StoreApi<AppStoreState> {
  const deps: AppStoreDeps = {
    client: commandClient,
    notify: toastNotifier,
    track: trackEvent,
    confirm: (text) => (typeof window !== 'undefined' ? window.confirm(text) : false),
    storage: browserStorage,
    now: () => new Date(),
    ...overrides,
  };

  return createStore<AppStoreState>()((set, get) => {
    const context: SliceContext = { set, get, deps, keeper: createBootstrapKeeper(set), turns: createSaveTurns() };
    return {
      ...createBootSlice(context),
      ...createSettingsSlice(context),
      ...createCatalogViewSlice(context),
      ...createSelfUpdateSlice(context),
      ...createInstallsSlice(context),
      ...createLinksSlice(context),
    };
  });
}

export const appStore = createAppStore();

export function useAppStore<T>(selector: (state: AppStoreState) => T): T {
  return useStore(appStore, selector);
}
