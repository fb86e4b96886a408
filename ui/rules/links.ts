const ALLOWED_PROTOCOLS = new Set(['http:', 'https:', 'mailto:']);

/**
 * The one gate for every address the page hands to the system opener or
 * navigates to: only web links and mail links, never file:, javascript:,
 * custom schemes or relative text.
 */
export function isSafeExternalUrl(url: string | null | undefined): url is string {
  if (typeof url !== 'string') return false;
  const text = url.trim();
  if (text === '') return false;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return false;
  }
  if (!ALLOWED_PROTOCOLS.has(parsed.protocol)) return false;
  if (parsed.protocol !== 'mailto:' && parsed.hostname === '') return false;
  return true;
}

export const BLOCKED_LINK_MESSAGE = 'Velkin only opens http, https and mailto links, so this link was not opened.';
