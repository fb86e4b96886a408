import { AppWindow, CircleAlert, CircleCheck } from 'lucide-react';
import type { ObsDetectionState } from '../api/types';
import { Badge } from '../components/Badge';
import { shown } from '../rules/shownText';

const VERSION_IN_MESSAGE = /\bOBS(?: Studio)?\s*v?(\d+(?:\.\d+){0,2})/i;

export function detectedObsVersion(detection: ObsDetectionState | null | undefined): string | undefined {
  if (!detection) return undefined;
  if (detection.obsVersion) return detection.obsVersion;
  return VERSION_IN_MESSAGE.exec(detection.message ?? '')?.[1];
}

export function ObsStatusBadge({ detection }: { detection?: ObsDetectionState | null }) {
  if (detection?.isValid) {
    const version = detectedObsVersion(detection);
    if (version) {
      return (
        <Badge tone="success">
          <CircleCheck size={12} aria-hidden="true" />
          {shown`OBS ${version}`}
        </Badge>
      );
    }
    return (
      <Badge tone="neutral">
        <AppWindow size={12} aria-hidden="true" />
        OBS detected
      </Badge>
    );
  }
  return (
    <Badge tone="warning">
      <CircleAlert size={12} aria-hidden="true" />
      OBS not detected
    </Badge>
  );
}
