import type { ReactNode } from 'react';
import type { BootstrapPayload } from '../../api/types';
import { useNavigate } from 'react-router';
import { Boxes, Download, LifeBuoy, Stethoscope } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button, cx } from '../../components/Button';
import { Card } from '../../components/Card';
import { PluginIcon } from '../../components/PluginIcon';
import { CopyField } from '../../components/CopyField';
import { Shown } from '../../components/Shown';
import { platformLabel, recommendedPackage } from '../../rules/platforms';
import { hasGitHubSource } from '../../rules/sources';
import { formatDate } from '../../rules/format';
import { shown, shownText } from '../../rules/shownText';
import { versionLabel } from '../../rules/versions';
import { appStore, useAppStore } from '../../store/appStore';
import { historyActionLabel, joinedRecords, updateVersionTexts, managedCount, newThisMonth, recentActivity, updatableRecords } from './dashboardModel';

function FigureCard({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Card>
      <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">{label}</p>
      <div className="mt-3 flex flex-wrap items-center gap-3">{children}</div>
    </Card>
  );
}

function StatusRow({ label, value, accent }: { label: string; value: string; accent?: boolean }) {
  return (
    <div className="flex items-start justify-between gap-4 py-2 text-sm">
      <span className="shrink-0 text-slate-400">{label}</span>
      <span className={cx('min-w-0 break-words text-right', accent ? 'text-primary' : 'text-white')}>
        <Shown text={value} />
      </span>
    </div>
  );
}

export function DashboardScreen() {
  const bootstrap = useAppStore((s) => s.bootstrap);
  if (!bootstrap) return null;

  const platform = bootstrap.currentPlatform;
  const platformText = platformLabel(platform);
  const joined = joinedRecords(bootstrap);
  const updatable = updatableRecords(joined, platform);
  const fresh = newThisMonth(bootstrap.installHistory, new Date());
  const detection = bootstrap.obsDetection;

  return (
    <div className="mx-auto w-full max-w-7xl space-y-6 px-6 py-6">
      <header className="flex flex-col gap-4 md:flex-row md:items-start md:justify-between">
        <div className="min-w-0">
          <p className="text-xs font-semibold uppercase tracking-wider text-primary">Dashboard</p>
          <div className="mt-1 flex flex-wrap items-center gap-3">
            <h1 className="text-2xl font-bold text-white">System Dashboard</h1>
            <Badge tone="success">Stable</Badge>
          </div>
          <p className="mt-1 text-sm text-slate-400">Track managed installs, OBS readiness, diagnostics, and update activity from one place.</p>
        </div>
        <span className="shrink-0 self-start rounded-full border border-white/10 bg-white/4 px-3 py-1 text-xs font-semibold text-slate-300">
          {`v${bootstrap.currentVersion} • ${platformText}`}
        </span>
      </header>

      <div className="grid gap-4 md:grid-cols-3">
        <FigureCard label="Managed Plugins">
          <span className="text-3xl font-bold text-white" data-testid="managed-count">{managedCount(joined)}</span>
          <span className="rounded-full border border-white/10 bg-white/2 px-2 py-0.5 text-xs text-slate-300">{`+${fresh} new this month`}</span>
        </FigureCard>
        <FigureCard label="Updates Available">
          <span className="text-3xl font-bold text-primary" data-testid="updates-figure">{updatable.length}</span>
          <Download size={20} className="text-primary" aria-hidden="true" />
        </FigureCard>
        <FigureCard label="OBS Version">
          <span className="text-3xl font-bold text-white">
            <Shown text={detection.obsVersion ?? 'Unknown'} />
          </span>
          <span className="text-xs text-slate-400">{detection.isSupported ? 'Supported' : 'Needs review'}</span>
        </FigureCard>
      </div>

      <div className="grid gap-6 lg:grid-cols-3">
        <div className="min-w-0 space-y-6 lg:col-span-2">
          <RecentActivityPanel bootstrap={bootstrap} />
          <UpdatesPanel updatable={updatable} platform={platform} />
        </div>

        <div className="min-w-0 space-y-6">
          <QuickActionsPanel />
          <ObsStatusPanel obsPath={bootstrap.settings.obsPath} detection={detection} platformText={platformText} />
        </div>
      </div>
    </div>
  );
}

function RecentActivityPanel({ bootstrap }: { bootstrap: BootstrapPayload }) {
  const navigate = useNavigate();
  const activity = recentActivity(bootstrap.installHistory);
  const catalogue = new Map(bootstrap.plugins.map((entry) => [entry.id, entry]));
  return (
    <Card>
      <div className="flex items-center justify-between gap-3">
        <h2 className="text-base font-semibold text-white">Recent Activity</h2>
        <Button variant="ghost" size="sm" onClick={() => navigate('/installed')}>
          View installed list
        </Button>
      </div>
      {activity.length === 0 ? (
        <p className="mt-3 text-sm text-slate-400">No install activity has been recorded yet.</p>
      ) : (
        <ul className="mt-3 space-y-2">
          {activity.map((item, index) => {
            const entry = catalogue.get(item.pluginId);
            const body = (
              <>
                <span className="catalog-card-icon flex h-9 w-9 shrink-0 items-center justify-center overflow-hidden rounded-lg text-primary">
                  <PluginIcon iconUrl={entry?.iconUrl} iconKey={entry ? entry.iconKey : 'effects'} alt={shown`${item.pluginName} icon`} size={16} />
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-semibold text-white" title={shownText(item.pluginName)}>
                    <Shown text={item.pluginName} />
                  </span>
                  <span className="block truncate text-xs text-slate-400">
                    {`${item.version ? versionLabel(item.version) : 'Version unavailable'} • ${historyActionLabel(item.action)}`}
                  </span>
                </span>
                <span className="shrink-0 text-xs text-slate-500">{formatDate(item.timestamp)}</span>
              </>
            );
            const rowClass = 'flex w-full items-center gap-3 rounded-xl border border-white/10 bg-white/2 p-3 text-left';
            return (
              <li key={`${item.timestamp}-${index}`}>
                {entry ? (
                  <button
                    type="button"
                    onClick={() => navigate(`/plugin/${entry.id}`)}
                    className={cx(rowClass, 'outline-none transition-colors hover:border-white/20 focus-visible:ring-2 focus-visible:ring-primary')}
                  >
                    {body}
                  </button>
                ) : (
                  <div className={rowClass}>{body}</div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Card>
  );
}

function UpdatesPanel({ updatable, platform }: { updatable: ReturnType<typeof updatableRecords>; platform: string }) {
  const navigate = useNavigate();
  const { installPlugin } = appStore.getState();
  return (
    <Card>
      <div className="flex items-center justify-between gap-3">
        <h2 className="flex items-center gap-2 text-base font-semibold text-white">
          <Download size={16} className="text-primary" aria-hidden="true" />
          Updates Available
        </h2>
        <Button variant="ghost" size="sm" onClick={() => navigate('/updates')}>
          Open updates
        </Button>
      </div>
      {updatable.length === 0 ? (
        <p className="mt-3 text-sm text-slate-400">All managed installs are current for this platform.</p>
      ) : (
        <ul className="mt-3 space-y-2">
          {updatable.slice(0, 3).map((joined) => {
            const { entry } = joined;
            const versions = updateVersionTexts(joined);
            return (
              <li key={entry.id} className="flex items-center gap-3 rounded-xl border border-white/10 bg-white/2 p-3">
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-semibold text-white" title={entry.name}>
                    {entry.name}
                  </span>
                  <span className="block truncate text-xs text-slate-400">
                    {`${versions.current} → `}
                    <span className="text-primary">{versions.next}</span>
                  </span>
                </span>
                <Button
                  size="sm"
                  onClick={() =>
                    void installPlugin(entry.id, {
                      overwrite: true,
                      packageId: hasGitHubSource(entry) ? null : (recommendedPackage(entry, platform)?.id ?? null),
                    })
                  }
                >
                  Update
                </Button>
              </li>
            );
          })}
        </ul>
      )}
    </Card>
  );
}

function QuickActionsPanel() {
  const navigate = useNavigate();
  const { checkForAppUpdate } = appStore.getState();
  return (
    <Card>
      <h2 className="text-base font-semibold text-white">Quick Actions</h2>
      <div className="mt-3 space-y-2">
        <Button className="w-full" onClick={() => navigate('/plugins')}>
          <Boxes size={16} aria-hidden="true" />
          Browse plugins
        </Button>
        <Button className="w-full" variant="secondary" onClick={() => void checkForAppUpdate({ forcePrompt: true })}>
          <Download size={16} aria-hidden="true" />
          Check updates
        </Button>
        <Button className="w-full" variant="secondary" onClick={() => navigate('/diagnostics')}>
          <Stethoscope size={16} aria-hidden="true" />
          Open diagnostics
        </Button>
        <Button className="w-full" variant="secondary" onClick={() => navigate('/feedback')}>
          <LifeBuoy size={16} aria-hidden="true" />
          Open support
        </Button>
      </div>
    </Card>
  );
}

function ObsStatusPanel({
  obsPath,
  detection,
  platformText,
}: {
  obsPath: string | null | undefined;
  detection: BootstrapPayload['obsDetection'];
  platformText: string;
}) {
  return (
    <Card>
      <h2 className="text-base font-semibold text-white">OBS Status</h2>
      <p className="mt-3 text-xs font-semibold uppercase tracking-wide text-slate-500">Installation Path</p>
      {obsPath ? (
        <CopyField className="mt-2" value={obsPath} />
      ) : (
        <p className="mt-2 rounded-lg border border-white/10 bg-white/2 px-3 py-2 text-sm text-slate-400">OBS path not configured yet.</p>
      )}
      <div className="mt-3 divide-y divide-white/8">
        <StatusRow label="Validation" value={detection.isValid ? 'Validated' : 'Needs setup'} accent />
        <StatusRow label="Version" value={detection.obsVersion ?? 'Unknown'} />
        <StatusRow label="Plugin target" value={detection.installTargetLabel ?? 'Pending'} />
        <StatusRow label="Platform" value={platformText} />
      </div>
    </Card>
  );
}
