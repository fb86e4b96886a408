import type { InstallHistoryEntry, InstalledPluginRecord, PluginCatalogEntry, PluginPackage } from '../api/types';
import { availability, type Availability } from './availability';
import { installLocations, primaryInstallLocation, themeFormat, type InstallLocation } from './locations';
import { installMethodLabel, installMethodOf } from './ownership';
import { recommendedPackage } from './platforms';
import { shown, shownText, type ShownText } from './shownText';
import { isScriptResource, isThemeResource } from './resources';
import { hasGitHubSource } from './sources';
import type { BadgeTone } from './tones';
import { isOlderVersion, versionLabel } from './versions';

export type InstalledSection = 'attention' | 'installed';

export interface InstalledRow {
  plugin: PluginCatalogEntry;
  installedPlugin: InstalledPluginRecord;
  section: InstalledSection;
  statusLabel: string;
  statusTone: BadgeTone;
  /** Names the installed version, read from the state file: escaped. */
  helperText: ShownText;
  hasUpdate: boolean;
  installMethod: string | undefined;
  ownershipLabel: string;
  compatibility: Availability;
  recommendedPackage: PluginPackage | undefined;
  isInstallerInstall: boolean;
  isExternalInstall: boolean;
  isScriptEntry: boolean;
  isStandaloneTool: boolean;
  isScriptAttachPending: boolean;
  installLocations: InstallLocation[];
  primaryInstallLocation: InstallLocation | undefined;
  canDelete: boolean;
}

export interface RemovedRow {
  pluginId: string;
  plugin: PluginCatalogEntry | undefined;
  /** As the history stored it, when the plugin left the catalogue; shown escaped. */
  pluginName: string;
  /** Names the folder it was removed from: escaped. */
  helperText: ShownText;
  removedAt: string;
  removedVersion: string | undefined;
  installLocation: string | undefined;
  sourcePage: string | undefined;
  compatibility: Availability | undefined;
  recommendedPackage: PluginPackage | undefined;
}

export function sourcePageOf(entry: Partial<PluginCatalogEntry> | null | undefined): string | undefined {
  return entry?.sourceUrl || entry?.manualInstallUrl || entry?.homepageUrl || undefined;
}

function isMissingFiles(record: InstalledPluginRecord): boolean {
  return record.status === 'missing-files' || record.verificationStatus === 'missing-files';
}

export function buildInstalledRow(plugin: PluginCatalogEntry, record: InstalledPluginRecord, platform: string): InstalledRow {
  const method = installMethodOf(record);
  const isScriptEntry = isScriptResource(plugin, record);
  const isStandaloneTool = record.sourceType === 'standalone-tool';
  const isScriptAttachPending = record.status === 'manual-step' && record.sourceType === 'script';
  const hasUpdate = isOlderVersion(record.installedVersion, plugin.version);
  const isExternal = method === 'external';
  const isInstaller = method === 'installer';
  const section: InstalledSection = record.status === 'manual-step' || isMissingFiles(record) ? 'attention' : 'installed';

  let statusLabel: string;
  let statusTone: BadgeTone;
  let helperText: string;
  if (isMissingFiles(record)) {
    statusLabel = 'Missing installation files';
    statusTone = 'danger';
    helperText = isScriptEntry
      ? 'The script record still exists, but one or more tracked files are missing from the OBS scripts folder.'
      : isStandaloneTool
        ? 'This tool was installed before, but one or more tracked files are no longer present in its install folder.'
        : 'Velkin expected this plugin in your OBS folders, but one or more tracked files are missing.';
  } else if (record.status === 'manual-step') {
    statusLabel = 'Installation incomplete';
    statusTone = 'warning';
    if (isScriptAttachPending) {
      helperText = 'The script file was copied successfully, but OBS still needs you to add it in Tools -> Scripts.';
    } else if (isThemeResource(plugin) && themeFormat(record) === 'legacy-qss') {
      helperText =
        'Theme files were copied into your OBS themes folder, but this package only contains a legacy .qss theme. Recent OBS builds may not list it in the theme picker.';
    } else if (isThemeResource(plugin)) {
      helperText =
        'Theme files were copied into your OBS themes folder, but Velkin could not fully verify that OBS can load this theme.';
    } else if (isStandaloneTool) {
      helperText = 'The files are present, but the last setup step still needs to be completed before this tool is fully ready.';
    } else {
      helperText = 'The install started, but Velkin could not verify the final plugin files yet.';
    }
  } else if (hasUpdate) {
    statusLabel = 'Update available';
    statusTone = 'warning';
    helperText = `A newer catalog version is available. Reinstall to move from ${versionLabel(record.installedVersion)} to ${versionLabel(plugin.version)}.`;
  } else if (isExternal) {
    statusLabel = 'Installed';
    statusTone = 'neutral';
    helperText =
      "This plugin was installed outside Velkin. Because it was not fully installed by the app, it cannot be removed automatically from here. To uninstall this plugin, use your system's app manager or the plugin's own uninstaller.";
  } else if (isInstaller) {
    statusLabel = 'Installed';
    statusTone = 'neutral';
    helperText =
      "This plugin was installed using an external installer. Velkin helped start the installation, but the plugin was installed by its own installer. Because of that, it cannot be removed automatically from here. To uninstall this plugin, use your system's app manager or the plugin's own uninstaller.";
  } else {
    statusLabel = 'Installed';
    statusTone = 'success';
    helperText = 'All tracked installation files are present and the plugin is ready to use.';
  }

  return {
    plugin,
    installedPlugin: record,
    section,
    statusLabel,
    statusTone,
    helperText: shownText(helperText),
    hasUpdate,
    installMethod: method,
    ownershipLabel: installMethodLabel(record),
    compatibility: availability(plugin, platform),
    recommendedPackage: recommendedPackage(plugin, platform),
    isInstallerInstall: isInstaller,
    isExternalInstall: isExternal,
    isScriptEntry,
    isStandaloneTool,
    isScriptAttachPending,
    installLocations: installLocations(plugin, record),
    primaryInstallLocation: primaryInstallLocation(plugin, record),
    canDelete:
      record.managed &&
      ((record.installedFiles ?? []).length > 0 ||
        (record.sourceType !== 'external-installer' && record.sourceType !== 'manual')),
  };
}

/** An attention row whose fix is a step in OBS or the tool's folder, not a reinstall. */
export function isAttachPending(row: InstalledRow): boolean {
  return (
    row.section === 'attention' &&
    (row.isScriptAttachPending || (row.installedPlugin.status === 'manual-step' && row.isStandaloneTool))
  );
}

function timeOf(text: string): number {
  return Date.parse(text);
}

/** Each plugin's latest history entry, in the order the plugins first appear. */
function latestEntries(history: readonly InstallHistoryEntry[]): Map<string, InstallHistoryEntry> {
  const kept = new Map<string, InstallHistoryEntry>();
  for (const entry of history) {
    const held = kept.get(entry.pluginId);
    if (!held) {
      kept.set(entry.pluginId, entry);
      continue;
    }
    const time = timeOf(entry.timestamp);
    if (Number.isNaN(time)) continue;
    const heldTime = timeOf(held.timestamp);
    if (Number.isNaN(heldTime) || time >= heldTime) kept.set(entry.pluginId, entry);
  }
  return kept;
}

/**
 * Whether the plugin shows among the removed ones: no record, and its removal
 * is the last thing its history tells. A record forgotten without a removal
 * (a reset) is not one.
 */
export function isShownRemoved(
  history: readonly InstallHistoryEntry[],
  installed: readonly InstalledPluginRecord[],
  pluginId: string,
): boolean {
  if (installed.some((record) => record.pluginId === pluginId)) return false;
  return latestEntries(history).get(pluginId)?.action === 'uninstall';
}

export function buildRemovedRows(
  history: readonly InstallHistoryEntry[],
  plugins: readonly PluginCatalogEntry[],
  installed: readonly InstalledPluginRecord[],
  platform: string,
): RemovedRow[] {
  const kept = latestEntries(history);
  const installedIds = new Set(installed.map((record) => record.pluginId));
  const byId = new Map(plugins.map((plugin) => [plugin.id, plugin]));
  const rows: RemovedRow[] = [];
  for (const [pluginId, entry] of kept) {
    if (installedIds.has(pluginId) || entry.action !== 'uninstall') continue;
    const plugin = byId.get(pluginId);
    const location = entry.installLocation || undefined;
    rows.push({
      pluginId,
      plugin,
      pluginName: plugin?.name ?? entry.pluginName,
      helperText: location
        ? shown`This plugin was removed from ${location}. Install it again if you want to restore it.`
        : shown`This plugin was removed from your OBS setup. Install it again if you want to restore it.`,
      removedAt: entry.timestamp,
      removedVersion: entry.version ?? undefined,
      installLocation: location,
      sourcePage: sourcePageOf(plugin),
      compatibility: plugin ? availability(plugin, platform) : undefined,
      recommendedPackage: plugin ? recommendedPackage(plugin, platform) : undefined,
    });
  }
  return rows;
}

export function matchesSearch(term: string, fields: ReadonlyArray<string | null | undefined>): boolean {
  if (term === '') return true;
  return fields
    .map((field) => field ?? '')
    .join(' ')
    .toLowerCase()
    .includes(term);
}

export interface InstalledView {
  installedRows: InstalledRow[];
  attentionRows: InstalledRow[];
  removedRows: RemovedRow[];
  totalRows: number;
}

export function buildInstalledView(
  plugins: readonly PluginCatalogEntry[],
  installed: readonly InstalledPluginRecord[],
  history: readonly InstallHistoryEntry[],
  platform: string,
  searchQuery: string,
): InstalledView {
  const term = searchQuery.trim().toLowerCase();
  const byId = new Map(plugins.map((plugin) => [plugin.id, plugin]));
  const rows: InstalledRow[] = [];
  for (const record of installed) {
    const plugin = byId.get(record.pluginId);
    if (plugin) rows.push(buildInstalledRow(plugin, record, platform));
  }
  const matching = rows.filter((row) =>
    matchesSearch(term, [row.plugin.name, row.plugin.author, row.plugin.category, row.statusLabel, row.helperText]),
  );
  const removedRows = buildRemovedRows(history, plugins, installed, platform).filter((row) =>
    matchesSearch(term, [row.pluginName, row.plugin?.author, row.plugin?.category, row.helperText]),
  );
  return {
    installedRows: matching.filter((row) => row.section === 'installed'),
    attentionRows: matching.filter((row) => row.section === 'attention'),
    removedRows,
    totalRows: matching.length + removedRows.length,
  };
}

/** The package a reinstall, repair or install-again asks for: none for a GitHub source. */
export function installPackageId(entry: PluginCatalogEntry, pkg: PluginPackage | undefined): string | undefined {
  if (hasGitHubSource(entry)) return undefined;
  return pkg?.id;
}

export function countLabel(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

export function removeDialogTitle(pluginName: string | undefined): string {
  return pluginName === undefined ? 'Remove plugin?' : `Remove ${pluginName}?`;
}

export const INSTALLED_TEXTS = {
  externalUninstallHint: 'This plugin must be removed using your system or the plugin installer.',
  goneFromCatalog: 'This plugin is no longer available in the current catalog.',
  historicalOnly: 'This plugin is no longer in the current catalog, so only the historical record is available.',
} as const;
