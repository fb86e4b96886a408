import type { ComponentType } from 'react';
import { FolderSearch, MessageSquare, RefreshCw, Search, Wrench, type LucideProps } from 'lucide-react';
import type { InstalledPluginRecord, PluginCatalogEntry } from '../../api/types';
import { pluginState } from '../../rules/ownership';
import { navigationItems } from '../navigation';

export type PaletteIcon =
  | { kind: 'lucide'; component: ComponentType<LucideProps> }
  | { kind: 'image'; url: string; iconKey: string }
  | { kind: 'category'; iconKey: string };

export interface PaletteItem {
  id: string;
  title: string;
  subtitle?: string;
  icon: PaletteIcon;
  shortcut?: string;
  badge?: string;
  disabled?: boolean;
  /**
   * A promise keeps the palette open with the item busy until it settles, so
   * the user sees the work run where they asked for it; then the palette closes.
   */
  onSelect: () => unknown;
  /** Shown in place of the subtitle while the item's work runs. */
  busyText?: string;
}

export interface PaletteSection {
  id: string;
  title: string;
  items: PaletteItem[];
}

export const RESULT_LIMIT = 8;
export const POPULAR_LIMIT = 5;
export const QUERY_DEBOUNCE_MS = 180;

function score(entry: PluginCatalogEntry, q: string): number {
  if (q === '') return (entry.featured ? 40 : 0) + (entry.verified ? 20 : 0);
  const name = entry.name.toLowerCase();
  const tagline = (entry.tagline ?? '').toLowerCase();
  if (name === q) return 1000;
  if (name.startsWith(q)) return 900;
  if (name.includes(q)) return 800;
  if (tagline.startsWith(q)) return 650;
  if (tagline.includes(q)) return 600;
  if ((entry.description ?? '').toLowerCase().includes(q)) return 500;
  if ((entry.category ?? '').toLowerCase().includes(q)) return 350;
  return -1;
}

/** The palette's plugin results for the debounced query. */
export function pluginResults(
  plugins: readonly PluginCatalogEntry[],
  records: ReadonlyMap<string, InstalledPluginRecord>,
  debouncedQuery: string,
): PluginCatalogEntry[] {
  const q = debouncedQuery.trim().toLowerCase();
  const scored: Array<{ entry: PluginCatalogEntry; score: number; installed: boolean }> = [];
  for (const entry of plugins) {
    const value = score(entry, q);
    if (q !== '' && value < 0) continue;
    scored.push({ entry, score: value, installed: records.has(entry.id) });
  }
  scored.sort(
    (a, b) =>
      b.score - a.score ||
      Number(b.installed) - Number(a.installed) ||
      // Names run from Z to A among equals.
      b.entry.name.localeCompare(a.entry.name),
  );
  return scored.slice(0, q === '' ? POPULAR_LIMIT : RESULT_LIMIT).map((item) => item.entry);
}

export function paletteStatusBadge(entry: PluginCatalogEntry, record: InstalledPluginRecord | undefined): string {
  if (record && (record.status === 'manual-step' || record.status === 'missing-files' || record.verificationStatus === 'missing-files')) {
    return 'Needs attention';
  }
  const state = pluginState(entry, record);
  if (state === 'update-available') return 'Update available';
  if (state === 'installed' || state === 'installed-externally') return 'Installed';
  return 'Available';
}

export interface PaletteActions {
  navigate(to: string): void;
  rememberSearch(text: string): void;
  setSearchQuery(text: string): void;
  checkForUpdates(): void;
  refreshCatalog(): unknown;
  detectObs(): void;
}

export interface SectionInputs {
  typedQuery: string;
  results: readonly PluginCatalogEntry[];
  records: ReadonlyMap<string, InstalledPluginRecord>;
  recentSearches: readonly string[];
  updatesCount: number;
  actions: PaletteActions;
}

function resultSubtitle(entry: PluginCatalogEntry): string {
  return entry.tagline || entry.description || `${entry.author} • ${entry.category}`;
}

export function buildSections({ typedQuery, results, records, recentSearches, updatesCount, actions }: SectionInputs): PaletteSection[] {
  const t = typedQuery.trim();
  const sections: PaletteSection[] = [];

  const resultItems: PaletteItem[] = results.map((entry) => ({
    id: `plugin-${entry.id}`,
    title: entry.name,
    subtitle: resultSubtitle(entry),
    icon: entry.iconUrl ? { kind: 'image', url: entry.iconUrl, iconKey: entry.iconKey } : { kind: 'category', iconKey: entry.iconKey },
    badge: paletteStatusBadge(entry, records.get(entry.id)),
    onSelect: () => {
      if (t !== '') actions.rememberSearch(t);
      actions.navigate(`/plugin/${entry.id}`);
    },
  }));
  if (t !== '' && resultItems.length === 0) {
    resultItems.push({
      id: 'results-empty',
      title: 'No matching plugins found',
      subtitle: 'Try a broader plugin name or description, or use the catalog search action below.',
      icon: { kind: 'lucide', component: Search },
      disabled: true,
      onSelect: () => {},
    });
  }
  sections.push({ id: 'results', title: t !== '' ? 'Results' : 'Popular plugins', items: resultItems });

  if (t !== '') {
    sections.push({
      id: 'search',
      title: 'Search',
      items: [
        {
          id: `search-${t}`,
          title: `Search catalog for “${t}”`,
          subtitle: 'Apply this search to the catalog page',
          icon: { kind: 'lucide', component: Search },
          badge: 'Plugins',
          onSelect: () => {
            actions.rememberSearch(t);
            actions.setSearchQuery(t);
            actions.navigate('/plugins');
          },
        },
      ],
    });
  } else {
    sections.push({
      id: 'search',
      title: 'Recent searches',
      items: recentSearches.map((recent) => ({
        id: `recent-${recent}`,
        title: recent,
        subtitle: 'Recent search',
        icon: { kind: 'lucide', component: Search },
        badge: 'Recent',
        onSelect: () => {
          actions.setSearchQuery(recent);
          actions.navigate('/plugins');
        },
      })),
    });
  }

  sections.push({
    id: 'navigation',
    title: 'Navigation',
    items: navigationItems.map((item) => ({
      id: `nav-${item.label.toLowerCase()}`,
      title: item.label,
      subtitle: item.subtitle,
      icon: { kind: 'lucide', component: item.icon },
      shortcut: item.paletteShortcut,
      badge: item.badge === 'updates' && updatesCount > 0 ? String(updatesCount) : undefined,
      onSelect: () => actions.navigate(item.to),
    })),
  });

  sections.push({
    id: 'commands',
    title: 'Commands',
    items: [
      { id: 'command-check-updates', title: 'Check for updates', subtitle: 'Run the desktop updater check now', icon: { kind: 'lucide', component: RefreshCw }, onSelect: actions.checkForUpdates },
      { id: 'command-refresh-catalog', title: 'Refresh catalog state', subtitle: 'Reload local catalog, install state, and detection data', busyText: 'Reloading local catalog, install state, and detection data…', icon: { kind: 'lucide', component: RefreshCw }, onSelect: actions.refreshCatalog },
      { id: 'command-detect-obs', title: 'Run OBS detection', subtitle: 'Re-scan the local machine for OBS Studio', icon: { kind: 'lucide', component: FolderSearch }, onSelect: actions.detectObs },
      { id: 'command-open-diagnostics', title: 'Open diagnostics', subtitle: 'Run a system health check for OBS and managed installs', icon: { kind: 'lucide', component: Wrench }, onSelect: () => actions.navigate('/diagnostics') },
      { id: 'command-open-support', title: 'Open support center', subtitle: 'Report issues, send feedback, or request a plugin', icon: { kind: 'lucide', component: MessageSquare }, onSelect: () => actions.navigate('/feedback') },
      { id: 'command-open-installed', title: 'Open installed plugins', subtitle: 'Jump directly to the installed resources list', icon: { kind: 'lucide', component: Wrench }, onSelect: () => actions.navigate('/installed') },
    ],
  });

  return sections.filter((section) => section.items.length > 0);
}

/** The stored index when it names an enabled item, else the first enabled one (0 when none is). */
export function highlightedIndex(items: readonly PaletteItem[], stored: number): number {
  if (items[stored] && !items[stored].disabled) return stored;
  const first = items.findIndex((item) => !item.disabled);
  return first < 0 ? 0 : first;
}

/** One step forward or back, wrapping and skipping disabled items; unchanged when nothing can be reached. */
export function moveHighlight(items: readonly PaletteItem[], current: number, step: 1 | -1): number {
  const count = items.length;
  if (count === 0) return current;
  for (let offset = 1; offset <= count; offset += 1) {
    const index = (((current + step * offset) % count) + count) % count;
    if (!items[index].disabled) return index;
  }
  return current;
}

