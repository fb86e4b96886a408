import { useState } from 'react';
import { CategoryIcon } from './CategoryIcon';

// Addresses that failed once are not asked again while the page lives: a
// remounted card (the list is virtual) shows the category icon at once.
const failedIcons = new Set<string>();

export interface PluginIconProps {
  iconUrl: string | null | undefined;
  iconKey: string | null | undefined;
  alt: string;
  /** The category icon's size, drawn when there is no image or it failed to load. */
  size: number;
  imgClassName?: string;
  lazy?: boolean;
}

/**
 * An entry's remote icon, replaced by its category icon when it cannot load
 * (offline, gone), so no broken image is left. The caller's frame gives the
 * size, so the swap does not move anything.
 */
export function PluginIcon({ iconUrl, iconKey, alt, size, imgClassName = 'h-full w-full object-cover', lazy }: PluginIconProps) {
  const [failed, setFailed] = useState<string | null>(null);
  if (iconUrl && failed !== iconUrl && !failedIcons.has(iconUrl)) {
    return (
      <img
        src={iconUrl}
        alt={alt}
        loading={lazy ? 'lazy' : undefined}
        className={imgClassName}
        onError={() => {
          failedIcons.add(iconUrl);
          setFailed(iconUrl);
        }}
      />
    );
  }
  return <CategoryIcon iconKey={iconKey} size={size} aria-hidden="true" />;
}

/** Test hook: forget the addresses that failed. */
export function forgetFailedIconsForTests(): void {
  failedIcons.clear();
}
