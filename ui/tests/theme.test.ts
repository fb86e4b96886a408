import { describe, expect, it } from 'vitest';
import { accentColors, applyDocumentTheme, languageCode, resolveTheme } from '../theme/tokens';

describe('theme', () => {
  it.each([
    ['Deutsch', 'de'],
    ['日本語', 'ja'],
    ['English (US)', 'en'],
    ['Klingon', 'en'],
    ['constructor', 'en'],
    [null, 'en'],
  ])('languageCode(%j) = %j', (language, code) => {
    expect(languageCode(language)).toBe(code);
  });

  it.each([
    ['system', true, 'light'],
    ['system', false, 'dark'],
    ['light', false, 'light'],
    ['dark', true, 'dark'],
    [null, true, 'dark'],
  ])('resolveTheme(%j, prefers light %s) = %j', (theme, prefersLight, resolved) => {
    expect(resolveTheme(theme, prefersLight)).toBe(resolved);
  });

  it('applies the theme to the root element', () => {
    const root = document.createElement('html');
    applyDocumentTheme(root, { theme: 'light', accentColor: 'rose', language: 'Français' });
    expect([root.dataset.theme, root.dataset.accent, root.lang, root.classList.contains('dark')]).toEqual(['light', 'rose', 'fr', false]);
    expect(root.style.getPropertyValue('--accent-rgb')).toBe('78 121 255');
    applyDocumentTheme(root, { theme: 'dark', accentColor: 'toString', language: 'x' });
    expect(root.classList.contains('dark')).toBe(true);
    expect(root.style.getPropertyValue('--accent-rgb')).toBe('78 121 255');
    expect(new Set(Object.values(accentColors))).toEqual(new Set(['78 121 255']));
  });
});
