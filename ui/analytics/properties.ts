import type { BootstrapPayload, InstalledPluginRecord, PluginCatalogEntry } from '../api/types';

export type AnalyticsProperties = Record<string, unknown>;

const OBS_VERSION_IN_TEXT = /OBS(?: Studio)?\s*v?(\d+(?:\.\d+){0,2})/i;

export function baseAnalyticsProperties(bootstrap: BootstrapPayload | null | undefined): AnalyticsProperties {
  const detection = bootstrap?.obsDetection;
  let obsVersion = 'unknown';
  if (detection?.obsVersion) {
    obsVersion = detection.obsVersion;
  } else if (detection?.message) {
    const match = OBS_VERSION_IN_TEXT.exec(detection.message);
    if (match) obsVersion = match[1];
  }
  return {
    obsVersion,
    appVersion: bootstrap?.currentVersion || 'unknown',
    obsConfigured: Boolean(bootstrap?.settings?.obsPath),
  };
}

export function pluginAnalyticsProperties(
  entry: PluginCatalogEntry | null | undefined,
  bootstrap: BootstrapPayload | null | undefined,
  record: InstalledPluginRecord | null | undefined,
  extra: AnalyticsProperties = {},
): AnalyticsProperties {
  return {
    ...baseAnalyticsProperties(bootstrap),
    pluginId: entry?.id || record?.pluginId || 'unknown',
    pluginName: entry?.name || 'unknown',
    pluginVersion: entry?.version || record?.installedVersion || 'unknown',
    pluginCategory: entry?.category || 'unknown',
    pluginAuthor: entry?.author || 'unknown',
    installState: record ? (record.managed ? 'managed' : 'external') : 'not-installed',
    ...extra,
  };
}
