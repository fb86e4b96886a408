import { useEffect, useSyncExternalStore } from 'react';
import type { AppSettings } from '../api/types';
import { applyDocumentTheme, resolveTheme } from '../theme/tokens';

const LIGHT_QUERY = '(prefers-color-scheme: light)';

declare global {
  interface Window {
    /** The stored settings' theme, handed over by the desktop window before the page's scripts run. */
    __VELKIN_STORED_THEME__?: unknown;
  }
}

/** The stored theme the desktop window handed over; undefined in a plain browser. */
export function storedTheme(): string | undefined {
  const theme = typeof window === 'undefined' ? undefined : window.__VELKIN_STORED_THEME__;
  return typeof theme === 'string' ? theme : undefined;
}

/** The theme the page shows before the start-up snapshot: the stored one where the window told it, else dark. */
export function startupTheme(): string {
  return resolveTheme(storedTheme() ?? 'dark', prefersLightNow());
}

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
  // Until the snapshot arrives, the stored theme the window handed over (so
  // a light user's loading screen is never dark).
  const resolvedTheme = resolveTheme(settings ? settings.theme : (storedTheme() ?? 'dark'), prefersLight);
  const accentColor = settings?.accentColor || 'purple';
  const language = settings?.language || 'English (US)';
  useEffect(() => {
    applyDocumentTheme(document.documentElement, { theme: resolvedTheme, accentColor, language });
  }, [resolvedTheme, accentColor, language]);
  return resolvedTheme;
}
