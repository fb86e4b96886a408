import type { GitHubReleaseInfo, InstalledPluginRecord, PluginCatalogEntry, ReleaseAssetCandidate } from '../../api/types';
import type { Availability } from '../../rules/availability';
import { installMethodLabel, installMethodOf, type PluginState } from '../../rules/ownership';
import { githubReleasesUrl } from '../../rules/sources';
import type { BadgeTone } from '../../rules/tones';
import type { InstallOptions } from '../../store/types';

export function releaseAssets(release: GitHubReleaseInfo | null | undefined): ReleaseAssetCandidate[] {
  if (!release) return [];
  return [...(release.selectedAsset ? [release.selectedAsset] : []), ...release.alternativeAssets];
}

export function chosenAsset(
  assets: readonly ReleaseAssetCandidate[],
  release: GitHubReleaseInfo | null | undefined,
  chosenName: string | null,
): ReleaseAssetCandidate | undefined {
  return assets.find((asset) => asset.name === chosenName) ?? release?.selectedAsset ?? undefined;
}

export function isManualOverride(
  chosen: ReleaseAssetCandidate | undefined,
  release: GitHubReleaseInfo | null | undefined,
  chosenName: string | null,
): boolean {
  return chosenName !== null && chosen !== undefined && chosen.name !== release?.selectedAsset?.name;
}

export function sourcePageUrl(entry: PluginCatalogEntry): string {
  return entry.sourceUrl ?? entry.manualInstallUrl ?? githubReleasesUrl(entry) ?? entry.homepageUrl;
}

export function authorPageUrl(entry: PluginCatalogEntry): string {
  if (entry.githubRepo) return `https://github.com/${entry.githubRepo.split('/')[0]}`;
  return entry.homepageUrl;
}

/** The main action installs the asset the page shows, else the recommended package. */
export function mainInstallOptions(
  record: InstalledPluginRecord | undefined,
  chosen: ReleaseAssetCandidate | undefined,
  recommendedPackageId: string | undefined,
): InstallOptions {
  if (chosen) return { overwrite: Boolean(record), githubAssetName: chosen.name, githubAssetUrl: chosen.downloadUrl };
  return { overwrite: Boolean(record), packageId: recommendedPackageId ?? null };
}

/** The last three entries of the list, the last one first. */
export function recentHistory<T>(history: readonly T[]): T[] {
  return history.slice(-3).reverse();
}

export function actionTitle(action: string): string {
  return action.charAt(0).toUpperCase() + action.slice(1);
}

/** What the page knows about the entry's state, worked out once for the header and its action. */
export interface DetailsFacts {
  state: PluginState;
  availability: Availability;
  record: InstalledPluginRecord | undefined;
  /** The release lookup runs and nothing else says what to install yet. */
  checkingRelease: boolean;
}

export type MainAction =
  | { kind: 'adopt' }
  | { kind: 'reinstall' }
  | { kind: 'ownership'; label: string; tone: BadgeTone }
  | { kind: 'install'; label: 'Update' | 'Download' | 'Install' }
  | { kind: 'unavailable'; text: string };

function ownershipTone(record: InstalledPluginRecord | undefined): BadgeTone {
  return installMethodOf(record) === 'installer' ? 'neutral' : 'success';
}

export function installEnabled({ availability, checkingRelease }: DetailsFacts): boolean {
  return availability.canInstall && !checkingRelease;
}

/** The header's main action: adopt, re-install, the ownership badge, install/update, or why not. */
export function mainAction(facts: DetailsFacts): MainAction {
  const { state, availability, record, checkingRelease } = facts;
  const enabled = installEnabled(facts);
  const installed = state === 'installed';
  const updateReady = state === 'update-available';
  if (state === 'installed-externally') return { kind: 'adopt' };
  if (enabled && installMethodOf(record) === 'installer' && installed && !updateReady) return { kind: 'reinstall' };
  if (installed) return { kind: 'ownership', label: installMethodLabel(record), tone: ownershipTone(record) };
  if (enabled) return { kind: 'install', label: updateReady ? 'Update' : availability.isGuided ? 'Download' : 'Install' };
  return { kind: 'unavailable', text: checkingRelease ? 'Checking release assets…' : availability.disabledActionLabel };
}

export interface HeaderBadge {
  text: string;
  tone: BadgeTone;
  verified?: boolean;
}

/** The header's badges in order; the same text may come twice, so they are told apart by place. */
export function headerBadges(entry: PluginCatalogEntry, kindLabel: string, facts: DetailsFacts): HeaderBadge[] {
  const { state, availability, record } = facts;
  const badges: HeaderBadge[] = [];
  if (kindLabel === 'OBS Script') badges.push({ text: kindLabel, tone: 'script' });
  else if (kindLabel === 'OBS Plugin') {
    if (entry.category) badges.push({ text: entry.category, tone: 'neutral' });
  } else badges.push({ text: kindLabel, tone: 'neutral' });
  if (availability.label) badges.push({ text: availability.label, tone: availability.tone });
  if (entry.verified) badges.push({ text: 'Verified', tone: 'verified', verified: true });
  if (record) badges.push({ text: installMethodLabel(record), tone: ownershipTone(record) });
  if (state === 'installed-externally') badges.push({ text: 'Detected in OBS', tone: 'warning' });
  if (state === 'update-available') badges.push({ text: 'Update available', tone: 'warning' });
  if (record?.verificationStatus === 'verified') badges.push({ text: 'Verified files', tone: 'success' });
  if (record?.verificationStatus === 'missing-files') badges.push({ text: 'Missing installation files', tone: 'danger' });
  if (record?.backup) badges.push({ text: 'Rollback snapshot', tone: 'neutral' });
  return badges;
}
