import type { PluginCatalogEntry } from '../api/types';

const GITHUB_HOST = 'github.com';
const GITHUB_ORIGIN = 'https://github.com';
const OBS_RESOURCE_PAGE = /^https?:\/\/obsproject\.com\/forum\/resources\//i;

type SourceFields = Partial<
  Pick<
    PluginCatalogEntry,
    'githubRepo' | 'githubReleaseUrl' | 'sourceUrl' | 'homepageUrl' | 'manualInstallUrl' | 'officialObsUrl'
  >
>;

export function isGitHubUrl(link: string | null | undefined): link is string {
  return typeof link === 'string' && link !== '' && link.includes(GITHUB_HOST);
}

export function githubRepoUrl(entry: SourceFields | null | undefined): string | undefined {
  if (!entry) return undefined;
  if (entry.githubRepo) return `${GITHUB_ORIGIN}/${entry.githubRepo}`;
  const links = [entry.sourceUrl, entry.githubReleaseUrl, entry.homepageUrl, entry.manualInstallUrl];
  return links.find((link): link is string => isGitHubUrl(link) && !link.includes('/releases'));
}

export function githubReleasesUrl(entry: SourceFields | null | undefined): string | undefined {
  if (!entry) return undefined;
  if (entry.githubReleaseUrl) return entry.githubReleaseUrl;
  const repo = githubRepoUrl(entry);
  if (repo) return `${repo.endsWith('/') ? repo.slice(0, -1) : repo}/releases`;
  const links = [entry.sourceUrl, entry.homepageUrl, entry.manualInstallUrl];
  return links.find((link): link is string => isGitHubUrl(link) && link.includes('/releases'));
}

export function hasGitHubSource(entry: SourceFields | null | undefined): boolean {
  return githubRepoUrl(entry) !== undefined || githubReleasesUrl(entry) !== undefined;
}

export function isObsResourcePage(link: string | null | undefined): boolean {
  return typeof link === 'string' && OBS_RESOURCE_PAGE.test(link);
}

export function hasObsResourcePage(entry: SourceFields | null | undefined): boolean {
  if (!entry) return false;
  return [entry.manualInstallUrl, entry.officialObsUrl, entry.homepageUrl].some(isObsResourcePage);
}
