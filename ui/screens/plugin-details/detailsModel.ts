import type { GitHubReleaseInfo, InstalledPluginRecord, PluginCatalogEntry, ReleaseAssetCandidate } from '../../api/types';
import { githubReleasesUrl } from '../../rules/sources';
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
