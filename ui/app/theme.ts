import { useEffect, useSyncExternalStore } from 'react';
import type { AppSettings } from '../api/types';
import { applyDocumentTheme, resolveTheme } from '../theme/tokens';

const LIGHT_QUERY = '(prefers-color-scheme: light)';

function subscribePrefersLight(onChange: () => void): () => void {
  if (typeof window === 'undefined' || !window.matchMedia) return () => {};
  const query = window.matchMedia(LIGHT_QUERY);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

function prefersLightNow(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia && window.matchMedia(LIGHT_QUERY).matches;
}

/** Applies the settings' theme, accent and language to the document; answers the resolved theme. */
export function useDocumentTheme(settings: AppSettings | undefined): string {
  const prefersLight = useSyncExternalStore(subscribePrefersLight, prefersLightNow, () => false);
  const resolvedTheme = resolveTheme(settings ? settings.theme : 'dark', prefersLight);
  const accentColor = settings?.accentColor || 'purple';
  const language = settings?.language || 'English (US)';
  useEffect(() => {
    applyDocumentTheme(document.documentElement, { theme: resolvedTheme, accentColor, language });
  }, [resolvedTheme, accentColor, language]);
  return resolvedTheme;
}
