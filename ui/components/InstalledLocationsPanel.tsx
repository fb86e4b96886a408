import { FolderOpen } from 'lucide-react';
import type { InstallLocation } from '../rules/locations';
import { truncateMiddle } from '../rules/format';
import { Button } from './Button';
import { CopyField } from './CopyField';

export interface InstalledLocationsPanelProps {
  locations: InstallLocation[];
  title?: string;
  description?: string;
  onOpenLocation?: (path: string) => void;
}

export function InstalledLocationsPanel({
  locations,
  title = 'Installed location',
  description,
  onOpenLocation,
}: InstalledLocationsPanelProps) {
  if (locations.length === 0) return null;
  return (
    <section className="rounded-2xl border border-white/10 p-4">
      <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">{title}</p>
      {description && <p className="mt-1 text-sm text-slate-400">{description}</p>}
      <div className="mt-3 space-y-3">
        {locations.map((location) => (
          <div key={`${location.id}:${location.path}`} className="rounded-xl border border-white/8 bg-white/2 p-3">
            <div className="flex items-start justify-between gap-3">
              <div className="min-w-0">
                <p className="text-sm font-semibold text-white">{location.label}</p>
                {location.description && <p className="mt-0.5 text-xs text-slate-400">{location.description}</p>}
              </div>
              {onOpenLocation && (
                <Button variant="outline" size="sm" onClick={() => onOpenLocation(location.path)}>
                  <FolderOpen size={14} aria-hidden="true" />
                  {location.openLabel}
                </Button>
              )}
            </div>
            <CopyField className="mt-2" value={location.path} displayValue={truncateMiddle(location.path, 72)} what={location.label} />
          </div>
        ))}
      </div>
    </section>
  );
}
