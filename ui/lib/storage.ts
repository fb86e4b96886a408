// The page's local-storage keys. Every access tolerates storage that is
// missing or throws (private modes, disabled storage).

export const INSTALL_ID_KEY = 'app_install_id';
export const CATALOG_VIEW_MODE_KEY = 'velkin.catalog-view-mode';
export const DISMISSED_APP_UPDATE_VERSION_KEY = 'velkin.dismissed-app-update-version';
export const RECENT_SEARCHES_KEY = 'velkin.recent-searches';

function storage(): Storage | undefined {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : undefined;
  } catch {
    return undefined;
  }
}

/** The stored text, null when the key is absent, undefined when storage cannot be read. */
export function readStorage(key: string): string | null | undefined {
  const store = storage();
  if (!store) return undefined;
  try {
    return store.getItem(key);
  } catch {
    return undefined;
  }
}

export function writeStorage(key: string, value: string): boolean {
  const store = storage();
  if (!store) return false;
  try {
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStorage(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to undo: the key simply stays.
  }
}

export interface KeyValueStorage {
  read(key: string): string | null | undefined;
  write(key: string, value: string): boolean;
  remove(key: string): void;
}

export const browserStorage: KeyValueStorage = {
  read: readStorage,
  write: writeStorage,
  remove: removeStorage,
};
