import type { InstalledPluginRecord, PluginCatalogEntry, ResourceInstallType } from '../api/types';

type EntryLike = Partial<PluginCatalogEntry> | null | undefined;
type RecordLike = Partial<InstalledPluginRecord> | null | undefined;

export function effectiveInstallType(entry: EntryLike): ResourceInstallType | null {
  const type = entry?.resourceInstallType ?? null;
  if (type && type !== 'manual_guide') return type;
  if (entry?.resourceType === 'theme') return 'theme_bundle';
  return type;
}

export function isThemeResource(entry: EntryLike): boolean {
  return effectiveInstallType(entry) === 'theme_bundle';
}

export function isScriptFileName(name: string | null | undefined): boolean {
  if (!name) return false;
  const lower = name.toLowerCase();
  return lower.endsWith('.lua') || lower.endsWith('.py');
}

const SCRIPT_PHRASES = [
  /\b(?:lua|python)\s+script/,
  /\bobs\s+script/,
  /\bscript plugin/,
  /\btools\s*(?:->|\u2192)\s*scripts/, // the arrow escaped: esbuild leaves regular expressions as written
];

export function isScriptResource(entry: EntryLike, record?: RecordLike, assetName?: string | null): boolean {
  const sourceType = record?.sourceType;
  if (sourceType === 'script') return true;
  if (sourceType === 'archive' || sourceType === 'external-installer' || sourceType === 'standalone-tool') {
    return false;
  }
  if (isScriptFileName(assetName)) return true;
  if (!entry) return false;
  if ((entry.category ?? '').toLowerCase() === 'scripts') return true;
  if (entry.resourceInstallType === 'script_file') return true;
  const text = [
    entry.category,
    entry.tagline,
    entry.description,
    entry.longDescription,
    entry.homepageUrl,
    entry.sourceUrl,
    entry.manualInstallUrl,
  ]
    .filter((part): part is string => typeof part === 'string' && part !== '')
    .join(' ')
    .toLowerCase();
  return SCRIPT_PHRASES.some((phrase) => phrase.test(text));
}

export function resourceKindLabel(entry: EntryLike, record?: RecordLike, assetName?: string | null): string {
  if (isScriptResource(entry, record, assetName)) return 'OBS Script';
  switch (effectiveInstallType(entry)) {
    case 'dock_bundle':
      return 'Dock Extension';
    case 'browser_source_bundle':
      return 'Browser Widget';
    case 'theme_bundle':
      return 'OBS Theme';
    case 'zip_extract':
      return 'Tool Bundle';
    default:
      return 'OBS Plugin';
  }
}

const INSTALL_TYPE_LABELS: Record<string, string> = {
  native_plugin: 'OBS plugin package',
  script_file: 'OBS Script',
  external_installer: 'Guided installer',
  zip_extract: 'Extracted bundle',
  browser_source_bundle: 'Browser source bundle',
  dock_bundle: 'Dock bundle',
  theme_bundle: 'OBS Theme',
};

export function installTypeLabel(type: string | null | undefined): string {
  return (type && Object.hasOwn(INSTALL_TYPE_LABELS, type) ? INSTALL_TYPE_LABELS[type] : undefined) ??
    'Guide-only resource';
}
