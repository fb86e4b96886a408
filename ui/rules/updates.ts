import type { InstalledPluginRecord, PluginCatalogEntry } from '../api/types';
import { isUpdatable } from './ownership';
import { recommendedPackage } from './platforms';
import { hasGitHubSource } from './sources';

export interface UpdateItem {
  plugin: PluginCatalogEntry;
  record: InstalledPluginRecord;
}

/** Catalogue entries, in catalogue order, that a managed full install can be updated to here. */
export function updateList(
  plugins: readonly PluginCatalogEntry[],
  installed: readonly InstalledPluginRecord[],
  platform: string,
): UpdateItem[] {
  const records = new Map(installed.map((record) => [record.pluginId, record]));
  const items: UpdateItem[] = [];
  for (const plugin of plugins) {
    const record = records.get(plugin.id);
    if (record && isUpdatable(plugin, record, platform)) items.push({ plugin, record });
  }
  return items;
}

export function updateOptions(plugin: PluginCatalogEntry, platform: string): { overwrite: true; packageId?: string } {
  if (hasGitHubSource(plugin)) return { overwrite: true };
  const pkg = recommendedPackage(plugin, platform);
  return pkg ? { overwrite: true, packageId: pkg.id } : { overwrite: true };
}

export function updatesReadyTitle(count: number): string {
  return `${count} update${count === 1 ? '' : 's'} ready`;
}

export type UpdateAllStop = 'canceled' | 'failed';

export function updateAllStoppedText(stop: UpdateAllStop, pluginName: string, remaining: number): string {
  const what = stop === 'canceled' ? `the update of ${pluginName} was canceled` : `${pluginName} could not be updated`;
  const rest = remaining > 0 ? ` ${remaining} update${remaining === 1 ? ' was' : 's were'} not started.` : '';
  return `Update all stopped: ${what}.${rest}`;
}
