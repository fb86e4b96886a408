import type { InstalledPluginRecord, PluginCatalogEntry } from '../../api/types';
import { availability, type Availability } from '../../rules/availability';
import { pluginState, type PluginState } from '../../rules/ownership';

export const FIXED_CHIPS = ['Compatible', 'All', 'Installed', 'Updates'] as const;

export interface CatalogRow {
  entry: PluginCatalogEntry;
  record: InstalledPluginRecord | undefined;
  state: PluginState;
  availability: Availability;
  /** Name, author, description and category joined by single spaces, lower-cased: what a query is looked for in. */
  searchText: string;
}

export interface Chip {
  text: string;
  count: number;
}

/** Later records win for one id. */
export function recordLookup(records: readonly InstalledPluginRecord[]): Map<string, InstalledPluginRecord> {
  const map = new Map<string, InstalledPluginRecord>();
  for (const record of records) map.set(record.pluginId, record);
  return map;
}

export function catalogRows(plugins: readonly PluginCatalogEntry[], records: readonly InstalledPluginRecord[], platform: string): CatalogRow[] {
  const lookup = recordLookup(records);
  return plugins.map((entry) => {
    const record = lookup.get(entry.id);
    const { name, author, description, category } = entry;
    return {
      entry,
      record,
      state: pluginState(entry, record),
      availability: availability(entry, platform),
      searchText: `${name} ${author} ${description} ${category}`.toLowerCase(),
    };
  });
}

function passesChip(row: CatalogRow, chip: string): boolean {
  if (chip === 'All') return true;
  if (chip === 'Compatible' && row.availability.canInstall) return true;
  if (chip === 'Installed' && row.state !== 'install') return true;
  if (chip === 'Updates' && row.state === 'update-available') return true;
  return row.entry.category === chip;
}

/** Chip texts with their counts over the whole catalogue, regardless of the query. */
export function catalogChips(rows: readonly CatalogRow[]): Chip[] {
  // Plain code-unit order, not locale order.
  const categories = [...new Set(rows.map((row) => row.entry.category))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [...FIXED_CHIPS, ...categories].map((text) => ({
    text,
    count: rows.reduce((sum, row) => sum + (passesChip(row, text) ? 1 : 0), 0),
  }));
}

export function normalizeQuery(query: string): string {
  return query.trim().toLowerCase();
}

// The web view's locale order, as localeCompare gives it, without a lookup
// per comparison; made on first use, so a start on another screen does not
// load the collation data.
let collator: Intl.Collator | undefined;

function nameOrder(): Intl.Collator {
  return (collator ??= new Intl.Collator());
}

function sortGroup(row: CatalogRow): number {
  if (row.state === 'update-available') return 0;
  if (row.state === 'installed') return 1;
  return row.availability.canInstall ? 2 : 3;
}

/** Entries passing the chip and the (already normalised) query, what the user has first, then by name. */
export function listedRows(rows: readonly CatalogRow[], chip: string, query: string): CatalogRow[] {
  const listed = rows.filter((row) => passesChip(row, chip) && (query === '' || row.searchText.includes(query)));
  const order = nameOrder();
  return listed
    .map((row) => ({ row, group: sortGroup(row) }))
    .sort((a, b) => a.group - b.group || order.compare(a.row.entry.name, b.row.entry.name))
    .map((item) => item.row);
}

/** "windows" stays lower case here, unlike the label used elsewhere. */
export function catalogPlatformWord(platform: string): string {
  return platform === 'macos' ? 'macOS' : platform;
}

const rowCache = new WeakMap<readonly PluginCatalogEntry[], { records: readonly InstalledPluginRecord[]; platform: string; rows: CatalogRow[] }>();

/** The rows of the last start-up data, kept so coming back to the catalogue does not work them out again. */
export function cachedCatalogRows(plugins: readonly PluginCatalogEntry[], records: readonly InstalledPluginRecord[], platform: string): CatalogRow[] {
  const hit = rowCache.get(plugins);
  if (hit && hit.records === records && hit.platform === platform) return hit.rows;
  const rows = catalogRows(plugins, records, platform);
  rowCache.set(plugins, { records, platform, rows });
  return rows;
}
