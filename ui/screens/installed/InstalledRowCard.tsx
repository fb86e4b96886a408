import {
  ExternalLink,
  FolderOpen,
  LoaderCircle,
  RefreshCw,
  RotateCcw,
  ShieldCheck,
  Trash2,
  UserCheck,
  Wrench,
} from 'lucide-react';
import { Link, useNavigate } from 'react-router';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { InstalledLocationsPanel } from '../../components/InstalledLocationsPanel';
import { Shown } from '../../components/Shown';
import {
  INSTALLED_TEXTS,
  installPackageId,
  isAttachPending,
  sourcePageOf,
  type InstalledRow,
  type RemovedRow,
} from '../../rules/installedRows';
import { formatDate } from '../../rules/format';
import { shown, shownText } from '../../rules/shownText';
import { versionLabel } from '../../rules/versions';
import { appStore } from '../../store/appStore';

const detailsPath = (id: string) => `/plugin/${encodeURIComponent(id)}`;

/** Focus on a row's "Open <name>" button, which stays while its actions change. */
export function focusRowOpener(pluginId: string): void {
  document.querySelector<HTMLElement>(`[data-testid="installed-row"][data-plugin-id="${CSS.escape(pluginId)}"] > button`)?.focus();
}

/** The invisible button that makes the whole card open the details page. */
function CardLink({ pluginId, name }: { pluginId: string; name: string }) {
  const navigate = useNavigate();
  return (
    <button
      type="button"
      aria-label={shown`Open ${name}`}
      onClick={() => void navigate(detailsPath(pluginId))}
      className="absolute inset-0 rounded-2xl focus-visible:outline-2 focus-visible:outline-primary"
    />
  );
}

export interface InstalledRowCardProps {
  row: InstalledRow;
  developerMode: boolean;
  uninstallingPluginId: string | null;
  installingPluginId: string | null;
  adoptingPluginId: string | null;
  onRemove: (row: InstalledRow) => void;
  /** The adoption is stored and shown. */
  onAdopted: (pluginId: string) => void;
}

export function InstalledRowCard({
  row,
  developerMode,
  uninstallingPluginId,
  installingPluginId,
  adoptingPluginId,
  onRemove,
  onAdopted,
}: InstalledRowCardProps) {
  const { plugin } = row;
  return (
    <article
      className="relative rounded-2xl border border-white/10 bg-white/3 p-5 transition-colors hover:border-white/20"
      data-testid="installed-row"
      data-plugin-id={plugin.id}
      data-focus-home=""
    >
      <CardLink pluginId={plugin.id} name={plugin.name} />
      <div className="pointer-events-none relative flex flex-wrap gap-5">
        <InstalledRowSummary row={row} developerMode={developerMode} />
        <InstalledRowActions
          row={row}
          removing={uninstallingPluginId === plugin.id}
          installRunning={installingPluginId === plugin.id}
          adopting={adoptingPluginId === plugin.id}
          onRemove={onRemove}
          onAdopted={onAdopted}
        />
      </div>
    </article>
  );
}

function InstalledRowSummary({ row, developerMode }: { row: InstalledRow; developerMode: boolean }) {
  const { plugin, installedPlugin: record } = row;
  const actions = appStore.getState();
  return (
    <div className="min-w-0 flex-1 basis-80 space-y-2">
      <div className="flex flex-wrap items-center gap-2">
        <Link
          to={detailsPath(plugin.id)}
          className="pointer-events-auto min-w-0 max-w-full truncate text-base font-semibold text-white hover:underline"
          title={plugin.name}
        >
          {plugin.name}
        </Link>
        {plugin.verified && <ShieldCheck size={16} className="shrink-0 text-primary" aria-label="Verified" />}
        <Badge tone={row.statusTone}>{row.statusLabel}</Badge>
      </div>
      <p className="line-clamp-2 break-words text-sm text-slate-300" title={plugin.tagline}>
        {plugin.tagline}
      </p>
      <div className="flex flex-wrap gap-1.5">
        {row.isScriptEntry && <Badge tone="script">OBS Script</Badge>}
        {row.isStandaloneTool && <Badge tone="neutral">Standalone Tool</Badge>}
        {row.isInstallerInstall && <Badge tone="neutral">External installer</Badge>}
        {row.isExternalInstall && <Badge tone="neutral">Installed outside the app</Badge>}
        {record.verificationStatus === 'verified' && <Badge tone="success">Verified files</Badge>}
        {record.backup && <Badge tone="neutral">Rollback snapshot</Badge>}
      </div>
      <p className="break-words text-sm text-slate-400">{row.helperText}</p>
      <p className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-slate-500">
        <span>Installed {versionLabel(record.installedVersion)}</span>
        <span>Catalog {versionLabel(plugin.version)}</span>
        <span>{row.ownershipLabel}</span>
        <span>Installed {formatDate(record.installedAt)}</span>
        {record.lastVerifiedAt && <span>Last verified {formatDate(record.lastVerifiedAt)}</span>}
      </p>
      {row.installLocations.length > 0 && (
        <div className="pointer-events-auto">
          <InstalledLocationsPanel
            locations={row.installLocations}
            title="Installed location"
            onOpenLocation={(path) => void actions.revealPath(path)}
          />
        </div>
      )}
      {developerMode && (
        <p className="break-all font-mono text-[11px] text-slate-500">
          {record.sourceType} • <Shown text={record.installLocation} />
        </p>
      )}
    </div>
  );
}

interface RowActionsProps {
  row: InstalledRow;
  removing: boolean;
  installRunning: boolean;
  adopting: boolean;
  onRemove: (row: InstalledRow) => void;
  onAdopted: (pluginId: string) => void;
}

function InstalledRowActions({ row, removing, installRunning, adopting, onRemove, onAdopted }: RowActionsProps) {
  const { plugin, installedPlugin: record } = row;
  const actions = appStore.getState();
  const source = sourcePageOf(plugin);
  const attention = row.section === 'attention';
  const attachPending = isAttachPending(row);
  const reinstall = () =>
    void actions.installPlugin(plugin.id, {
      overwrite: true,
      packageId: installPackageId(plugin, row.recommendedPackage),
    });
  const primary = row.primaryInstallLocation;

  return (
    <div className="pointer-events-auto flex w-56 shrink-0 flex-col items-stretch gap-2 [&_button]:whitespace-nowrap">
      {row.isExternalInstall && (
        // Busy, not disabled, while it runs: a disabled button would drop the keyboard focus.
        <Button
          variant="primary"
          size="sm"
          disabled={installRunning}
          aria-disabled={adopting || undefined}
          className={adopting ? 'cursor-wait' : undefined}
          onClick={() => {
            if (adopting) return;
            void actions.adoptInstallation(plugin.id).then((adopted) => adopted && onAdopted(plugin.id));
          }}
        >
          {adopting ? (
            <LoaderCircle size={14} className="animate-spin" aria-hidden="true" />
          ) : (
            <UserCheck size={14} aria-hidden="true" />
          )}
          {adopting ? 'Adopting…' : 'Adopt installation'}
        </Button>
      )}
      {source && (
        <Button variant="outline" size="sm" onClick={() => void actions.openExternal(source)}>
          <ExternalLink size={14} aria-hidden="true" />
          Source
        </Button>
      )}
      <Button
        variant={attention ? 'primary' : 'secondary'}
        size="sm"
        disabled={installRunning || !(attachPending || row.compatibility.canInstall)}
        onClick={() => (attachPending ? void actions.revealPath(record.installLocation) : reinstall())}
      >
        {attention ? <Wrench size={14} aria-hidden="true" /> : <RefreshCw size={14} aria-hidden="true" />}
        {attention ? 'Fix installation' : 'Reinstall'}
      </Button>
      {attention && (
        <Button variant="secondary" size="sm" disabled={installRunning || !row.compatibility.canInstall} onClick={reinstall}>
          <RefreshCw size={14} aria-hidden="true" />
          Retry
        </Button>
      )}
      {row.isScriptEntry ? (
        <Button variant="outline" size="sm" onClick={() => primary && void actions.revealPath(primary.path)}>
          <FolderOpen size={14} aria-hidden="true" />
          Open Scripts Folder
        </Button>
      ) : (
        primary && (
          <Button variant="outline" size="sm" onClick={() => void actions.revealPath(primary.path)}>
            <FolderOpen size={14} aria-hidden="true" />
            {primary.openLabel}
          </Button>
        )
      )}
      {row.canDelete ? (
        <Button variant="ghost" size="sm" disabled={removing || installRunning} onClick={() => onRemove(row)}>
          <Trash2 size={14} aria-hidden="true" />
          Remove
        </Button>
      ) : (
        <Button
          variant="ghost"
          size="sm"
          title={INSTALLED_TEXTS.externalUninstallHint}
          onClick={() => (source ? void actions.openExternal(source) : void actions.revealPath(record.installLocation))}
        >
          <ExternalLink size={14} aria-hidden="true" />
          Uninstall manually
        </Button>
      )}
    </div>
  );
}

export function RemovedRowCard({ row, installingPluginId }: { row: RemovedRow; installingPluginId: string | null }) {
  const actions = appStore.getState();
  const { plugin } = row;
  const canInstall = Boolean(plugin && row.compatibility?.canInstall) && installingPluginId !== row.pluginId;
  const disabledTitle = plugin
    ? row.compatibility?.disabledActionLabel || row.compatibility?.reason
    : INSTALLED_TEXTS.goneFromCatalog;
  return (
    <article
      className="relative rounded-2xl border border-white/10 bg-white/3 p-5"
      data-testid="removed-row"
      data-plugin-id={row.pluginId}
    >
      {plugin && <CardLink pluginId={plugin.id} name={row.pluginName} />}
      <div className="pointer-events-none relative flex flex-wrap gap-5">
        <div className="min-w-0 flex-1 basis-80 space-y-2">
          <div className="flex flex-wrap items-center gap-2">
            {plugin ? (
              <Link
                to={detailsPath(plugin.id)}
                className="pointer-events-auto min-w-0 max-w-full truncate text-base font-semibold text-white hover:underline"
                title={shownText(row.pluginName)}
              >
                <Shown text={row.pluginName} />
              </Link>
            ) : (
              <span className="min-w-0 max-w-full truncate text-base font-semibold text-white" title={shownText(row.pluginName)}>
                <Shown text={row.pluginName} />
              </span>
            )}
            <Badge tone="neutral">Removed</Badge>
          </div>
          <p className="break-words text-sm text-slate-400">{row.helperText}</p>
          <p className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-slate-500">
            {row.removedVersion && <span>Last installed {versionLabel(row.removedVersion)}</span>}
            <span>Removed {formatDate(row.removedAt)}</span>
            {row.installLocation && (
              <span className="break-all">
                <Shown text={row.installLocation} />
              </span>
            )}
          </p>
          {!plugin && <p className="badge-tone-warning rounded-lg border px-3 py-2 text-xs">{INSTALLED_TEXTS.historicalOnly}</p>}
        </div>
        <div className="pointer-events-auto flex w-56 shrink-0 flex-col items-stretch gap-2 [&_button]:whitespace-nowrap">
          {row.sourcePage && (
            <Button variant="outline" size="sm" onClick={() => void actions.openExternal(row.sourcePage!)}>
              <ExternalLink size={14} aria-hidden="true" />
              Source
            </Button>
          )}
          <Button
            variant="primary"
            size="sm"
            disabled={!canInstall}
            title={canInstall ? undefined : disabledTitle}
            onClick={() =>
              plugin &&
              void actions.installPlugin(plugin.id, {
                overwrite: false,
                packageId: installPackageId(plugin, row.recommendedPackage),
              })
            }
          >
            <RotateCcw size={14} aria-hidden="true" />
            Install again
          </Button>
        </div>
      </div>
    </article>
  );
}
