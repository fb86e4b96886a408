import type { AppUpdateProgressPayload } from '../api/types';

/** A date in the user's locale, e.g. "Mar 5, 2025"; text that is no date is shown as it came. */
export function formatDate(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}

export function truncateMiddle(text: string, max = 72): string {
  const characters = Array.from(text);
  if (characters.length <= max) return text;
  const head = Math.max(18, Math.floor((max - 1) / 2));
  const tail = Math.max(18, max - head - 1);
  return `${characters.slice(0, head).join('')}…${characters.slice(-tail).join('')}`;
}

const MEBIBYTE = 1_048_576;

export function appUpdateProgressText(payload: AppUpdateProgressPayload | null | undefined): string {
  if (!payload) return 'Preparing update…';
  if (typeof payload.progressPercent === 'number' && Number.isFinite(payload.progressPercent)) {
    return `${Math.round(payload.progressPercent)}%`;
  }
  if (payload.totalBytes) {
    const done = (payload.downloadedBytes / MEBIBYTE).toFixed(1);
    const total = (payload.totalBytes / MEBIBYTE).toFixed(1);
    return `${done} MB / ${total} MB`;
  }
  return payload.message;
}
