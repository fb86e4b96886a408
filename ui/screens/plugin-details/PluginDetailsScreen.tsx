import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useParams } from 'react-router';
import { ArrowUp, Check, ChevronDown, Download, ExternalLink, ShieldCheck } from 'lucide-react';
import { trackEvent } from '../../analytics';
import { pluginAnalyticsProperties } from '../../analytics/properties';
import { Badge, type BadgeTone } from '../../components/Badge';
import { Button, cx } from '../../components/Button';
import { CategoryIcon } from '../../components/CategoryIcon';
import { CopyField } from '../../components/CopyField';
import { InstalledLocationsPanel } from '../../components/InstalledLocationsPanel';
import { availability as availabilityOf } from '../../rules/availability';
import { installLocations, resolvePrimaryEntryFiles, themeFormat } from '../../rules/locations';
import { installMethodLabel, installMethodOf, pluginState } from '../../rules/ownership';
import { packagesForPlatform, platformListLabel, recommendedPackage } from '../../rules/platforms';
import { isScriptResource, isThemeResource, resourceKindLabel } from '../../rules/resources';
import { githubRepoUrl, hasGitHubSource } from '../../rules/sources';
import { formatDate } from '../../rules/texts';
import { versionLabel } from '../../rules/versions';
import { appStore, useAppStore } from '../../store/appStore';
import {
  actionTitle,
  authorPageUrl,
  chosenAsset as pickChosenAsset,
  isManualOverride,
  mainInstallOptions,
  recentHistory,
  releaseAssets,
  sourcePageUrl,
} from './detailsModel';
import { useReleaseLookup } from './useReleaseLookup';

function Card({ title, children, className }: { title?: string; children: ReactNode; className?: string }) {
  return (
    <section className={cx('rounded-2xl border border-white/10 bg-white/4 p-5 shadow-panel', className)}>
      {title && <h2 className="mb-3 text-sm font-semibold text-white">{title}</h2>}
      {children}
    </section>
  );
}

function Eyebrow({ children }: { children: ReactNode }) {
  return <p className="text-[11px] font-semibold uppercase tracking-wide text-slate-500">{children}</p>;
}

function DetailRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-start justify-between gap-4 py-2 text-sm">
      <span className="shrink-0 text-slate-400">{label}</span>
      <span className="min-w-0 break-words text-right text-white">{value}</span>
    </div>
  );
}

export function PluginDetailsScreen() {
  const { pluginId = '' } = useParams();
  const bootstrap = useAppStore((s) => s.bootstrap);
  const adoptingPluginId = useAppStore((s) => s.adoptingPluginId);
  const installingPluginId = useAppStore((s) => s.installingPluginId);

  const platform = bootstrap?.currentPlatform ?? '';
  const entry = useMemo(() => bootstrap?.plugins.find((plugin) => plugin.id === pluginId), [bootstrap, pluginId]);
  const record = bootstrap?.installedPlugins.find((installed) => installed.pluginId === pluginId);
  const history = recentHistory((bootstrap?.installHistory ?? []).filter((item) => item.pluginId === pluginId));

  const [expanded, setExpanded] = useState(false);
  const [chosenName, setChosenName] = useState<string | null>(null);
  const onLookupStart = useCallback(() => {
    setChosenName(null);
    setExpanded(false);
  }, []);
  const { release, error: releaseError, loading } = useReleaseLookup(entry, onLookupStart);

  const state = entry ? pluginState(entry, record) : 'install';
  const availability = entry ? availabilityOf(entry, platform, release) : undefined;

  const trackedId = useRef<string | null>(null);
  useEffect(() => {
    if (!entry || !availability || entry.id === trackedId.current) return;
    trackedId.current = entry.id;
    trackEvent(
      'plugin_view',
      pluginAnalyticsProperties(entry, bootstrap, record, { compatibility: availability.label, pluginState: state }),
    );
  });

  if (!bootstrap) return null;
  if (!entry || !availability) {
    return (
      <div className="mx-auto w-full max-w-3xl px-6 py-10">
        <Card>
          <h1 className="text-lg font-semibold text-white">Plugin not found</h1>
          <p className="mt-1 text-sm text-slate-400">The selected resource is not part of the current catalog.</p>
        </Card>
      </div>
    );
  }

  const { installPlugin, adoptInstallation, openExternal, revealPath } = appStore.getState();
  const recommended = recommendedPackage(entry, platform);
  const otherPackages = packagesForPlatform(entry, platform).filter((pkg) => pkg.id !== recommended?.id);
  const repositoryUrl = githubRepoUrl(entry);
  const assets = releaseAssets(release);
  const chosen = pickChosenAsset(assets, release, chosenName);
  const manualOverride = isManualOverride(chosen, release, chosenName);
  const isScript = isScriptResource(entry, record, chosen?.name);
  const kindLabel = resourceKindLabel(entry, record, chosen?.name);
  const entryFiles = resolvePrimaryEntryFiles(entry, record);
  const locations = installLocations(entry, record);
  const legacyThemeNote = isThemeResource(entry) && record?.status === 'manual-step' && themeFormat(record) === 'legacy-qss';
  const githubSource = hasGitHubSource(entry);
  const checkingRelease = loading && !recommended && !entry.installStrategy && githubSource;
  const installEnabled = availability.canInstall && !checkingRelease;
  const installed = state === 'installed';
  const detected = state === 'installed-externally';
  const installerBased = installMethodOf(record) === 'installer';
  const updateReady = state === 'update-available';
  const offerReinstall = installEnabled && installerBased && installed && !updateReady;
  const ownershipTone: BadgeTone = installerBased ? 'neutral' : 'success';

  // While this plugin's install runs, its install buttons wait.
  const installRunning = installingPluginId === entry.id;
  const mainInstall = () => void installPlugin(entry.id, mainInstallOptions(record, chosen, recommended?.id));

  let mainAction: ReactNode;
  if (detected) {
    const adopting = adoptingPluginId === entry.id;
    mainAction = (
      <Button variant="primary" disabled={adopting} onClick={() => void adoptInstallation(entry.id)}>
        {adopting ? 'Adopting…' : 'Adopt installation'}
      </Button>
    );
  } else if (offerReinstall) {
    mainAction = (
      <Button variant="primary" disabled={installRunning} onClick={mainInstall}>
        <Download size={16} aria-hidden="true" />
        Re-install
      </Button>
    );
  } else if (installed) {
    mainAction = <Badge tone={ownershipTone}>{installMethodLabel(record)}</Badge>;
  } else if (installEnabled) {
    mainAction = (
      <Button variant="primary" disabled={installRunning} onClick={mainInstall}>
        {updateReady ? <ArrowUp size={16} aria-hidden="true" /> : <Download size={16} aria-hidden="true" />}
        {updateReady ? 'Update' : availability.isGuided ? 'Download' : 'Install'}
      </Button>
    );
  } else {
    mainAction = (
      <span className="rounded-lg border border-white/10 bg-white/2 px-3 py-2 text-sm text-slate-400" data-testid="disabled-action">
        {checkingRelease ? 'Checking release assets…' : availability.disabledActionLabel}
      </span>
    );
  }

  const headerBadges: Array<{ text: string; tone: BadgeTone; icon?: ReactNode }> = [];
  if (kindLabel === 'OBS Script') headerBadges.push({ text: kindLabel, tone: 'script' });
  else if (kindLabel === 'OBS Plugin') {
    if (entry.category) headerBadges.push({ text: entry.category, tone: 'neutral' });
  } else headerBadges.push({ text: kindLabel, tone: 'neutral' });
  if (availability.label) headerBadges.push({ text: availability.label, tone: availability.tone });
  if (entry.verified) headerBadges.push({ text: 'Verified', tone: 'verified', icon: <ShieldCheck size={12} aria-hidden="true" /> });
  if (record) headerBadges.push({ text: installMethodLabel(record), tone: ownershipTone });
  if (detected) headerBadges.push({ text: 'Detected in OBS', tone: 'warning' });
  if (updateReady) headerBadges.push({ text: 'Update available', tone: 'warning' });
  if (record?.verificationStatus === 'verified') headerBadges.push({ text: 'Verified files', tone: 'success' });
  if (record?.verificationStatus === 'missing-files') headerBadges.push({ text: 'Missing installation files', tone: 'danger' });
  if (record?.backup) headerBadges.push({ text: 'Rollback snapshot', tone: 'neutral' });

  let releaseBody: ReactNode;
  if (loading) releaseBody = <p className="text-sm text-slate-400">Checking the latest release assets for this OS.</p>;
  else if (releaseError) releaseBody = <p className="break-words text-sm text-amber-500" data-testid="release-error">{releaseError}</p>;
  else if (release) {
    const shown = expanded ? assets : assets.slice(0, 1);
    releaseBody = (
      <div className="space-y-3">
        <div className="rounded-xl border border-white/10 bg-white/2 p-3">
          <p className="break-words text-sm font-semibold text-white">{release.releaseName}</p>
          <p className="mt-0.5 text-xs text-slate-400">
            {release.tagName}
            {release.publishedAt ? ` • ${formatDate(release.publishedAt)}` : ''}
          </p>
        </div>
        {assets.length === 0 ? (
          <p className="text-sm text-slate-400">No installable asset was found for this OS in the latest release.</p>
        ) : (
          <div className="space-y-2">
            {shown.map((asset) => {
              const selected = asset.name === chosen?.name;
              return (
                <button
                  key={asset.name}
                  type="button"
                  onClick={() => setChosenName(asset.name)}
                  aria-pressed={selected}
                  className={cx(
                    'w-full rounded-xl border p-3 text-left outline-none transition-colors focus-visible:ring-2 focus-visible:ring-primary',
                    selected ? 'border-primary/40 bg-primary/10' : 'border-white/10 bg-white/2 hover:border-white/20',
                  )}
                >
                  <span className="flex items-start justify-between gap-2">
                    <span className="min-w-0 break-all text-sm font-semibold text-white">{asset.name}</span>
                    {selected && (
                      <span className="inline-flex shrink-0 items-center gap-1 rounded-full bg-primary px-2 py-0.5 text-[10px] font-semibold text-on-accent">
                        <Check size={10} aria-hidden="true" />
                        Selected
                      </span>
                    )}
                  </span>
                  <span className="mt-1 block break-words text-xs text-slate-400">{asset.reason}</span>
                </button>
              );
            })}
          </div>
        )}
        {assets.length > 1 && (
          <Button variant="secondary" size="sm" onClick={() => setExpanded((value) => !value)}>
            {expanded ? 'Show fewer assets' : 'Show all matched assets'}
          </Button>
        )}
        {chosen && <p className="break-all text-xs text-slate-400">{`Using ${chosen.name}`}</p>}
      </div>
    );
  } else releaseBody = <p className="text-sm text-slate-400">Release metadata is available, but no asset summary was loaded.</p>;

  return (
    <div className="mx-auto w-full max-w-7xl space-y-6 px-6 py-6">
      <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_320px]">
        <Card className="min-w-0">
          <div className="flex flex-col gap-4 xl:flex-row xl:items-start xl:justify-between">
            <div className="flex min-w-0 items-start gap-4">
              <div className="catalog-card-icon flex h-14 w-14 shrink-0 items-center justify-center overflow-hidden rounded-2xl text-primary">
                {entry.iconUrl ? (
                  <img src={entry.iconUrl} alt={`${entry.name} icon`} className="h-full w-full object-cover" />
                ) : (
                  <CategoryIcon iconKey={entry.iconKey} size={26} aria-hidden="true" />
                )}
              </div>
              <div className="min-w-0">
                <h1 className="break-words text-2xl font-bold text-white">{entry.name}</h1>
                <p className="mt-0.5 break-words text-sm text-slate-400">{`${entry.author} • ${versionLabel(entry.version)}`}</p>
                <div className="mt-3 flex flex-wrap gap-1.5" data-testid="header-badges">
                  {headerBadges.map((badge) => (
                    <Badge key={badge.text} tone={badge.tone}>
                      {badge.icon}
                      {badge.text}
                    </Badge>
                  ))}
                </div>
              </div>
            </div>
            <div className="flex shrink-0 flex-wrap items-center gap-2 xl:justify-end" data-testid="main-action">
              {mainAction}
              <Button variant="outline" onClick={() => void openExternal(sourcePageUrl(entry))}>
                <ExternalLink size={16} aria-hidden="true" />
                View source page
              </Button>
            </div>
          </div>

          <p className="mt-5 whitespace-pre-line break-words text-sm leading-relaxed text-slate-300">{entry.longDescription}</p>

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
                <p className="mt-2 break-all text-sm font-semibold text-white">{chosen.name}</p>
                <p className="mt-0.5 break-words text-xs text-slate-400">{chosen.reason}</p>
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

          {entry.installInstructions.length > 0 && (
            <div className="mt-4 rounded-xl border border-white/10 bg-white/2 p-4">
              <Eyebrow>Standardized install instructions</Eyebrow>
              <ul className="mt-2 list-disc space-y-1 pl-5 text-sm text-slate-300">
                {entry.installInstructions.map((line, index) => (
                  <li key={index} className="break-words">{line}</li>
                ))}
              </ul>
            </div>
          )}
          {entry.obsFollowupSteps.length > 0 && (
            <div className="mt-4 rounded-xl border border-amber-500/30 bg-amber-500/10 p-4">
              <Eyebrow>OBS follow-up steps</Eyebrow>
              <ul className="mt-2 list-disc space-y-1 pl-5 text-sm text-slate-300">
                {entry.obsFollowupSteps.map((line, index) => (
                  <li key={index} className="break-words">{line}</li>
                ))}
              </ul>
            </div>
          )}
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
                onOpenLocation={(path) => void revealPath(path)}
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
          {installEnabled && (otherPackages.length > 0 || assets.length > 1) && (
            <div className="mt-4 flex flex-wrap gap-2">
              {otherPackages.map((pkg) => (
                <Button
                  key={pkg.id}
                  variant="secondary"
                  disabled={installRunning}
                  onClick={() => void installPlugin(entry.id, { overwrite: Boolean(record), packageId: pkg.id })}
                >
                  <Download size={16} aria-hidden="true" />
                  {pkg.label}
                </Button>
              ))}
              {assets.length > 1 && (
                <Button variant="secondary" onClick={() => setExpanded((value) => !value)}>
                  <ChevronDown size={16} aria-hidden="true" />
                  Choose another release asset
                </Button>
              )}
            </div>
          )}
        </Card>

        <div className="min-w-0 space-y-6">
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
          {githubSource && (
            <Card title="Release Assets">
              <div data-testid="release-assets">{releaseBody}</div>
            </Card>
          )}
        </div>
      </div>

      <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_320px]">
        <div className="min-w-0 space-y-6">
          <Card title="Screenshots">
            {entry.screenshots.length === 0 ? (
              <p className="text-sm text-slate-400">No screenshots are included in the local catalog for this resource yet.</p>
            ) : (
              <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
                {entry.screenshots.map((shot) => (
                  <img
                    key={shot}
                    src={shot}
                    alt={`${entry.name} screenshot`}
                    loading="lazy"
                    className="aspect-video w-full rounded-xl border border-white/10 object-cover"
                  />
                ))}
              </div>
            )}
          </Card>
          {history.length > 0 && (
            <Card title="Recent activity">
              <div className="space-y-3">
                {history.map((item, index) => (
                  <div key={`${item.timestamp}-${index}`} className="rounded-xl border border-white/10 bg-white/2 p-3">
                    <div className="flex flex-wrap items-center gap-2">
                      <Badge tone={item.managed ? 'success' : 'neutral'}>{actionTitle(item.action)}</Badge>
                      <span className="text-xs text-slate-400">{formatDate(item.timestamp)}</span>
                    </div>
                    <p className="mt-1 break-words text-sm text-slate-300">{item.message}</p>
                  </div>
                ))}
              </div>
            </Card>
          )}
        </div>
        <div className="min-w-0">
          <Card title="Install Notes">
            <div className="space-y-2">
              {entry.installNotes.map((note, index) => (
                <p key={index} className="break-words rounded-xl border border-white/10 bg-white/2 p-3 text-sm text-slate-300">
                  {note}
                </p>
              ))}
              {repositoryUrl && (
                <Button variant="outline" className="w-full" onClick={() => void openExternal(repositoryUrl)}>
                  <ExternalLink size={16} aria-hidden="true" />
                  Open repository
                </Button>
              )}
              <button
                type="button"
                onClick={() => void openExternal(authorPageUrl(entry))}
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
        </div>
      </div>
    </div>
  );
}
