import semver from 'semver';
import type { AppUpdateSnapshot } from '../api/types';
import { coerceVersion } from './versions';

export type SelfUpdateStatus =
  | 'idle'
  | 'checking'
  | 'downloading'
  | 'ready-to-restart'
  | 'disabled'
  | 'failed'
  | 'no-update'
  | 'update-available'
  | 'update-required';

type SnapshotVersions = Pick<AppUpdateSnapshot, 'status' | 'currentVersion' | 'latestVersion' | 'minimumSupportedVersion'>;

/** Turns a snapshot into the status the page acts on; the versions win over the native verdict. */
export function classifyAppUpdate(snapshot: SnapshotVersions): SelfUpdateStatus {
  const status = snapshot.status as SelfUpdateStatus;
  if (status === 'disabled' || status === 'failed' || status === 'ready-to-restart') return status;
  const current = coerceVersion(snapshot.currentVersion);
  const latest = coerceVersion(snapshot.latestVersion);
  const minimum = coerceVersion(snapshot.minimumSupportedVersion);
  if (!current || !latest) {
    console.debug('classifyAppUpdate: Missing version info', { current, latest, status: snapshot.status });
    return status;
  }
  if (minimum && semver.lt(current, minimum)) return 'update-required';
  if (semver.lt(current, latest)) return 'update-available';
  return 'no-update';
}

/** True when the snapshot names a build newer than the running one. */
export function offersSelfUpdate(snapshot: Pick<AppUpdateSnapshot, 'currentVersion' | 'latestVersion'>): boolean {
  const current = coerceVersion(snapshot.currentVersion);
  const latest = coerceVersion(snapshot.latestVersion);
  return Boolean(current && latest && semver.lt(current, latest));
}

function belowMinimum(snapshot: Pick<AppUpdateSnapshot, 'currentVersion' | 'minimumSupportedVersion'>): boolean {
  const current = coerceVersion(snapshot.currentVersion);
  const minimum = coerceVersion(snapshot.minimumSupportedVersion);
  return Boolean(current && minimum && semver.lt(current, minimum));
}

export type SelfUpdateDialogMode = 'offer' | 'failure';

export interface SelfUpdateDialogInputs {
  snapshot: AppUpdateSnapshot | null;
  status: SelfUpdateStatus;
  dismissedVersion: string | null;
  failureClosed: boolean;
}

/**
 * When the update dialog shows, and as what. It offers an update only for a
 * snapshot that names a newer build; a failure shows as a failure (which the
 * user can close), and only when it interrupts such an offer, so a failed
 * silent check never looks like a ready update. An available (not required)
 * update that the user postponed stays hidden until a forced check.
 */
export function selfUpdateDialogMode({ snapshot, status, dismissedVersion, failureClosed }: SelfUpdateDialogInputs): SelfUpdateDialogMode | null {
  if (!snapshot) return null;
  const postponed =
    dismissedVersion !== null && dismissedVersion === snapshot.latestVersion && !belowMinimum(snapshot);
  switch (status) {
    case 'downloading':
    case 'ready-to-restart':
    case 'update-required':
      return 'offer';
    case 'update-available':
      return postponed ? null : 'offer';
    case 'failed':
      return !failureClosed && offersSelfUpdate(snapshot) && !postponed ? 'failure' : null;
    default:
      return null;
  }
}

/**
 * An update may not be postponed only when the running build is below the
 * minimum. While it downloads and waits for the restart the versions decide,
 * not the snapshot's status, which turns "ready-to-restart" once the download
 * command answers.
 */
export function isSelfUpdateRequired(status: SelfUpdateStatus, snapshot: AppUpdateSnapshot | null): boolean {
  if (status === 'update-required') return true;
  if (!snapshot) return false;
  return (status === 'downloading' || status === 'ready-to-restart') && belowMinimum(snapshot);
}
