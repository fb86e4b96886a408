import type { AppUpdateProgressPayload } from '../api/types';
import { shown, shownText, type ShownText } from './shownText';

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * A date in the user's locale, e.g. "Mar 5, 2025"; text that is no date is
 * shown as it came, escaped (a release's date is a peer's text).
 */
export function formatDate(text: string, locale?: string): ShownText {
  // A bare calendar date names that day wherever the user is; read as UTC
  // midnight it would show the day before west of Greenwich.
  const dateOnly = DATE_ONLY.exec(text);
  const date = dateOnly
    ? new Date(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3]))
    : new Date(text);
  if (Number.isNaN(date.getTime())) return shownText(text);
  return shownText(date.toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' }));
}

export function truncateMiddle(text: string, max = 72): string {
  const characters = Array.from(text);
  if (characters.length <= max) return text;
  const head = Math.max(18, Math.floor((max - 1) / 2));
  const tail = Math.max(18, max - head - 1);
  return `${characters.slice(0, head).join('')}…${characters.slice(-tail).join('')}`;
}

const MEBIBYTE = 1_048_576;

export function appUpdateProgressText(payload: AppUpdateProgressPayload | null | undefined): ShownText {
  if (!payload) return shown`Preparing update\u2026`;
  if (typeof payload.progressPercent === 'number' && Number.isFinite(payload.progressPercent)) {
    return shown`${Math.round(payload.progressPercent)}%`;
  }
  if (payload.totalBytes) {
    const done = (payload.downloadedBytes / MEBIBYTE).toFixed(1);
    const total = (payload.totalBytes / MEBIBYTE).toFixed(1);
    return shown`${done} MB / ${total} MB`;
  }
  return shownText(payload.message);
}
