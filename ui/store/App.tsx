import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { HashRouter, Route, Routes } from 'react-router';
import { Toaster, toast } from 'sonner';
import { commandClient, type Unsubscribe } from '../api/commandClient';
import { baseAnalyticsProperties, trackEvent } from '../analytics';
import { AppUpdateDialog } from '../shell/update/AppUpdateDialog';
import { isUpdateRequired, updateDialogMode } from '../shell/update/classifyAppUpdate';
import { BootErrorScreen } from '../screens/boot-error/BootErrorScreen';
import { LoadingScreen } from '../screens/loading/LoadingScreen';
import { FirstRunSetupScreen } from '../screens/setup/FirstRunSetupScreen';
import { SetupCompleteScreen } from '../screens/setup-complete/SetupCompleteScreen';
import { applyDocumentTheme, resolveTheme } from '../theme/tokens';
import { appStore, useAppStore } from './appStore';

export const PERIODIC_CHECK_MS = 300_000;
const LIGHT_QUERY = '(prefers-color-scheme: light)';
const NO_LONGER_AVAILABLE =
  'This app update is no longer available. Check for updates again to refresh the release metadata.';

// Once per page life, whatever happens to the component.
let initialCheck: Promise<unknown> | null = null;
let appOpenTracked = false;

function subscribePrefersLight(onChange: () => void): () => void {
  if (typeof window === 'undefined' || !window.matchMedia) return () => {};
  const query = window.matchMedia(LIGHT_QUERY);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

function prefersLightNow(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia && window.matchMedia(LIGHT_QUERY).matches;
}

function usePrefersLight(): boolean {
  return useSyncExternalStore(subscribePrefersLight, prefersLightNow, () => false);
}

export function App() {
  const bootstrap = useAppStore((s) => s.bootstrap);
  const bootError = useAppStore((s) => s.bootError);
  const isBootstrapping = useAppStore((s) => s.isBootstrapping);
  const isSetupWorking = useAppStore((s) => s.isSetupWorking);
  const appUpdate = useAppStore((s) => s.appUpdate);
  const appUpdateStatus = useAppStore((s) => s.appUpdateStatus);
  const appUpdateProgress = useAppStore((s) => s.appUpdateProgress);
  const dismissedAppUpdateVersion = useAppStore((s) => s.dismissedAppUpdateVersion);
  const isApplyingAppUpdate = useAppStore((s) => s.isApplyingAppUpdate);
  const actions = appStore.getState();

  const [initialCheckDone, setInitialCheckDone] = useState(false);
  const [failureClosed, setFailureClosed] = useState(false);
  const periodicRunning = useRef(false);
  const prefersLight = usePrefersLight();

  // Start-up: one load, and the two progress streams for as long as the root lives.
  useEffect(() => {
    const store = appStore.getState();
    void store.loadApp();
    let disposed = false;
    const unsubscribers: Unsubscribe[] = [];
    const keep = (subscription: Promise<Unsubscribe>) => {
      subscription.then(
        (unsubscribe) => {
          if (disposed) void unsubscribe().catch(() => {});
          else unsubscribers.push(unsubscribe);
        },
        (error: unknown) => {
          console.warn('Could not subscribe to a progress event; the page runs on without it.', error);
        },
      );
    };
    keep(commandClient.onInstallProgress((payload) => appStore.getState().handleInstallProgress(payload)));
    keep(commandClient.onAppUpdateProgress((payload) => appStore.getState().handleAppUpdateProgress(payload)));
    return () => {
      disposed = true;
      for (const unsubscribe of unsubscribers) void unsubscribe().catch(() => {});
    };
  }, []);

  // The first time a bootstrap is held: one silent check and "app_open".
  useEffect(() => {
    if (!bootstrap) return;
    if (!appOpenTracked) {
      appOpenTracked = true;
      trackEvent('app_open', {
        ...baseAnalyticsProperties(bootstrap),
        setupCompleted: bootstrap.settings.setupCompleted,
        installedPluginCount: bootstrap.installedPlugins.length,
      });
    }
    initialCheck ??= appStore.getState().checkForAppUpdate({ silent: true });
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

  // Periodic and focus-triggered checks: one at a time, and never while an
  // update is downloading, waiting for its restart or being applied.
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

  // Theme of the document.
  const settings = bootstrap?.settings;
  const resolvedTheme = resolveTheme(settings ? settings.theme : 'dark', prefersLight);
  const accentColor = settings?.accentColor || 'purple';
  const language = settings?.language || 'English (US)';
  useEffect(() => {
    applyDocumentTheme(document.documentElement, { theme: resolvedTheme, accentColor, language });
  }, [resolvedTheme, accentColor, language]);

  // A closed failure stays closed until the update state moves on.
  useEffect(() => {
    if (appUpdateStatus !== 'failed' && appUpdateStatus !== 'checking') setFailureClosed(false);
  }, [appUpdateStatus]);

  const dialogMode = updateDialogMode({
    snapshot: appUpdate,
    status: appUpdateStatus,
    dismissedVersion: dismissedAppUpdateVersion,
    failureClosed,
  });
  const isRequired = isUpdateRequired(appUpdateStatus, appUpdate);

  useEffect(() => {
    if (!initialCheckDone || !settings?.developerMode) return;
    console.debug('[app-update]', {
      status: appUpdateStatus,
      dialogShown: dialogMode !== null,
      currentVersion: appUpdate?.currentVersion ?? null,
      latestVersion: appUpdate?.latestVersion ?? null,
      dismissedVersion: dismissedAppUpdateVersion,
      hasAssetUrl: Boolean(appUpdate?.selectedAssetUrl),
      hasFallbackUrl: Boolean(appUpdate?.manualFallbackUrl),
    });
  });

  const openManualFallback = async () => {
    const before = appStore.getState().appUpdate;
    const fresh = await actions.checkForAppUpdate({ silent: true });
    const snapshot = fresh ?? before;
    const link = snapshot?.manualFallbackUrl || snapshot?.selectedAssetUrl;
    if (link) await actions.openExternal(link);
    else toast.error(snapshot?.message || NO_LONGER_AVAILABLE);
  };

  const updateDialog =
    appUpdate && dialogMode ? (
      <AppUpdateDialog
        snapshot={appUpdate}
        status={appUpdateStatus}
        progress={appUpdateProgress}
        isApplying={isApplyingAppUpdate}
        isRequired={isRequired}
        mode={dialogMode}
        onDownload={async () => {
          const snapshot = await actions.downloadAppUpdate();
          if (snapshot?.status === 'ready-to-restart') await actions.installAppUpdate();
        }}
        onInstall={() => void actions.installAppUpdate()}
        onRetry={() => void actions.checkForAppUpdate({ forcePrompt: true })}
        onDismiss={actions.dismissAppUpdate}
        onClose={() => setFailureClosed(true)}
        onOpenManualFallback={
          appUpdate.manualFallbackUrl || appUpdate.selectedAssetUrl ? () => void openManualFallback() : undefined
        }
      />
    ) : null;

  let content: ReactNode;
  if (isBootstrapping) {
    content = <LoadingScreen />;
  } else if (!bootstrap && bootError) {
    content = <BootErrorScreen error={bootError} onRetry={() => void actions.loadApp()} />;
  } else if (!bootstrap || !initialCheckDone) {
    content = <LoadingScreen />;
  } else if (!bootstrap.settings.setupCompleted || !bootstrap.settings.obsPath) {
    content = (
      <>
        <FirstRunSetupScreen
          detection={bootstrap.obsDetection}
          isBusy={isSetupWorking}
          onAcceptDetectedPath={(path) => void actions.saveObsPath(path)}
          onChooseDirectory={() => void actions.chooseObsDirectory()}
          onDetectAgain={() => void actions.detectObs()}
        />
        {updateDialog}
      </>
    );
  } else {
    content = (
      <>
        <HashRouter>
          <Routes>
            <Route path="*" element={<SetupCompleteScreen bootstrap={bootstrap} />} />
          </Routes>
        </HashRouter>
        {updateDialog}
      </>
    );
  }

  return (
    <>
      {content}
      <Toaster position="bottom-right" richColors theme={resolvedTheme === 'light' ? 'light' : 'dark'} />
    </>
  );
}

/** Test hook: forget the once-per-page-life marks. */
export function resetAppRootForTests(): void {
  initialCheck = null;
  appOpenTracked = false;
}
