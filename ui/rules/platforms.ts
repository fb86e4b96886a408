import type { PluginCatalogEntry, PluginPackage, PluginPlatform as Platform } from '../api/types';

type EntryLike = Partial<Pick<PluginCatalogEntry, 'packages' | 'supportedPlatforms'>> | null | undefined;

export function platformLabel(platform: string): string {
  switch (platform) {
    case 'windows':
      return 'Windows';
    case 'macos':
      return 'macOS';
    case 'linux':
      return 'Linux';
    default:
      return platform;
  }
}

export function platformListLabel(platforms: readonly string[] | null | undefined): string {
  if (!platforms || platforms.length === 0) return 'Platform info unavailable';
  return platforms.map(platformLabel).join(', ');
}

export function normalizePlatform(platform: string | null | undefined): Platform {
  if (platform === 'windows' || platform === 'macos' || platform === 'linux') return platform;
  if (platform === 'darwin') return 'macos';
  return 'linux';
}

export function packagesForPlatform(entry: EntryLike, platform: string): PluginPackage[] {
  const target = normalizePlatform(platform);
  return (entry?.packages ?? []).filter((pkg) => pkg.os === target);
}

export function recommendedPackage(entry: EntryLike, platform: string): PluginPackage | undefined {
  const candidates = packagesForPlatform(entry, platform);
  return candidates.find((pkg) => pkg.recommended === true) ?? candidates[0];
}

export function unavailableLabel(entry: EntryLike, platform: string): string {
  const supported = entry?.supportedPlatforms ?? [];
  if (supported.length === 1 && supported[0] !== platform) {
    return `${platformLabel(supported[0])}-only`;
  }
  return `Not available for ${platformLabel(platform)}`;
}
