import semver from 'semver';
import { shownText, type ShownText } from './shownText';

/**
 * Reads the first run of up to three dot-separated numbers (1 to 16 digits
 * each, not touching other digits) as major.minor.patch. Loose parsing keeps
 * numbers written with leading zeros (2024.01.05) instead of rejecting them.
 */
export function coerceVersion(text: string | null | undefined): string | undefined {
  if (typeof text !== 'string' || text === '') return undefined;
  const parsed = semver.coerce(text, { loose: true });
  if (!parsed) return undefined;
  return `${parsed.major}.${parsed.minor}.${parsed.patch}`;
}

export function compareVersions(a: string | null | undefined, b: string | null | undefined): number {
  const left = coerceVersion(a);
  const right = coerceVersion(b);
  if (!left && !right) return 0;
  if (!right) return 1;
  if (!left) return -1;
  return semver.compare(left, right);
}

export function isOlderVersion(a: string | null | undefined, b: string | null | undefined): boolean {
  return compareVersions(a, b) < 0;
}

/**
 * A plugin version as shown: "v" before a version that starts with a digit.
 * Catalogue versions are free text, so one that already carries its "v"
 * ("v1.5.3", "V2.0") or is a word ("Stable") is shown as written, escaped:
 * an installed version is read from the state file on disk.
 */
export function versionLabel(version: string): ShownText {
  return shownText(/^\d/.test(version) ? `v${version}` : version);
}
