import { useEffect, useState, type ReactNode } from 'react';
import { toastNotifier } from '../lib/notify';
import { isSelfUpdateRequired, selfUpdateDialogMode } from '../rules/selfUpdate';
import { AppUpdateDialog } from '../shell/selfUpdate/AppUpdateDialog';
import { appStore, useAppStore } from '../store/appStore';

const NO_LONGER_AVAILABLE =
  'This app update is no longer available. Check for updates again to refresh the release metadata.';

/** The update dialog wired to the store, or null while its rule does not hold. */
export function useSelfUpdateDialog(developerMode: boolean, initialCheckDone: boolean): ReactNode {
  const appUpdate = useAppStore((s) => s.appUpdate);
  const appUpdateStatus = useAppStore((s) => s.appUpdateStatus);
  const appUpdateProgress = useAppStore((s) => s.appUpdateProgress);
  const dismissedAppUpdateVersion = useAppStore((s) => s.dismissedAppUpdateVersion);
  const isApplyingAppUpdate = useAppStore((s) => s.isApplyingAppUpdate);
  const [failureClosed, setFailureClosed] = useState(false);
  const actions = appStore.getState();

  // A closed failure stays closed until the update state moves on.
  useEffect(() => {
    if (appUpdateStatus !== 'failed' && appUpdateStatus !== 'checking') setFailureClosed(false);
  }, [appUpdateStatus]);

  const dialogMode = selfUpdateDialogMode({
    snapshot: appUpdate,
    status: appUpdateStatus,
    dismissedVersion: dismissedAppUpdateVersion,
    failureClosed,
  });
  const isRequired = isSelfUpdateRequired(appUpdateStatus, appUpdate);

  useEffect(() => {
    if (!initialCheckDone || !developerMode) return;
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
    else toastNotifier.error(snapshot?.message || NO_LONGER_AVAILABLE);
  };

  if (!appUpdate || !dialogMode) return null;
  return (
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
  );
}
