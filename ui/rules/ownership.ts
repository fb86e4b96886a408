import type { InstallMethod, InstalledPluginRecord, PluginCatalogEntry } from '../api/types';
import { availability } from './availability';
import { isOlderVersion } from './versions';

type RecordLike = Partial<InstalledPluginRecord> | null | undefined;

export type PluginState = 'install' | 'installed' | 'update-available' | 'installed-externally';

export function installMethodOf(record: RecordLike): InstallMethod | string | undefined {
  if (!record) return undefined;
  if (record.installMethod) return record.installMethod;
  if (record.sourceType === 'external-installer') return 'installer';
  if (record.managed === true) return 'managed';
  return 'external';
}

export function isExternalInstall(record: RecordLike): boolean {
  return installMethodOf(record) === 'external';
}

export function installMethodLabel(record: RecordLike): string {
  switch (installMethodOf(record)) {
    case 'managed':
      return 'Installed by Velkin';
    case 'installer':
      return 'Installed using external installer';
    case 'external':
      return 'Installed outside the app';
    case undefined:
      return 'Not installed';
    default:
      // A stored method this build does not know: show it as owned elsewhere.
      return 'Installed outside the app';
  }
}

export function pluginState(entry: Partial<PluginCatalogEntry>, record: RecordLike): PluginState {
  if (!record) return 'install';
  if (isExternalInstall(record)) return 'installed-externally';
  if (isOlderVersion(record.installedVersion, entry.version)) return 'update-available';
  return 'installed';
}

export function isUpdatable(entry: Partial<PluginCatalogEntry>, record: RecordLike, platform: string): boolean {
  if (!record) return false;
  if (installMethodOf(record) !== 'managed') return false;
  if (record.installKind !== 'full') return false;
  if (!availability(entry, platform).canInstall) return false;
  return isOlderVersion(record.installedVersion, entry.version);
}
