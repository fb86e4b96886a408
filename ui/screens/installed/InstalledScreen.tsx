import { useDeferredValue, useEffect, useMemo, useState, type ReactNode } from 'react';
import { CircleCheck, PackageOpen, RotateCcw, TriangleAlert } from 'lucide-react';
import { useNavigate } from 'react-router';
import { cx } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { EmptyState } from '../../components/EmptyState';
import { buildInstalledView, countLabel, removeDialogTitle, type InstalledRow } from '../../rules/installedRows';
import { appStore, useAppStore } from '../../store/appStore';
import { focusRowOpener, InstalledRowCard, RemovedRowCard } from './InstalledRowCard';

interface PendingRemoval {
  pluginId: string;
  pluginName: string;
  installLocation: string;
}

const EMPTY: never[] = [];

function InstalledSectionHeader({ icon, title, description, count }: { icon: ReactNode; title: string; description: string; count: number }) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-3">
      <div className="flex min-w-0 items-start gap-3">
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl border border-white/10 text-slate-300">{icon}</span>
        <div className="min-w-0">
          <h2 className="text-lg font-semibold text-white">{title}</h2>
          <p className="text-sm text-slate-400">{description}</p>
        </div>
      </div>
      <span className="shrink-0 rounded-full border border-white/10 px-3 py-1 text-xs font-semibold text-slate-300">
        {countLabel(count, 'plugin')}
      </span>
    </div>
  );
}

function Section({ frame, children }: { frame: 'soft' | 'amber'; children: ReactNode }) {
  return (
    <section
      data-focus-list=""
      className={cx(
        'space-y-4 rounded-[28px] border p-5',
        frame === 'amber' ? 'border-[var(--badge-warning-border)]' : 'border-white/10',
      )}
    >
      {children}
    </section>
  );
}

export function InstalledScreen() {
  const navigate = useNavigate();
  const plugins = useAppStore((s) => s.bootstrap?.plugins ?? EMPTY);
  const installed = useAppStore((s) => s.bootstrap?.installedPlugins ?? EMPTY);
  const history = useAppStore((s) => s.bootstrap?.installHistory ?? EMPTY);
  const platform = useAppStore((s) => s.bootstrap?.currentPlatform ?? 'windows');
  const developerMode = useAppStore((s) => s.bootstrap?.settings.developerMode ?? false);
  const searchQuery = useDeferredValue(useAppStore((s) => s.searchQuery));
  const uninstallingPluginId = useAppStore((s) => s.uninstallingPluginId);
  const installingPluginId = useAppStore((s) => s.installingPluginId);
  const adoptingPluginId = useAppStore((s) => s.adoptingPluginId);
  const [pending, setPending] = useState<PendingRemoval | null>(null);
  // The row of an adoption just stored: its opener takes the focus once the row is drawn anew.
  const [adopted, setAdopted] = useState<string | null>(null);
  useEffect(() => {
    if (adopted === null) return;
    focusRowOpener(adopted);
    setAdopted(null);
  }, [adopted]);

  const view = useMemo(
    () => buildInstalledView(plugins, installed, history, platform, searchQuery),
    [plugins, installed, history, platform, searchQuery],
  );

  const rowProps = {
    developerMode,
    uninstallingPluginId,
    installingPluginId,
    adoptingPluginId,
    onAdopted: setAdopted,
    onRemove: (row: InstalledRow) =>
      setPending({
        pluginId: row.plugin.id,
        pluginName: row.plugin.name,
        installLocation: row.installedPlugin.installLocation,
      }),
  };

  // Working installs, then those that need a step, then removed ones.
  const groups: Array<{ frame: 'soft' | 'amber'; icon: ReactNode; title: string; description: string; cards: ReactNode[] }> = [
    {
      frame: 'soft',
      icon: <CircleCheck size={18} aria-hidden="true" />,
      title: 'Installed Plugins',
      description: 'These plugins are fully installed and currently valid.',
      cards: view.installedRows.map((row) => <InstalledRowCard key={row.plugin.id} row={row} {...rowProps} />),
    },
    {
      frame: 'amber',
      icon: <TriangleAlert size={18} aria-hidden="true" />,
      title: 'Needs Attention',
      description: 'These plugins need another step, a repair, or a reinstall before they are fully usable.',
      cards: view.attentionRows.map((row) => <InstalledRowCard key={row.plugin.id} row={row} {...rowProps} />),
    },
    {
      frame: 'soft',
      icon: <RotateCcw size={18} aria-hidden="true" />,
      title: 'Removed Plugins',
      description: 'These plugins were previously installed and later removed from this machine.',
      cards: view.removedRows.map((row) => (
        <RemovedRowCard key={row.pluginId} row={row} installingPluginId={installingPluginId} />
      )),
    },
  ];

  const closeDialog = () => {
    if (appStore.getState().uninstallingPluginId === null) setPending(null);
  };

  return (
    <div className="mx-auto w-full max-w-6xl space-y-6 p-6">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div className="min-w-0 max-w-3xl">
          <p className="text-xs font-semibold uppercase tracking-wider text-primary">Installed</p>
          <h1 className="mt-1 text-2xl font-bold text-white">Plugin states</h1>
          <p className="mt-1 text-sm text-slate-400">
            Plugins are grouped by what is actually true on this machine: working installs, installs that need repair, and
            plugins you previously removed.
          </p>
        </div>
        <span className="shrink-0 rounded-full border border-white/10 px-3 py-1 text-xs font-semibold text-slate-300">
          {countLabel(view.totalRows, 'visible item')}
        </span>
      </header>

      {view.totalRows === 0 && (
        <section className="rounded-[28px] border border-white/10 p-5">
          <EmptyState
            icon={<PackageOpen size={26} aria-hidden="true" />}
            title="No tracked plugins"
            description="Installed plugins, broken installs, and removed plugins appear here after Velkin tracks them."
            primaryAction={{ label: 'Browse plugins', onClick: () => void navigate('/plugins'), variant: 'primary' }}
          />
        </section>
      )}

      {groups.map(
        (group) =>
          group.cards.length > 0 && (
            <Section key={group.title} frame={group.frame}>
              <InstalledSectionHeader
                icon={group.icon}
                title={group.title}
                description={group.description}
                count={group.cards.length}
              />
              {group.cards}
            </Section>
          ),
      )}

      <ConfirmDialog
        open={pending !== null}
        title={removeDialogTitle(pending?.pluginName)}
        description={pending ? `This will remove ${pending.pluginName} from ${pending.installLocation}.` : ''}
        confirmLabel="Remove plugin"
        cancelLabel="Keep plugin"
        isBusy={pending !== null && uninstallingPluginId === pending.pluginId}
        onCancel={closeDialog}
        onConfirm={() => {
          if (!pending) return undefined;
          // Returned, so the dialog stays busy until it is closed or known to stay.
          return appStore
            .getState()
            .uninstallPlugin(pending.pluginId)
            .then((answered) => {
              // Removed, or the page now shows the plugin as stored after a refusal that showed it was behind.
              if (answered) setPending(null);
            });
        }}
      />
    </div>
  );
}
