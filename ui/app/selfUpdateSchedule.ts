import { useCallback, useEffect, useRef, useState } from 'react';
import type { BootstrapPayload } from '../api/types';
import { baseAnalyticsProperties, trackEvent } from '../analytics';
import { appStore } from '../store/appStore';

const PERIODIC_CHECK_MS = 300_000;

// Once per page life, whatever happens to the component.
let initialCheck: Promise<unknown> | null = null;
let initialCheckSettled = false;
let appOpenTracked = false;

/**
 * The first silent update check, after "app_open", once per page life. The
 * start-up load begins it as soon as the snapshot is held, so a check the
 * desktop window answered early has settled before the first render.
 */
export function beginInitialSelfUpdateCheck(bootstrap: BootstrapPayload): void {
  if (!appOpenTracked) {
    appOpenTracked = true;
    trackEvent('app_open', {
      ...baseAnalyticsProperties(bootstrap),
      setupCompleted: bootstrap.settings.setupCompleted,
      installedPluginCount: bootstrap.installedPlugins.length,
    });
  }
  if (initialCheck) return;
  const settle = () => {
    initialCheckSettled = true;
  };
  initialCheck = appStore.getState().checkForAppUpdate({ silent: true });
  initialCheck.then(settle, settle);
}

/**
 * The first silent update check (with "app_open") once a bootstrap is held,
 * then periodic and focus-triggered checks. Answers whether the first check
 * has settled, which the root waits for before showing a screen.
 */
export function useSelfUpdateSchedule(bootstrap: BootstrapPayload | null): boolean {
  const [initialCheckDone, setInitialCheckDone] = useState(() => initialCheckSettled);
  const periodicRunning = useRef(false);

  useEffect(() => {
    if (bootstrap) beginInitialSelfUpdateCheck(bootstrap);
  }, [bootstrap]);

  useEffect(() => {
    if (!initialCheck || initialCheckDone) return;
    let active = true;
    void initialCheck.finally(() => {
      if (active) setInitialCheckDone(true);
    });
    return () => {
      active = false;
    };
  }, [bootstrap, initialCheckDone]);

  // One at a time, and never while an update is downloading, waiting for
  // its restart or being applied.
  const runBackgroundCheck = useCallback(async () => {
    const state = appStore.getState();
    if (periodicRunning.current || !state.bootstrap) return;
    if (state.appUpdateStatus === 'downloading' || state.appUpdateStatus === 'ready-to-restart' || state.isApplyingAppUpdate) {
      return;
    }
    periodicRunning.current = true;
    try {
      await state.checkForAppUpdate({ silent: true });
    } finally {
      periodicRunning.current = false;
    }
  }, []);

  useEffect(() => {
    if (!bootstrap || !initialCheckDone) return;
    const timer = setInterval(() => void runBackgroundCheck(), PERIODIC_CHECK_MS);
    return () => clearInterval(timer);
  }, [bootstrap, initialCheckDone, runBackgroundCheck]);

  useEffect(() => {
    if (!initialCheckDone) return;
    const onFocus = () => void runBackgroundCheck();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') void runBackgroundCheck();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [initialCheckDone, runBackgroundCheck]);

  return initialCheckDone;
}
