import { commandClient, getEnvironment, readAppVersion } from '../api/commandClient';
import { readAnalyticsConfig, PERSON_PROFILES, type AnalyticsConfig } from './config';
import { getInstallId } from './installId';
import { sendCapture } from './sender';

export { getInstallId } from './installId';
export { baseAnalyticsProperties, pluginAnalyticsProperties } from './properties';
export type { AnalyticsProperties } from './properties';

interface AnalyticsDeps {
  config: AnalyticsConfig | null;
  capture: typeof commandClient.captureAnalyticsEvent;
  send: typeof sendCapture;
  environment: () => 'desktop' | 'web';
  installId: () => string;
  /** The program's version, from the native side. */
  appVersion: () => Promise<string>;
  now: () => Date;
}

function reportedPlatform(): string {
  if (typeof navigator === 'undefined') return 'unknown';
  const hints = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return hints?.platform || navigator.platform || 'unknown';
}

export function createAnalytics(deps: AnalyticsDeps) {
  let distinctId: string | null = null;
  let identifiedThroughRelay: string | null = null;
  let webIdentified: string | null = null;

  const lasting = async () => ({
    app_version: await deps.appVersion(),
    platform: reportedPlatform(),
    environment: deps.environment(),
    install_id: deps.installId(),
  });

  async function identify(): Promise<void> {
    const config = deps.config;
    if (!config) return;
    const id = deps.installId();
    distinctId = id;
    const props = { ...(await lasting()), analytics_identity_type: 'install' };
    if (deps.environment() === 'web') {
      if (webIdentified === id) return;
      try {
        await deps.send(config, '$identify', id, { $anon_distinct_id: id, $set: props }, deps.now().toISOString());
        webIdentified = id;
      } catch (error) {
        console.warn('[analytics] identify failed', error);
      }
      return;
    }
    if (identifiedThroughRelay === id) return;
    await deps.capture({
      apiKey: config.apiKey,
      apiHost: config.apiHost,
      eventName: '$identify',
      distinctId: id,
      timestamp: deps.now().toISOString(),
      personProfiles: PERSON_PROFILES,
      properties: { distinct_id: id, $anon_distinct_id: id, $set: props },
    });
    identifiedThroughRelay = id;
  }

  async function deliver(name: string, properties: Record<string, unknown>): Promise<void> {
    const config = deps.config;
    if (!config) return;
    await identify();
    const id = distinctId ?? deps.installId();
    const common = await lasting();
    if (deps.environment() === 'desktop') {
      try {
        await deps.capture({
          apiKey: config.apiKey,
          apiHost: config.apiHost,
          eventName: name,
          distinctId: id,
          timestamp: deps.now().toISOString(),
          personProfiles: PERSON_PROFILES,
          properties: { ...properties, distinct_id: id, ...common },
        });
      } catch (error) {
        console.warn('[analytics] desktop bridge capture failed', error);
      }
      return;
    }
    try {
      await deps.send(config, name, id, { ...properties, ...common }, deps.now().toISOString());
    } catch (error) {
      console.warn('[analytics] capture failed', error);
    }
  }

  return {
    isConfigured: () => deps.config !== null,
    /** Fire and forget: runs after the current work of the page and never throws. */
    trackEvent(name: string, properties: Record<string, unknown> = {}): void {
      setTimeout(() => {
        deliver(name, properties).catch(() => {
          // A failed identification drops the event; the next one tries again.
        });
      }, 0);
    },
    scheduleIdentify(): void {
      setTimeout(() => {
        identify().catch(() => {});
      }, 0);
    },
    /** Exposed for tests that want to await one delivery. */
    deliver,
  };
}

const analytics = createAnalytics({
  config: readAnalyticsConfig(),
  capture: (request) => commandClient.captureAnalyticsEvent(request),
  send: sendCapture,
  environment: getEnvironment,
  installId: getInstallId,
  appVersion: readAppVersion,
  now: () => new Date(),
});

export const trackEvent = analytics.trackEvent;

/** Called once when the script loads. */
export function initAnalytics(): void {
  if (!analytics.isConfigured()) {
    if (typeof window !== 'undefined') {
      console.warn('[analytics] disabled: no analytics project key and host were set at build time.');
    }
    return;
  }
  analytics.scheduleIdentify();
}
