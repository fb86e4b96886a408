import type { GitHubReleaseInfo, PluginCatalogEntry } from '../api/types';
import { normalizePlatform, platformLabel, recommendedPackage, unavailableLabel } from './platforms';
import { effectiveInstallType, installTypeLabel, isScriptResource } from './resources';
import { shownText, type ShownText } from './shownText';
import { hasGitHubSource, hasObsResourcePage } from './sources';

export type AvailabilityTone = 'success' | 'warning' | 'neutral';

export interface Availability {
  label: string;
  tone: AvailabilityTone;
  canInstall: boolean;
  isGuided: boolean;
  /** Shown as it is: the chosen release asset's reason comes from outside. */
  reason: ShownText;
  disabledActionLabel: string;
  canViewSource: boolean;
  requiresReleaseCheck: boolean;
}

function strategyReason(entry: Partial<PluginCatalogEntry>, type: string | null, label: string): string {
  switch (type) {
    case 'dock_bundle':
      return `This resource installs as a managed dock bundle on ${label} and then requires follow-up setup in OBS.`;
    case 'browser_source_bundle':
      return `This resource installs as a managed browser-source bundle on ${label} and then requires follow-up setup in OBS.`;
    case 'theme_bundle':
      return `This resource installs as a managed theme bundle on ${label}.`;
    case 'zip_extract':
      return `This resource installs by extracting its bundle into the managed tools library on ${label}.`;
  }
  if (isScriptResource(entry)) return `This resource installs as an OBS script on ${label}.`;
  return `This resource has a managed install strategy for ${label}.`;
}

function resourcePageReason(type: string | null, label: string): string {
  if (!type || type === 'manual_guide') {
    return `Velkin can attempt the official OBS resource download for ${label}.`;
  }
  if (type === 'theme_bundle') {
    return `Velkin can attempt the official OBS resource download and install it into your OBS theme folder on ${label}.`;
  }
  return `Velkin can attempt the official OBS resource download and handle it as a ${installTypeLabel(type).toLowerCase()} on ${label}.`;
}

/** Whether and how an entry can be installed here; the first matching row decides. */
export function availability(
  entry: Partial<PluginCatalogEntry>,
  platform: string,
  release?: GitHubReleaseInfo | null,
): Availability {
  const target = normalizePlatform(platform);
  const label = platformLabel(target);
  const pkg = recommendedPackage(entry, target);
  const asset = release?.selectedAsset ?? undefined;
  const supportedPlatforms = entry.supportedPlatforms ?? [];
  const supported = supportedPlatforms.length === 0 || supportedPlatforms.includes(target);
  const hasStrategy = Boolean(entry.installStrategy) || isScriptResource(entry);
  const type = effectiveInstallType(entry);
  type OpenFields = Omit<Availability, 'canViewSource' | 'disabledActionLabel' | 'requiresReleaseCheck' | 'reason'> & { reason: string };
  const open = (fields: OpenFields): Availability => ({
    ...fields,
    reason: shownText(fields.reason),
    disabledActionLabel: '',
    canViewSource: true,
    requiresReleaseCheck: false,
  });
  const closed = (labelText: string, reason: string, requiresReleaseCheck = false, tone: AvailabilityTone = 'warning'): Availability => ({
    label: labelText,
    tone,
    canInstall: false,
    isGuided: false,
    reason: shownText(reason),
    disabledActionLabel: labelText,
    canViewSource: true,
    requiresReleaseCheck,
  });

  if (!supported) {
    return closed(
      unavailableLabel(entry, target),
      `${entry.name ?? ''} does not advertise ${label} support in the catalog metadata.`,
    );
  }
  if (pkg) {
    return pkg.installType === 'archive'
      ? open({ label: 'Ready to install', tone: 'success', canInstall: true, isGuided: false, reason: `A ${label} package is available for direct install.` })
      : open({
          label: 'Guided installer',
          tone: 'warning',
          canInstall: true,
          isGuided: true,
          reason: `A ${label} package is available, but it finishes through an external installer flow.`,
        });
  }
  if (asset) {
    return asset.installType === 'archive'
      ? open({ label: 'GitHub release asset', tone: 'success', canInstall: true, isGuided: false, reason: asset.reason })
      : open({ label: 'GitHub installer', tone: 'warning', canInstall: true, isGuided: true, reason: asset.reason });
  }
  if (hasStrategy) {
    const guided = entry.guideOnly === true;
    return open({
      label: installTypeLabel(type),
      tone: guided ? 'warning' : 'neutral',
      canInstall: true,
      isGuided: guided,
      reason: strategyReason(entry, type, label),
    });
  }
  if (hasObsResourcePage(entry)) {
    const typed = Boolean(type) && type !== 'manual_guide';
    return open({
      label: typed ? installTypeLabel(type) : 'Official OBS download',
      tone: 'neutral',
      canInstall: true,
      isGuided: false,
      reason: resourcePageReason(type, label),
    });
  }
  if (hasGitHubSource(entry)) {
    if (release) {
      return closed(unavailableLabel(entry, target), `The latest release does not expose an installable ${label} asset.`);
    }
    return closed(
      'Needs asset check',
      `Open the details page to inspect the latest release assets for ${label}.`,
      true,
      'neutral',
    );
  }
  return closed(
    unavailableLabel(entry, target),
    `No ${label} package or install strategy is available for this resource.`,
  );
}
