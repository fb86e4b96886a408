import type { ReactNode } from 'react';
import { ArrowUp, Check, ChevronDown, Download, ExternalLink, ShieldCheck } from 'lucide-react';
import type { GitHubReleaseInfo, InstallHistoryEntry, InstalledPluginRecord, PluginCatalogEntry, PluginPackage, ReleaseAssetCandidate } from '../../api/types';
import { Badge } from '../../components/Badge';
import { Button, cx } from '../../components/Button';
import { Card } from '../../components/Card';
import { PluginIcon } from '../../components/PluginIcon';
import { CopyField } from '../../components/CopyField';
import { Shown } from '../../components/Shown';
import { InstalledLocationsPanel } from '../../components/InstalledLocationsPanel';
import type { Availability } from '../../rules/availability';
import type { InstallLocation, ResolvedPrimaryEntryFile } from '../../rules/locations';
import { installMethodLabel, installMethodOf } from '../../rules/ownership';
import { platformListLabel } from '../../rules/platforms';
import { isThemeResource } from '../../rules/resources';
import { formatDate } from '../../rules/format';
import { shown } from '../../rules/shownText';
import { versionLabel } from '../../rules/versions';
import { actionTitle, type HeaderBadge, type MainAction } from './detailsModel';

export function Eyebrow({ children }: { children: ReactNode }) {
  return <p className="text-[11px] font-semibold uppercase tracking-wide text-slate-500">{children}</p>;
}

function DetailRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-start justify-between gap-4 py-2 text-sm">
      <span className="shrink-0 text-slate-400">{label}</span>
      <span className="min-w-0 break-words text-right text-white">
        <Shown text={value} />
      </span>
    </div>
  );
}

export interface MainActionProps {
  action: MainAction;
  adopting: boolean;
  installRunning: boolean;
  onAdopt(): void;
  onInstall(): void;
}

export function MainActionView({ action, adopting, installRunning, onAdopt, onInstall }: MainActionProps) {
  switch (action.kind) {
    case 'adopt':
      return (
        <Button variant="primary" disabled={adopting} onClick={onAdopt}>
          {adopting ? 'Adopting…' : 'Adopt installation'}
        </Button>
      );
    case 'reinstall':
      return (
        <Button variant="primary" disabled={installRunning} onClick={onInstall}>
          <Download size={16} aria-hidden="true" />
          Re-install
        </Button>
      );
    case 'ownership':
      return <Badge tone={action.tone}>{action.label}</Badge>;
    case 'install':
      return (
        <Button variant="primary" disabled={installRunning} onClick={onInstall}>
          {action.label === 'Update' ? <ArrowUp size={16} aria-hidden="true" /> : <Download size={16} aria-hidden="true" />}
          {action.label}
        </Button>
      );
    case 'unavailable':
      return (
        <span className="rounded-lg border border-white/10 bg-white/2 px-3 py-2 text-sm text-slate-400" data-testid="disabled-action">
          {action.text}
        </span>
      );
  }
}

export function DetailsHeader({
  entry,
  badges,
  action,
  onOpenSource,
}: {
  entry: PluginCatalogEntry;
  badges: HeaderBadge[];
  action: ReactNode;
  onOpenSource(): void;
}) {
  return (
    <div className="flex flex-col gap-4 xl:flex-row xl:items-start xl:justify-between">
      <div className="flex min-w-0 items-start gap-4">
        <div className="catalog-card-icon flex h-14 w-14 shrink-0 items-center justify-center overflow-hidden rounded-2xl text-primary">
          <PluginIcon iconUrl={entry.iconUrl} iconKey={entry.iconKey} alt={`${entry.name} icon`} size={26} />
        </div>
        <div className="min-w-0">
          <h1 className="break-words text-2xl font-bold text-white">{entry.name}</h1>
          <p className="mt-0.5 break-words text-sm text-slate-400">{`${entry.author} • ${versionLabel(entry.version)}`}</p>
          <div className="mt-3 flex flex-wrap gap-1.5" data-testid="header-badges">
            {/* The same text can come twice: keyed by place, a badge never outlives its page. */}
            {badges.map((badge, index) => (
              <Badge key={index} tone={badge.tone}>
                {badge.verified && <ShieldCheck size={12} aria-hidden="true" />}
                {badge.text}
              </Badge>
            ))}
          </div>
        </div>
      </div>
      <div className="flex shrink-0 flex-wrap items-center gap-2 xl:justify-end" data-testid="main-action">
        {action}
        <Button variant="outline" onClick={onOpenSource}>
          <ExternalLink size={16} aria-hidden="true" />
          View source page
        </Button>
      </div>
    </div>
  );
}

export interface AvailabilityBoxProps {
  availability: Availability;
  platform: string;
  checkingRelease: boolean;
  chosen: ReleaseAssetCandidate | undefined;
  manualOverride: boolean;
  isScript: boolean;
  record: InstalledPluginRecord | undefined;
}

export function AvailabilityBox({ availability, platform, checkingRelease, chosen, manualOverride, isScript, record }: AvailabilityBoxProps) {
  return (
    <div className="mt-5 rounded-xl border border-white/10 bg-white/2 p-4" data-testid="availability-box">
      <Eyebrow>Installation availability</Eyebrow>
      <p className="mt-1 break-words text-sm text-slate-300">
        {checkingRelease ? `Checking the latest release assets for ${platform}.` : availability.reason}
      </p>
      {chosen && (
        <div className="mt-3 rounded-xl border border-primary/30 bg-primary/10 p-3" data-testid="chosen-asset">
          <div className="flex flex-wrap gap-1.5">
            <Badge tone="success">Selected installer</Badge>
            {manualOverride && <Badge tone="neutral">Manual override</Badge>}
          </div>
          <p className="mt-2 break-all text-sm font-semibold text-white">
            <Shown text={chosen.name} />
          </p>
          <p className="mt-0.5 break-words text-xs text-slate-400">
            <Shown text={chosen.reason} />
          </p>
          <p className="mt-2 text-xs text-slate-300">This installer will be used for download/install.</p>
        </div>
      )}
      {isScript && (
        <div className="mt-3 space-y-1 text-sm text-slate-300">
          <p>Scripts are copied into the OBS scripts directory.</p>
          <p>
            After install: open OBS, go to <strong>Tools → Scripts</strong>, click <strong>+</strong>, and select the installed file.
          </p>
          {record?.downloadPath && <CopyField className="mt-2" value={record.downloadPath} />}
        </div>
      )}
      {record?.backup && (
        <p className="mt-3 text-sm text-slate-300">This managed install kept a rollback snapshot before overwriting existing files.</p>
      )}
    </div>
  );
}

function StepList({ title, lines, warning }: { title: string; lines: string[]; warning?: boolean }) {
  if (lines.length === 0) return null;
  return (
    <div className={cx('mt-4 rounded-xl border p-4', warning ? 'border-amber-500/30 bg-amber-500/10' : 'border-white/10 bg-white/2')}>
      <Eyebrow>{title}</Eyebrow>
      <ul className="mt-2 list-disc space-y-1 pl-5 text-sm text-slate-300">
        {lines.map((line, index) => (
          <li key={index} className="break-words">{line}</li>
        ))}
      </ul>
    </div>
  );
}

export interface InstallGuideProps {
  entry: PluginCatalogEntry;
  legacyThemeNote: boolean;
  locations: InstallLocation[];
  entryFiles: ResolvedPrimaryEntryFile[];
  onOpenLocation(path: string): void;
}

/** The instructions, follow-up steps, theme note, tracked locations and entry files under the availability box. */
export function InstallGuide({ entry, legacyThemeNote, locations, entryFiles, onOpenLocation }: InstallGuideProps) {
  return (
    <>
      <StepList title="Standardized install instructions" lines={entry.installInstructions} />
      <StepList title="OBS follow-up steps" lines={entry.obsFollowupSteps} warning />
      {legacyThemeNote && (
        <div className="mt-4 rounded-xl border border-amber-500/30 bg-amber-500/10 p-4">
          <Eyebrow>Theme compatibility note</Eyebrow>
          <p className="mt-1 text-sm text-slate-300">
            This theme was installed into your OBS themes folder, but the package only includes a legacy <code>.qss</code> theme file. Recent
            OBS builds use <code>.obt</code> / <code>.ovt</code> theme descriptors, so this theme may not appear in OBS even after a restart.
          </p>
        </div>
      )}
      {locations.length > 0 && (
        <div className="mt-4">
          <InstalledLocationsPanel
            locations={locations}
            title="Installed location"
            description={
              isThemeResource(entry)
                ? 'Installed as an OBS theme package. These are the tracked theme locations on this machine.'
                : 'These are the tracked install locations for the current resource.'
            }
            onOpenLocation={onOpenLocation}
          />
        </div>
      )}
      {entryFiles.length > 0 && (
        <div className="mt-4 rounded-xl border border-white/10 bg-white/2 p-4">
          <Eyebrow>Installed entry files</Eyebrow>
          <div className="mt-2 space-y-3">
            {entryFiles.map((file) => (
              <div key={file.absolutePath}>
                <p className="text-sm font-semibold text-white">{file.label}</p>
                <CopyField className="mt-1" value={file.absolutePath} />
                <CopyField className="mt-1" value={file.fileUrl} />
              </div>
            ))}
          </div>
        </div>
      )}
    </>
  );
}

export interface OtherChoicesProps {
  packages: PluginPackage[];
  manyAssets: boolean;
  installRunning: boolean;
  onInstallPackage(packageId: string): void;
  onToggleAssets(): void;
}

/** The platform's other packages, and the way to the release's other assets. */
export function OtherChoices({ packages, manyAssets, installRunning, onInstallPackage, onToggleAssets }: OtherChoicesProps) {
  if (packages.length === 0 && !manyAssets) return null;
  return (
    <div className="mt-4 flex flex-wrap gap-2">
      {packages.map((pkg) => (
        <Button key={pkg.id} variant="secondary" disabled={installRunning} onClick={() => onInstallPackage(pkg.id)}>
          <Download size={16} aria-hidden="true" />
          {pkg.label}
        </Button>
      ))}
      {manyAssets && (
        <Button variant="secondary" onClick={onToggleAssets}>
          <ChevronDown size={16} aria-hidden="true" />
          Choose another release asset
        </Button>
      )}
    </div>
  );
}

export function DetailsFactsCard({ entry, record, kindLabel }: { entry: PluginCatalogEntry; record: InstalledPluginRecord | undefined; kindLabel: string }) {
  return (
    <Card title="Details">
      <div className="divide-y divide-white/8">
        <DetailRow label="Platforms" value={platformListLabel(entry.supportedPlatforms)} />
        {record && <DetailRow label="Install status" value={installMethodLabel(record)} />}
        {record?.lastVerifiedAt && <DetailRow label="Last verified" value={formatDate(record.lastVerifiedAt)} />}
        {record?.backup && <DetailRow label="Rollback snapshot" value="Available" />}
        <DetailRow label="OBS support" value={entry.supportedOBSVersions} />
        <DetailRow label="Type" value={kindLabel} />
        <DetailRow label="Updated" value={formatDate(entry.lastUpdated)} />
        {record && installMethodOf(record) !== 'external' && <DetailRow label="Installed" value={formatDate(record.installedAt)} />}
      </div>
    </Card>
  );
}

export interface ReleaseAssetsProps {
  loading: boolean;
  error: string | null;
  release: GitHubReleaseInfo | null | undefined;
  assets: ReleaseAssetCandidate[];
  chosen: ReleaseAssetCandidate | undefined;
  expanded: boolean;
  onChoose(name: string): void;
  onToggle(): void;
}

function ReleaseAssetsBody({ loading, error, release, assets, chosen, expanded, onChoose, onToggle }: ReleaseAssetsProps) {
  if (loading) return <p className="text-sm text-slate-400">Checking the latest release assets for this OS.</p>;
  if (error) {
    return (
      <p className="break-words text-sm text-amber-500" data-testid="release-error">
        <Shown text={error} />
      </p>
    );
  }
  if (!release) return <p className="text-sm text-slate-400">Release metadata is available, but no asset summary was loaded.</p>;
  const listed = expanded ? assets : assets.slice(0, 1);
  return (
    <div className="space-y-3">
      <div className="rounded-xl border border-white/10 bg-white/2 p-3">
        <p className="break-words text-sm font-semibold text-white">
          <Shown text={release.releaseName} />
        </p>
        <p className="mt-0.5 break-all text-xs text-slate-400">
          <Shown text={release.tagName} />
          {release.publishedAt ? ` • ${formatDate(release.publishedAt)}` : ''}
        </p>
      </div>
      {assets.length === 0 ? (
        <p className="text-sm text-slate-400">No installable asset was found for this OS in the latest release.</p>
      ) : (
        <div className="space-y-2">
          {listed.map((asset) => {
            const selected = asset.name === chosen?.name;
            return (
              <button
                key={asset.name}
                type="button"
                onClick={() => onChoose(asset.name)}
                aria-pressed={selected}
                className={cx(
                  'w-full rounded-xl border p-3 text-left outline-none transition-colors focus-visible:ring-2 focus-visible:ring-primary',
                  selected ? 'border-primary/40 bg-primary/10' : 'border-white/10 bg-white/2 hover:border-white/20',
                )}
              >
                <span className="flex items-start justify-between gap-2">
                  <span className="min-w-0 break-all text-sm font-semibold text-white">
                    <Shown text={asset.name} />
                  </span>
                  {selected && (
                    <span className="inline-flex shrink-0 items-center gap-1 rounded-full bg-primary px-2 py-0.5 text-[10px] font-semibold text-on-accent">
                      <Check size={10} aria-hidden="true" />
                      Selected
                    </span>
                  )}
                </span>
                <span className="mt-1 block break-words text-xs text-slate-400">
                  <Shown text={asset.reason} />
                </span>
              </button>
            );
          })}
        </div>
      )}
      {assets.length > 1 && (
        <Button variant="secondary" size="sm" onClick={onToggle}>
          {expanded ? 'Show fewer assets' : 'Show all matched assets'}
        </Button>
      )}
      {chosen && <p className="break-all text-xs text-slate-400">{shown`Using ${chosen.name}`}</p>}
    </div>
  );
}

export function ReleaseAssetsCard(props: ReleaseAssetsProps) {
  return (
    <Card title="Release Assets">
      <div data-testid="release-assets">
        <ReleaseAssetsBody {...props} />
      </div>
    </Card>
  );
}

export function ScreenshotsCard({ entry }: { entry: PluginCatalogEntry }) {
  return (
    <Card title="Screenshots">
      {entry.screenshots.length === 0 ? (
        <p className="text-sm text-slate-400">No screenshots are included in the local catalog for this resource yet.</p>
      ) : (
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
          {entry.screenshots.map((shot, index) => (
            <img
              key={index}
              src={shot}
              alt={`${entry.name} screenshot`}
              loading="lazy"
              className="aspect-video w-full rounded-xl border border-white/10 object-cover"
            />
          ))}
        </div>
      )}
    </Card>
  );
}

export function RecentActivityCard({ history }: { history: InstallHistoryEntry[] }) {
  if (history.length === 0) return null;
  return (
    <Card title="Recent activity">
      <div className="space-y-3">
        {history.map((item, index) => (
          <div key={`${item.timestamp}-${index}`} className="rounded-xl border border-white/10 bg-white/2 p-3">
            <div className="flex flex-wrap items-center gap-2">
              <Badge tone={item.managed ? 'success' : 'neutral'}>{actionTitle(item.action)}</Badge>
              <span className="text-xs text-slate-400">{formatDate(item.timestamp)}</span>
            </div>
            <p className="mt-1 break-words text-sm text-slate-300">
              <Shown text={item.message} />
            </p>
          </div>
        ))}
      </div>
    </Card>
  );
}

export function InstallNotesCard({
  entry,
  repositoryUrl,
  authorUrl,
  onOpen,
}: {
  entry: PluginCatalogEntry;
  repositoryUrl: string | null | undefined;
  authorUrl: string;
  onOpen(url: string): void;
}) {
  return (
    <Card title="Install Notes">
      <div className="space-y-2">
        {entry.installNotes.map((note, index) => (
          <p key={index} className="break-words rounded-xl border border-white/10 bg-white/2 p-3 text-sm text-slate-300">
            {note}
          </p>
        ))}
        {repositoryUrl && (
          <Button variant="outline" className="w-full" onClick={() => onOpen(repositoryUrl)}>
            <ExternalLink size={16} aria-hidden="true" />
            Open repository
          </Button>
        )}
        <button
          type="button"
          onClick={() => onOpen(authorUrl)}
          className="flex w-full items-center justify-between gap-3 rounded-xl border border-white/10 bg-white/2 p-3 text-left outline-none transition-colors hover:border-white/20 focus-visible:ring-2 focus-visible:ring-primary"
        >
          <span className="min-w-0">
            <Eyebrow>Author profile</Eyebrow>
            <span className="mt-0.5 block break-words text-sm font-semibold text-white">{entry.author}</span>
            <span className="block text-xs text-slate-400">View author page</span>
          </span>
          <ExternalLink size={16} className="shrink-0 text-slate-400" aria-hidden="true" />
        </button>
      </div>
    </Card>
  );
}
