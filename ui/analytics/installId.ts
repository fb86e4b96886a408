import { INSTALL_ID_KEY, readStorage, writeStorage } from '../lib/storage';

let memoryId: string | null = null;

function newInstallId(): string {
  const cryptoApi = typeof globalThis.crypto !== 'undefined' ? globalThis.crypto : undefined;
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  const random = Math.random().toString(36).split('.')[1] ?? '';
  return `install-${Date.now().toString(36)}-${random.slice(0, 10)}`;
}

/** One random id per web-view profile; held in memory only when storage is unusable. */
export function getInstallId(): string {
  const stored = readStorage(INSTALL_ID_KEY);
  if (stored) return stored;
  if (memoryId) return memoryId;
  const id = newInstallId();
  if (!writeStorage(INSTALL_ID_KEY, id)) {
    memoryId ??= id;
    return memoryId;
  }
  return id;
}

export function resetInstallIdMemoryForTests(): void {
  memoryId = null;
}
