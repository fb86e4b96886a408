// Two kinds of path text reach the page. Tracked paths (an install record's
// `installedFiles`) are relative, and the native side reads both "/" and "\"
// in them as separators, so the page splits them the same way. Absolute paths
// (install locations, the OBS folder) are this system's own: "/" is the only
// separator and every other character, "\" included, belongs to a name; they
// are used exactly as stored.

export function normalizeRelativePath(text: string): string {
  return text.replace(/^[/\\]+/, '').replace(/\\/g, '/').replace(/\/+/g, '/');
}

export function pathSegments(text: string): string[] {
  return normalizeRelativePath(text)
    .split('/')
    .filter((piece) => piece !== '');
}

/**
 * `base` with `parts` below it, one "/" between pieces. The base is kept as it
 * is but for its trailing "/" (the root stays "/"); a part loses its outer "/"
 * and has its inner runs of "/" made one.
 */
export function joinPath(base: string, ...parts: string[]): string {
  const below = parts.map((part) => part.replace(/\/+/g, '/').replace(/^\/|\/$/g, '')).filter((part) => part !== '');
  const trimmed = base.replace(/\/+$/, '');
  if (trimmed === '' && base !== '') return `/${below.join('/')}`;
  return [trimmed, ...below].filter((piece) => piece !== '').join('/');
}

/** Comparison key: two paths are the same place when their keys are equal. */
export function pathKey(text: string): string {
  return text.replace(/\/+/g, '/').replace(/(.)\/$/, '$1').toLowerCase();
}

// What a file URL's path keeps as it is: RFC 3986's unreserved characters,
// the sub-delimiters, ":", "@" and the "/" between names. "%", "?", "#", "\"
// and everything else, each byte of its UTF-8 form, is percent-encoded.
const KEPT_IN_URL = /[A-Za-z0-9\-._~!$&'()*+,;=:@/]/;
const UTF8 = new TextEncoder();

export function toFileUrl(path: string): string {
  const absolute = path.startsWith('/') ? path : `/${path}`;
  let encoded = '';
  for (const byte of UTF8.encode(absolute)) {
    const character = String.fromCharCode(byte);
    encoded += byte < 0x80 && KEPT_IN_URL.test(character) ? character : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return `file://${encoded}`;
}
