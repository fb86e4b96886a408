import { useNavigate } from 'react-router';
import { appStore, useAppStore } from '../../store/appStore';
import { InstallProgressModal } from './InstallProgressModal';
import { InstallStatusBanner } from './InstallStatusBanner';

function usePluginOfProgress() {
  const progress = useAppStore((s) => s.installProgress);
  const plugins = useAppStore((s) => s.bootstrap?.plugins);
  const installRun = useAppStore((s) => s.installRun);
  return {
    progress,
    plugin: progress ? plugins?.find((entry) => entry.id === progress.pluginId) : undefined,
    // What the dialog and the banner have told is kept per run.
    run: progress ? `${installRun}:${progress.pluginId}` : '',
    // 0: a run the page did not start, or whose answer was lost.
    replyComing: installRun !== 0,
  };
}

/** The install status banner bound to the store; the shell places it under its header. */
export function InstallBannerHost() {
  const { progress, plugin, run, replyComing } = usePluginOfProgress();
  const lastResponse = useAppStore((s) => s.lastInstallResponse);
  const modalOpen = useAppStore((s) => s.isInstallProgressVisible);
  if (!progress) return null;
  const actions = appStore.getState();
  return (
    <InstallStatusBanner
      covered={modalOpen}
      run={run}
      replyComing={replyComing}
      pluginName={plugin?.name ?? progress.pluginId}
      progress={progress}
      lastResponse={lastResponse}
      onOpenDetails={() => actions.showInstallProgress()}
      onClear={progress.terminal === true ? () => actions.clearInstallProgress() : undefined}
    />
  );
}

/** The install progress modal bound to the store; mounted once inside the router. */
export function InstallModalHost() {
  const navigate = useNavigate();
  const { progress, plugin, run, replyComing } = usePluginOfProgress();
  const open = useAppStore((s) => s.isInstallProgressVisible);
  const lastResponse = useAppStore((s) => s.lastInstallResponse);
  const canceling = useAppStore((s) => s.cancelingInstallPluginId);
  const actions = appStore.getState();
  if (!progress) return null;
  const installerPath = lastResponse?.canOpenInstallerManually ? lastResponse.manualInstallerPath : null;
  const sourceUrl = plugin
    ? (lastResponse?.githubReleaseUrl ?? plugin.githubReleaseUrl ?? plugin.manualInstallUrl ?? plugin.sourceUrl ?? plugin.homepageUrl)
    : undefined;
  return (
    <InstallProgressModal
      open={open}
      run={run}
      replyComing={replyComing}
      progress={progress}
      lastResponse={lastResponse}
      plugin={plugin}
      isCanceling={canceling === progress.pluginId}
      onClear={() => actions.clearInstallProgress()}
      onHide={() => actions.hideInstallProgress()}
      onCancelInstall={() => void actions.cancelInstall(progress.pluginId)}
      onOpenInstallLocation={(path) => void actions.revealPath(path)}
      onOpenInstallerManually={installerPath ? () => void actions.openLocalPath(installerPath) : undefined}
      onOpenSource={sourceUrl ? () => void actions.openExternal(sourceUrl) : undefined}
      onViewPlugin={() => {
        const id = progress.pluginId;
        actions.clearInstallProgress();
        void navigate(`/plugin/${encodeURIComponent(id)}`);
      }}
      onRetryInstall={() => void actions.retryLastInstall()}
    />
  );
}
