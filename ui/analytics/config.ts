export const PLACEHOLDER_PROJECT_KEY = 'POSTHOG_PROJECT_KEY';
export const PERSON_PROFILES = 'always';

export interface AnalyticsConfig {
  apiKey: string;
  apiHost: string;
}

/**
 * Analytics stay off unless the build sets both the project key and the
 * capture host (VITE_ANALYTICS_KEY, VITE_ANALYTICS_HOST); nothing is built in.
 */
export function readAnalyticsConfig(
  env: { VITE_ANALYTICS_KEY?: string; VITE_ANALYTICS_HOST?: string } = import.meta.env,
): AnalyticsConfig | null {
  const apiKey = (env.VITE_ANALYTICS_KEY ?? '').trim();
  const apiHost = (env.VITE_ANALYTICS_HOST ?? '').trim().replace(/\/+$/, '');
  if (apiKey === '' || apiKey === PLACEHOLDER_PROJECT_KEY || apiHost === '') return null;
  return { apiKey, apiHost };
}
