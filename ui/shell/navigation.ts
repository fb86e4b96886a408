import type { ComponentType } from 'react';
import { Boxes, Download, House, MessageSquare, Settings, type LucideProps } from 'lucide-react';
import type { BootstrapPayload, InstalledPluginRecord } from '../api/types';
import { installMethodOf } from '../rules/ownership';
import { isOlderVersion } from '../rules/versions';

export interface NavigationItem {
  to: string;
  label: string;
  subtitle: string;
  icon: ComponentType<LucideProps>;
  shortcut: string[];
  paletteShortcut: string;
  badge?: 'updates';
}

export const navigationItems: readonly NavigationItem[] = [
  { to: '/', label: 'Dashboard', subtitle: 'See install health, updates, and OBS status', icon: House, shortcut: ['Alt', '1'], paletteShortcut: 'Alt+1' },
  { to: '/plugins', label: 'Plugins', subtitle: 'Browse the full plugin catalog', icon: Boxes, shortcut: ['Alt', '2'], paletteShortcut: 'Alt+2' },
  { to: '/installed', label: 'Installed', subtitle: 'Review managed and external installs', icon: Boxes, shortcut: ['Alt', '3'], paletteShortcut: 'Alt+3' },
  { to: '/updates', label: 'Updates', subtitle: 'Review update-ready app-owned installs', icon: Download, shortcut: ['Alt', '4'], paletteShortcut: 'Alt+4', badge: 'updates' },
  { to: '/settings', label: 'Settings', subtitle: 'OBS paths, app updates, and preferences', icon: Settings, shortcut: ['Alt', '5'], paletteShortcut: 'Alt+5' },
  { to: '/feedback', label: 'Support', subtitle: 'Report problems, send feedback, or request plugins', icon: MessageSquare, shortcut: ['Alt', '6'], paletteShortcut: 'Alt+6' },
];

/** The last key of each row's shortcut ("1" to "6") to that row's route. */
export const shortcutRoutes: ReadonlyMap<string, string> = new Map(
  navigationItems.map((item) => [item.shortcut[item.shortcut.length - 1], item.to]),
);

export function navigationTooltip(item: NavigationItem): string {
  return `Go to ${item.label} (${item.shortcut.join('+')})`;
}

/** Dashboard is active only on exactly "/", every other link on its own path and below. */
export function isNavigationActive(item: NavigationItem, pathname: string): boolean {
  if (item.to === '/') return pathname === '/';
  return pathname === item.to || pathname.startsWith(`${item.to}/`);
}

export function recordsById(records: readonly InstalledPluginRecord[]): Map<string, InstalledPluginRecord> {
  const map = new Map<string, InstalledPluginRecord>();
  for (const record of records) map.set(record.pluginId, record);
  return map;
}

/**
 * Entries with an app-owned record older than the catalogue. Unlike the
 * Updates screen this looks neither at the install kind nor at the platform.
 */
export function updatesCount(bootstrap: BootstrapPayload | null | undefined, records?: Map<string, InstalledPluginRecord>): number {
  if (!bootstrap) return 0;
  const byId = records ?? recordsById(bootstrap.installedPlugins);
  let count = 0;
  for (const entry of bootstrap.plugins) {
    const record = byId.get(entry.id);
    if (record && installMethodOf(record) !== 'external' && isOlderVersion(record.installedVersion, entry.version)) count += 1;
  }
  return count;
}
