import type { AnalyticsConfig } from './config';
import { PERSON_PROFILES } from './config';

/**
 * The in-page sender used outside the desktop shell: one JSON POST per event
 * to the capture path, the same body the native relay builds. It captures
 * only the events it is handed; nothing on the page is recorded by itself.
 */
export async function sendCapture(
  config: AnalyticsConfig,
  event: string,
  distinctId: string,
  properties: Record<string, unknown>,
  timestamp: string,
  fetchImpl: typeof fetch = fetch,
): Promise<void> {
  const body = {
    api_key: config.apiKey,
    distinct_id: distinctId,
    event,
    person_profiles: PERSON_PROFILES,
    properties: { distinct_id: distinctId, ...properties },
    timestamp,
  };
  const response = await fetchImpl(`${config.apiHost}/capture/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    keepalive: true,
    credentials: 'omit',
  });
  if (!response.ok) {
    throw new Error(`capture rejected with status ${response.status}`);
  }
}
