import { RECENT_SEARCHES_KEY, type KeyValueStorage } from '../../lib/storage';

const MAX_RECENT = 5;

/** Anything unreadable gives no recent searches; nothing is reported. */
export function readRecentSearches(storage: KeyValueStorage): string[] {
  try {
    const raw = storage.read(RECENT_SEARCHES_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((item): item is string => typeof item === 'string').slice(0, MAX_RECENT);
  } catch {
    return [];
  }
}

/** Newest first, no repeats, at most five; stored at once. Blank text changes nothing. */
export function rememberRecentSearch(storage: KeyValueStorage, current: readonly string[], text: string): string[] {
  const term = text.trim();
  if (term === '') return [...current];
  const next = [term, ...current.filter((item) => item !== term)].slice(0, MAX_RECENT);
  storage.write(RECENT_SEARCHES_KEY, JSON.stringify(next));
  return next;
}
