export const DEFAULT_ACCENT_RGB = '78 121 255';

/** Every accent name maps to the same blue; no screen offers a choice. */
export const accentColors: Record<string, string> = {
  purple: '78 121 255',
  blue: '78 121 255',
  emerald: '78 121 255',
  amber: '78 121 255',
  rose: '78 121 255',
  slate: '78 121 255',
};

const LANGUAGE_CODES: Record<string, string> = {
  Deutsch: 'de',
  Español: 'es',
  Français: 'fr',
  日本語: 'ja',
};

/** The document language for the `language` setting; the texts stay English. */
export function languageCode(language: string | null | undefined): string {
  return (language && Object.hasOwn(LANGUAGE_CODES, language) ? LANGUAGE_CODES[language] : undefined) ?? 'en';
}

export type ResolvedTheme = 'light' | 'dark' | string;

export function resolveTheme(theme: string | null | undefined, prefersLight: boolean): ResolvedTheme {
  const chosen = theme ?? 'dark';
  if (chosen === 'system') return prefersLight ? 'light' : 'dark';
  return chosen;
}

export interface DocumentTheme {
  theme: ResolvedTheme;
  accentColor: string;
  language: string;
}

export function applyDocumentTheme(root: HTMLElement, { theme, accentColor, language }: DocumentTheme): void {
  root.dataset.theme = theme;
  root.dataset.accent = accentColor;
  root.lang = languageCode(language);
  root.classList.toggle('dark', theme !== 'light');
  // An accent name outside the table keeps the default triple.
  root.style.setProperty('--accent-rgb', (Object.hasOwn(accentColors, accentColor) ? accentColors[accentColor] : undefined) ?? DEFAULT_ACCENT_RGB);
}
