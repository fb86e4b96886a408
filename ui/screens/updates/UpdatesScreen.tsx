import { useSyncExternalStore } from 'react';
import { ArrowRight, RefreshCw, ShieldCheck } from 'lucide-react';
import { Button } from '../../components/Button';
import { EmptyState } from '../../components/EmptyState';
import { toastNotifier } from '../../lib/notify';
import { updateAllStoppedText, updateList, updateOptions, updatesReadyTitle } from '../../rules/updates';
import { versionLabel } from '../../rules/versions';
import { appStore, useAppStore } from '../../store/appStore';
import { runUpdateAll, updateRunStore } from './updateAll';

const EMPTY: never[] = [];

async function startUpdateAll(steps: Parameters<typeof runUpdateAll>[0]): Promise<void> {
  if (updateRunStore.getState().running) return;
  updateRunStore.setState({ running: true });
  try {
    const result = await runUpdateAll(steps, (pluginId, options) => appStore.getState().installPlugin(pluginId, options));
    if (result.kind !== 'done') {
      toastNotifier.error(updateAllStoppedText(result.kind, result.pluginName, result.remaining));
    }
  } finally {
    updateRunStore.setState({ running: false });
  }
}

export function UpdatesScreen() {
  const plugins = useAppStore((s) => s.bootstrap?.plugins ?? EMPTY);
  const installed = useAppStore((s) => s.bootstrap?.installedPlugins ?? EMPTY);
  const platform = useAppStore((s) => s.bootstrap?.currentPlatform ?? 'windows');
  const installing = useAppStore((s) => s.installingPluginId);
  const running = useSyncExternalStore(updateRunStore.subscribe, () => updateRunStore.getState().running);
  const items = updateList(plugins, installed, platform);
  // One install at a time: nothing new starts while any install or a run is going.
  const busy = running || installing !== null;

  return (
    <div className="mx-auto w-full max-w-5xl space-y-6 p-6">
      <header className="flex flex-wrap items-start justify-between gap-4 border-b border-white/10 pb-5">
        <div className="min-w-0 max-w-2xl">
          <h1 className="text-2xl font-bold text-white">{updatesReadyTitle(items.length)}</h1>
          <p className="mt-1 text-sm text-slate-400">
            Only managed installations with compatible packages appear here. Externally installed plugins stay out of
            automated update flows until you adopt them.
          </p>
        </div>
        <Button
          variant="primary"
          disabled={items.length === 0 || busy}
          onClick={() =>
            void startUpdateAll(
              items.map(({ plugin }) => ({ pluginId: plugin.id, pluginName: plugin.name, options: updateOptions(plugin, platform) })),
            )
          }
        >
          <RefreshCw size={16} aria-hidden="true" className={running ? 'animate-spin' : undefined} />
          Update all
        </Button>
      </header>
      {items.length === 0 ? (
        <EmptyState
          icon={<ShieldCheck size={26} aria-hidden="true" />}
          title="No updates available"
          description="Managed plugins are already current, or the remaining installs are external and not eligible for automatic updates yet."
        />
      ) : (
        <ul className="space-y-3" data-focus-list="">
          {items.map(({ plugin, record }) => (
            <li
              key={plugin.id}
              data-focus-home=""
              className="flex flex-wrap items-center justify-between gap-4 rounded-2xl border border-white/10 bg-white/3 p-5"
              data-testid="update-card"
            >
              <div className="min-w-0 flex-1">
                <h2 className="truncate text-base font-semibold text-white" title={plugin.name}>
                  {plugin.name}
                </h2>
                <p className="mt-1 line-clamp-2 break-words text-sm text-slate-400" title={plugin.description}>
                  {plugin.description}
                </p>
                <div className="mt-3 flex flex-wrap items-center gap-2 text-xs">
                  <span className="max-w-[14rem] truncate rounded-md border border-white/10 bg-white/4 px-2 py-0.5 font-mono text-slate-300">
                    {versionLabel(record.installedVersion)}
                  </span>
                  <ArrowRight size={14} className="text-primary" aria-label="to" />
                  <span className="max-w-[14rem] truncate rounded-md border border-primary/30 bg-accent-12 px-2 py-0.5 font-mono text-primary">
                    {versionLabel(plugin.version)}
                  </span>
                </div>
              </div>
              <Button
                variant="primary"
                size="sm"
                disabled={busy}
                onClick={() => void appStore.getState().installPlugin(plugin.id, updateOptions(plugin, platform))}
              >
                <RefreshCw size={14} aria-hidden="true" />
                Update
              </Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
