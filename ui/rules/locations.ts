import type { InstalledPluginRecord, PluginCatalogEntry, PluginPrimaryEntryFile } from '../api/types';
import { joinPath, normalizeRelativePath, pathKey, pathSegments, toFileUrl } from './paths';
import { isThemeResource } from './resources';

type EntryLike = Partial<PluginCatalogEntry> | null | undefined;
type RecordLike = Partial<InstalledPluginRecord> | null | undefined;

export interface InstallLocation {
  id: string;
  label: string;
  path: string;
  openLabel: string;
  description?: string;
  isPrimary: boolean;
}

export interface ResolvedPrimaryEntryFile extends PluginPrimaryEntryFile {
  absolutePath: string;
  fileUrl: string;
}

export type ThemeFormat = 'modern' | 'legacy-qss' | 'unknown';

export function themeFormat(record: RecordLike): ThemeFormat {
  const files = (record?.installedFiles ?? []).map((file) => file.toLowerCase());
  if (files.some((file) => file.endsWith('.obt') || file.endsWith('.ovt'))) return 'modern';
  if (files.some((file) => file.endsWith('.qss'))) return 'legacy-qss';
  return 'unknown';
}

export function findPluginModuleFolder(entry: EntryLike, record: RecordLike): string | undefined {
  const names = [entry?.moduleName, ...(entry?.installStrategy?.moduleNameAliases ?? [])]
    .map((name) => (name ?? '').trim().toLowerCase())
    .filter((name) => name !== '');
  const files = record?.installedFiles ?? [];
  for (const file of files) {
    const segments = pathSegments(file);
    if (segments.length === 0) continue;
    const second = segments[1]?.toLowerCase();
    if (names.includes(segments[0].toLowerCase()) || second === 'bin' || second === 'data') {
      return segments[0];
    }
  }
  if (files.length === 0) return undefined;
  return pathSegments(files[0])[0];
}

function withoutRepeats(locations: InstallLocation[]): InstallLocation[] {
  const seen = new Set<string>();
  return locations.filter((location) => {
    const key = `${location.label}\u0000${pathKey(location.path)}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

function archiveLocations(base: string, folder: string, files: string[]): InstallLocation[] {
  const target = folder.toLowerCase();
  let hasBin = false;
  let hasData = false;
  let hasOther = false;
  for (const file of files) {
    const segments = pathSegments(file);
    if (segments.length < 2 || segments[0].toLowerCase() !== target) continue;
    const second = segments[1].toLowerCase();
    if (second === 'bin') hasBin = true;
    else if (second === 'data') hasData = true;
    else if (segments.length > 2) hasOther = true;
  }
  const list: InstallLocation[] = [];
  if (hasBin) {
    list.push({
      id: 'plugin-binary-path',
      label: 'Plugin binary path',
      path: joinPath(base, folder, 'bin'),
      openLabel: 'Open Plugin Folder',
      description: 'OBS loads the plugin binaries from this folder.',
      isPrimary: true,
    });
  }
  if (hasData) {
    list.push({
      id: 'plugin-data-path',
      label: 'Data path',
      path: joinPath(base, folder, 'data'),
      openLabel: 'Open Data Folder',
      description: 'Plugin resources and support files are installed here.',
      isPrimary: false,
    });
  }
  if (!hasBin || hasOther) {
    list.push({
      id: 'plugin-install-path',
      label: hasBin ? 'Plugin root path' : 'Install path',
      path: joinPath(base, folder),
      openLabel: 'Open Install Folder',
      description: hasBin
        ? 'The managed plugin bundle lives under this root.'
        : 'Installed into your OBS plugin directory.',
      isPrimary: !hasBin,
    });
  }
  return withoutRepeats(list);
}

export function installLocations(entry: EntryLike, record: RecordLike): InstallLocation[] {
  const base = record?.installLocation;
  if (!record || !base) return [];
  if (isThemeResource(entry)) {
    return [
      {
        id: 'theme-path',
        label: 'Theme path',
        path: base,
        openLabel: 'Open Theme Folder',
        description:
          themeFormat(record) === 'legacy-qss'
            ? 'Installed as an OBS theme in your OBS themes directory. This package only includes a legacy .qss theme file.'
            : 'Installed as an OBS theme in your OBS themes directory.',
        isPrimary: true,
      },
    ];
  }
  if (record.sourceType === 'script') {
    return [
      {
        id: 'scripts-path',
        label: 'Scripts path',
        path: base,
        openLabel: 'Open Scripts Folder',
        description: 'Installed into your OBS scripts directory.',
        isPrimary: true,
      },
    ];
  }
  if (record.sourceType === 'standalone-tool') {
    return [
      {
        id: 'managed-tools-path',
        label: 'Managed tools path',
        path: base,
        openLabel: 'Open Tool Folder',
        description: 'Managed by Velkin in the desktop tools library.',
        isPrimary: true,
      },
    ];
  }
  const files = record.installedFiles ?? [];
  if (entry && record.sourceType === 'archive' && files.length > 0) {
    const folder = findPluginModuleFolder(entry, record);
    if (folder) return archiveLocations(base, folder, files);
  }
  return [
    {
      id: 'install-path',
      label: 'Install path',
      path: base,
      openLabel: 'Open Install Folder',
      description:
        record.sourceType === 'external-installer'
          ? 'This install was completed outside Velkin. This is the tracked folder for the installed resource.'
          : 'This is the tracked install location for the resource.',
      isPrimary: true,
    },
  ];
}

export function primaryInstallLocation(entry: EntryLike, record: RecordLike): InstallLocation | undefined {
  const list = installLocations(entry, record);
  return list.find((location) => location.isPrimary) ?? list[0];
}

export function resolvePrimaryEntryFiles(entry: EntryLike, record: RecordLike): ResolvedPrimaryEntryFile[] {
  const files = entry?.primaryEntryFiles ?? [];
  const location = record?.installLocation;
  if (!entry || !location || files.length === 0) return [];
  return files.map((file) => {
    // The relative path is catalogue data, read as tracked paths are; the
    // location is a stored folder, kept as it is.
    const absolutePath = joinPath(location, normalizeRelativePath(file.relativePath));
    return { ...file, absolutePath, fileUrl: toFileUrl(absolutePath) };
  });
}
