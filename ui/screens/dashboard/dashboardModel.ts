import type { BootstrapPayload, InstallHistoryEntry, InstalledPluginRecord, PluginCatalogEntry } from '../../api/types';
import { installMethodOf, isUpdatable } from '../../rules/ownership';
import { versionLabel } from '../../rules/versions';

export interface JoinedRecord {
  record: InstalledPluginRecord;
  entry: PluginCatalogEntry;
}

export function joinedRecords(bootstrap: BootstrapPayload): JoinedRecord[] {
  const byId = new Map(bootstrap.plugins.map((entry) => [entry.id, entry]));
  return bootstrap.installedPlugins.flatMap((record) => {
    const entry = byId.get(record.pluginId);
    return entry ? [{ record, entry }] : [];
  });
}

export function managedCount(joined: readonly JoinedRecord[]): number {
  return joined.filter(({ record }) => installMethodOf(record) === 'managed').length;
}

export function updatableRecords(joined: readonly JoinedRecord[], platform: string): JoinedRecord[] {
  return joined
    .filter(({ entry, record }) => isUpdatable(entry, record, platform))
    .sort((a, b) => a.entry.name.localeCompare(b.entry.name));
}

/** The update row's "Current" and "New" texts; a version that carries its own "v" keeps just that one. */
export function updateVersionTexts({ entry, record }: JoinedRecord): { current: string; next: string } {
  return { current: `Current: ${versionLabel(record.installedVersion)}`, next: `New: ${versionLabel(entry.version)}` };
}

export function recentActivity(history: readonly InstallHistoryEntry[]): InstallHistoryEntry[] {
  return [...history].sort((a, b) => Date.parse(b.timestamp) - Date.parse(a.timestamp)).slice(0, 5);
}

/** Managed installs and adoptions whose local date falls in the current month. */
export function newThisMonth(history: readonly InstallHistoryEntry[], now: Date): number {
  return history.filter((item) => {
    if (!item.managed || (item.action !== 'install' && item.action !== 'adopt')) return false;
    const when = new Date(item.timestamp);
    return when.getFullYear() === now.getFullYear() && when.getMonth() === now.getMonth();
  }).length;
}

export function historyActionLabel(action: string): string {
  switch (action) {
    case 'update':
      return 'Updated';
    case 'repair':
      return 'Repaired';
    case 'adopt':
      return 'Adopted';
    case 'uninstall':
      return 'Removed';
    default:
      return 'Installed';
  }
}
