import { describe, expect, it, vi } from 'vitest';
import { createAnalytics } from '../analytics';
import { readAnalyticsConfig } from '../analytics/config';
import { getInstallId, resetInstallIdMemoryForTests } from '../analytics/installId';
import { baseAnalyticsProperties, pluginAnalyticsProperties } from '../analytics/properties';
import { sendCapture } from '../analytics/sender';
import { INSTALL_ID_KEY } from '../lib/storage';
import { makeBootstrap, makeDetection, makeEntry, makeRecord, makeSettings } from './fixtures';

describe('build-time configuration', () => {
  it.each([
    [{}, null],
    [{ VITE_ANALYTICS_KEY: 'phc_key' }, null],
    [{ VITE_ANALYTICS_HOST: 'https://capture.example.test' }, null],
    [{ VITE_ANALYTICS_KEY: ' POSTHOG_PROJECT_KEY ', VITE_ANALYTICS_HOST: 'https://capture.example.test' }, null],
    [{ VITE_ANALYTICS_KEY: '  ', VITE_ANALYTICS_HOST: 'https://capture.example.test' }, null],
    [{ VITE_ANALYTICS_KEY: 'phc_key', VITE_ANALYTICS_HOST: ' https://capture.example.test// ' }, { apiKey: 'phc_key', apiHost: 'https://capture.example.test' }],
  ])('%j -> %j', (env, expected) => {
    expect(readAnalyticsConfig(env)).toEqual(expected);
  });

  it('ships with analytics off', () => {
    expect(readAnalyticsConfig()).toBeNull();
  });
});

describe('install id', () => {
  it('is stored once and reused', () => {
    const first = getInstallId();
    expect(first).toMatch(/^[0-9a-f-]{36}$/);
    expect(window.localStorage.getItem(INSTALL_ID_KEY)).toBe(first);
    expect(getInstallId()).toBe(first);
  });

  it('stays stable within the page when storage cannot be written', () => {
    resetInstallIdMemoryForTests();
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    const first = getInstallId();
    expect(getInstallId()).toBe(first);
    setItem.mockRestore();
    resetInstallIdMemoryForTests();
  });
});

describe('properties', () => {
  it('reads the OBS version from the detection message when none is given', () => {
    const bootstrap = makeBootstrap({
      obsDetection: makeDetection({ obsVersion: '', message: 'Found obs studio v31.0.2 in the standard folder.' }),
      settings: makeSettings({ obsPath: 'C:\\obs' }),
    });
    expect(baseAnalyticsProperties(bootstrap)).toEqual({ obsVersion: '31.0.2', appVersion: '1.1.5', obsConfigured: true });
    expect(baseAnalyticsProperties(null)).toEqual({ obsVersion: 'unknown', appVersion: 'unknown', obsConfigured: false });
  });

  it('lets extra plugin properties replace the derived ones', () => {
    const props = pluginAnalyticsProperties(makeEntry({ id: 'tuna' }), null, makeRecord({ managed: false }), { installState: 'custom' });
    expect(props).toMatchObject({ pluginId: 'tuna', installState: 'custom', pluginCategory: 'Plugins' });
    expect(pluginAnalyticsProperties(null, null, null)).toMatchObject({ pluginId: 'unknown', installState: 'not-installed' });
  });
});

describe('sending', () => {
  const config = { apiKey: 'phc_key', apiHost: 'https://capture.example.test' };
  const now = () => new Date('2025-03-05T10:00:00.000Z');

  it('identifies once through the relay, then sends events with the common properties on top', async () => {
    const capture = vi.fn(async (_request: unknown) => null);
    const analytics = createAnalytics({ config, capture, send: vi.fn(), environment: () => 'desktop', installId: () => 'install-1', appVersion: async () => '1.1.5', now });
    await analytics.deliver('plugin_view', { pluginId: 'tuna', platform: 'caller', app_version: '0.0.1' });
    await analytics.deliver('app_open', {});
    expect(capture.mock.calls.map(([request]) => (request as { eventName: string }).eventName)).toEqual(['$identify', 'plugin_view', 'app_open']);
    expect(capture.mock.calls[0][0]).toMatchObject({
      apiKey: 'phc_key',
      apiHost: 'https://capture.example.test',
      distinctId: 'install-1',
      personProfiles: 'always',
      properties: { distinct_id: 'install-1', $anon_distinct_id: 'install-1', $set: expect.objectContaining({ analytics_identity_type: 'install', install_id: 'install-1' }) },
    });
    const event = capture.mock.calls[1][0] as unknown as { properties: Record<string, unknown>; timestamp: string };
    expect(event.timestamp).toBe('2025-03-05T10:00:00.000Z');
    expect(event.properties).toMatchObject({ pluginId: 'tuna', app_version: '1.1.5', environment: 'desktop', install_id: 'install-1', distinct_id: 'install-1' });
    expect(event.properties.platform).not.toBe('caller');
  });

  it('drops the event when identification fails and tries again next time', async () => {
    const capture = vi.fn().mockRejectedValueOnce('Could not send analytics event: refused').mockResolvedValue(null);
    const analytics = createAnalytics({ config, capture, send: vi.fn(), environment: () => 'desktop', installId: () => 'install-1', appVersion: async () => '1.1.5', now });
    await expect(analytics.deliver('app_open', {})).rejects.toBe('Could not send analytics event: refused');
    await analytics.deliver('app_open', {});
    expect(capture.mock.calls.map(([request]) => (request as { eventName: string }).eventName)).toEqual(['$identify', '$identify', 'app_open']);
  });

  it('sends nothing at all when not configured', async () => {
    const capture = vi.fn();
    const send = vi.fn();
    const analytics = createAnalytics({ config: null, capture, send, environment: () => 'desktop', installId: () => 'install-1', appVersion: async () => '1.1.5', now });
    await analytics.deliver('app_open', {});
    analytics.trackEvent('app_open', {});
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(capture).not.toHaveBeenCalled();
    expect(send).not.toHaveBeenCalled();
  });

  it('posts the capture body from the browser without extra page data', async () => {
    const fetchImpl = vi.fn(async () => new Response(null, { status: 200 }));
    await sendCapture(config, 'plugin_search', 'install-1', { query: 'tuna' }, '2025-03-05T10:00:00.000Z', fetchImpl);
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://capture.example.test/capture/');
    expect(JSON.parse(init.body as string)).toEqual({
      api_key: 'phc_key',
      distinct_id: 'install-1',
      event: 'plugin_search',
      person_profiles: 'always',
      properties: { distinct_id: 'install-1', query: 'tuna' },
      timestamp: '2025-03-05T10:00:00.000Z',
    });
    await expect(
      sendCapture(config, 'x', 'i', {}, 't', vi.fn(async () => new Response('no', { status: 400 }))),
    ).rejects.toThrow('status 400');
  });
});
