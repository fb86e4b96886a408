import { useEffect, useMemo, useRef, useState } from 'react';
import { useParams } from 'react-router';
import { trackEvent } from '../../analytics';
import { pluginAnalyticsProperties } from '../../analytics/properties';
import { Card } from '../../components/Card';
import { availability as availabilityOf } from '../../rules/availability';
import { installLocations, resolvePrimaryEntryFiles, themeFormat } from '../../rules/locations';
import { pluginState } from '../../rules/ownership';
import { packagesForPlatform, recommendedPackage } from '../../rules/platforms';
import { isScriptResource, isThemeResource, resourceKindLabel } from '../../rules/resources';
import { githubRepoUrl, hasGitHubSource } from '../../rules/sources';
import { appStore, useAppStore } from '../../store/appStore';
import {
  AvailabilityBox,
  DetailsFactsCard,
  DetailsHeader,
  InstallGuide,
  InstallNotesCard,
  MainActionView,
  OtherChoices,
  RecentActivityCard,
  ReleaseAssetsCard,
  ScreenshotsCard,
} from './DetailsCards';
import {
  authorPageUrl,
  chosenAsset as pickChosenAsset,
  headerBadges,
  installEnabled as canInstallNow,
  isManualOverride,
  mainAction,
  mainInstallOptions,
  recentHistory,
  releaseAssets,
  sourcePageUrl,
  type DetailsFacts,
} from './detailsModel';
import { useReleaseLookup } from './useReleaseLookup';

export function PluginDetailsScreen() {
  const { pluginId = '' } = useParams();
  const bootstrap = useAppStore((s) => s.bootstrap);
  const adoptingPluginId = useAppStore((s) => s.adoptingPluginId);
  const installingPluginId = useAppStore((s) => s.installingPluginId);

  const platform = bootstrap?.currentPlatform ?? '';
  const entry = useMemo(() => bootstrap?.plugins.find((plugin) => plugin.id === pluginId), [bootstrap, pluginId]);
  const record = bootstrap?.installedPlugins.find((installed) => installed.pluginId === pluginId);
  const history = recentHistory((bootstrap?.installHistory ?? []).filter((item) => item.pluginId === pluginId));

  const { release, error: releaseError, loading } = useReleaseLookup(entry);
  const assets = releaseAssets(release);

  // The asset the user chose and the open asset list belong to one plugin. A
  // reload keeps the choice while its release still offers an asset of that
  // name; once it does not, the choice is gone for good.
  const [choice, setChoice] = useState<{ pluginId: string; name: string } | null>(null);
  const chosenName = choice?.pluginId === pluginId && assets.some((asset) => asset.name === choice.name) ? choice.name : null;
  if (choice !== null && chosenName === null) setChoice(null);
  const [expandedFor, setExpandedFor] = useState<string | null>(null);
  const expanded = expandedFor === pluginId;
  if (expandedFor !== null && !expanded) setExpandedFor(null);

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
  const chosen = pickChosenAsset(assets, release, chosenName);
  const kindLabel = resourceKindLabel(entry, record, chosen?.name);
  const githubSource = hasGitHubSource(entry);
  const facts: DetailsFacts = {
    state,
    availability,
    record,
    checkingRelease: loading && !recommended && !entry.installStrategy && githubSource,
  };
  // While this plugin's install runs, its install buttons wait.
  const installRunning = installingPluginId === entry.id;
  const toggleAssets = () => setExpandedFor(expanded ? null : entry.id);

  const action = (
    <MainActionView
      action={mainAction(facts)}
      adopting={adoptingPluginId === entry.id}
      installRunning={installRunning}
      onAdopt={() => void adoptInstallation(entry.id)}
      onInstall={() => void installPlugin(entry.id, mainInstallOptions(record, chosen, recommended?.id))}
    />
  );

  return (
    <div className="mx-auto w-full max-w-7xl space-y-6 px-6 py-6">
      <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_320px]">
        <Card className="min-w-0">
          <DetailsHeader
            entry={entry}
            badges={headerBadges(entry, kindLabel, facts)}
            action={action}
            onOpenSource={() => void openExternal(sourcePageUrl(entry))}
          />

          <p className="mt-5 whitespace-pre-line break-words text-sm leading-relaxed text-slate-300">{entry.longDescription}</p>

          <AvailabilityBox
            availability={availability}
            platform={platform}
            checkingRelease={facts.checkingRelease}
            chosen={chosen}
            manualOverride={isManualOverride(chosen, release, chosenName)}
            isScript={isScriptResource(entry, record, chosen?.name)}
            record={record}
          />
          <InstallGuide
            entry={entry}
            legacyThemeNote={isThemeResource(entry) && record?.status === 'manual-step' && themeFormat(record) === 'legacy-qss'}
            locations={installLocations(entry, record)}
            entryFiles={resolvePrimaryEntryFiles(entry, record)}
            onOpenLocation={(path) => void revealPath(path)}
          />
          {canInstallNow(facts) && (
            <OtherChoices
              packages={packagesForPlatform(entry, platform).filter((pkg) => pkg.id !== recommended?.id)}
              manyAssets={assets.length > 1}
              installRunning={installRunning}
              onInstallPackage={(packageId) => void installPlugin(entry.id, { overwrite: Boolean(record), packageId })}
              onToggleAssets={toggleAssets}
            />
          )}
        </Card>

        <div className="min-w-0 space-y-6">
          <DetailsFactsCard entry={entry} record={record} kindLabel={kindLabel} />
          {githubSource && (
            <ReleaseAssetsCard
              loading={loading}
              error={releaseError}
              release={release}
              assets={assets}
              chosen={chosen}
              expanded={expanded}
              onChoose={(name) => setChoice({ pluginId: entry.id, name })}
              onToggle={toggleAssets}
            />
          )}
        </div>
      </div>

      <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_320px]">
        <div className="min-w-0 space-y-6">
          <ScreenshotsCard entry={entry} />
          <RecentActivityCard history={history} />
        </div>
        <div className="min-w-0">
          <InstallNotesCard entry={entry} repositoryUrl={githubRepoUrl(entry)} authorUrl={authorPageUrl(entry)} onOpen={(url) => void openExternal(url)} />
        </div>
      </div>
    </div>
  );
}
