import { memo, type MouseEvent } from 'react';
import { ArrowUp, Download, ShieldCheck } from 'lucide-react';
import type { InstalledPluginRecord, PluginCatalogEntry } from '../../api/types';
import { Badge } from '../../components/Badge';
import { Button, cx } from '../../components/Button';
import { PluginIcon } from '../../components/PluginIcon';
import { availability as availabilityOf, type Availability } from '../../rules/availability';
import { installMethodLabel, installMethodOf, pluginState, type PluginState } from '../../rules/ownership';
import { platformListLabel, recommendedPackage } from '../../rules/platforms';
import { resourceKindLabel } from '../../rules/resources';
import { hasGitHubSource } from '../../rules/sources';
import type { BadgeTone } from '../../rules/tones';
import { versionLabel } from '../../rules/versions';
import type { CatalogViewMode, InstallOptions } from '../../store/types';

export interface PluginCardProps {
  platform: string;
  entry: PluginCatalogEntry;
  record?: InstalledPluginRecord;
  viewMode: CatalogViewMode;
  onInstall: (pluginId: string, options: InstallOptions) => void;
  onSelect: (pluginId: string) => void;
  /** Already worked out by the list; computed here when absent. */
  state?: PluginState;
  availability?: Availability;
  /** This plugin's install is running: its button waits. */
  installing?: boolean;
  /** Place in the listed entries, for the list's keyboard handling. */
  index?: number;
}

interface CardBadge {
  text: string;
  tone: BadgeTone;
  verified?: boolean;
}

export function cardInstallOptions(entry: PluginCatalogEntry, record: InstalledPluginRecord | undefined, platform: string): InstallOptions {
  return {
    overwrite: Boolean(record),
    packageId: hasGitHubSource(entry) ? null : (recommendedPackage(entry, platform)?.id ?? null),
  };
}

export function cardBadges(entry: PluginCatalogEntry, record: InstalledPluginRecord | undefined): CardBadge[] {
  const badges: CardBadge[] = [];
  const kind = resourceKindLabel(entry, record);
  if (kind === 'OBS Script') badges.push({ text: kind, tone: 'script' });
  else if (kind === 'OBS Plugin') {
    if (entry.category) badges.push({ text: entry.category, tone: 'neutral' });
  } else badges.push({ text: kind, tone: 'neutral' });
  if (entry.verified) badges.push({ text: 'Verified', tone: 'verified', verified: true });
  return badges.filter((badge, index) => badges.findIndex((other) => other.text === badge.text) === index);
}

export function metaItems(entry: PluginCatalogEntry): string[] {
  return [
    entry.author,
    versionLabel(entry.version),
    entry.supportedPlatforms.length > 0 ? platformListLabel(entry.supportedPlatforms) : '',
  ].filter((item) => item !== '');
}

function CardIcon({ entry }: { entry: PluginCatalogEntry }) {
  return (
    <div className="catalog-card-icon flex h-11 w-11 shrink-0 items-center justify-center overflow-hidden rounded-xl text-primary">
      <PluginIcon iconUrl={entry.iconUrl} iconKey={entry.iconKey} alt={`${entry.name} icon`} size={20} lazy />
    </div>
  );
}

function PluginCardView({
  platform,
  entry,
  record,
  viewMode,
  onInstall,
  onSelect,
  state: givenState,
  availability: givenAvailability,
  installing = false,
  index,
}: PluginCardProps) {
  const state = givenState ?? pluginState(entry, record);
  const availability = givenAvailability ?? availabilityOf(entry, platform);
  const unavailable = !availability.canInstall;
  const installed = state === 'installed';
  const installerBased = installMethodOf(record) === 'installer';
  const detected = state === 'installed-externally';
  const updateReady = state === 'update-available';
  const actionLabel = installerBased && installed ? 'Re-install' : 'Install';
  const incomplete = record?.status === 'manual-step' && record.sourceType === 'script';
  const badges = cardBadges(entry, record);
  const meta = metaItems(entry);

  const install = (event: MouseEvent) => {
    // The button starts the install only; the card's own click opens the details.
    event.stopPropagation();
    onInstall(entry.id, cardInstallOptions(entry, record, platform));
  };

  let action;
  if (installed && !installerBased) action = <Badge tone="success">Installed</Badge>;
  else if (detected) action = <Badge tone="warning">{installMethodLabel(record)}</Badge>;
  else if (unavailable) action = <Badge tone="warning">{availability.disabledActionLabel || 'Unsupported'}</Badge>;
  else if (updateReady) {
    action = (
      <Button size="sm" variant="primary" disabled={installing} onClick={install} aria-label={`Update ${entry.name}`}>
        <ArrowUp size={14} aria-hidden="true" />
        Update
      </Button>
    );
  } else {
    action = (
      <Button size="sm" variant="action" disabled={installing} onClick={install} aria-label={`${actionLabel} ${entry.name}`}>
        <Download size={14} aria-hidden="true" />
        {actionLabel}
      </Button>
    );
  }

  const badgeRow = (
    <div className="flex flex-wrap items-center gap-1.5">
      {badges.map((badge, index) => (
        <Badge key={index} tone={badge.tone}>
          {badge.verified && <ShieldCheck size={12} aria-hidden="true" />}
          {badge.text}
        </Badge>
      ))}
      {incomplete && <Badge tone="warning">Installation incomplete</Badge>}
      {viewMode === 'list' && installerBased && <Badge tone="neutral">Installer-based</Badge>}
    </div>
  );

  const metaRow = (
    <p className="flex flex-wrap items-center gap-x-1.5 text-xs text-slate-500">
      {meta.map((item, index) => (
        <span key={index} className="inline-flex items-center gap-1.5">
          {index > 0 && <span aria-hidden="true">•</span>}
          {item}
        </span>
      ))}
    </p>
  );

  const cardClass = cx('catalog-card relative cursor-pointer rounded-2xl transition-colors', unavailable && 'catalog-card-muted opacity-70');
  // A click anywhere on the card opens the details. For the keyboard and
  // screen readers a button laid over the whole card does (its click reaches
  // the card), beside the card's own Install button rather than around it.
  const cardProps = {
    'data-testid': `plugin-card-${entry.id}`,
    'data-card-index': index,
    'data-focus-home': '',
    onClick: () => onSelect(entry.id),
  };
  const opener = (
    <button
      type="button"
      data-card-open=""
      aria-label={entry.name}
      className="absolute inset-0 rounded-2xl outline-none focus-visible:ring-2 focus-visible:ring-primary"
    />
  );

  if (viewMode === 'grid') {
    let status: string;
    if (detected) status = 'Detected in OBS folders';
    else if (updateReady) status = 'Update ready';
    else if (installed) status = installMethodLabel(record);
    else status = availability.label;
    return (
      <div {...cardProps} className={cx(cardClass, 'flex flex-col p-4')}>
        {opener}
        <div className="flex items-start gap-3">
          <CardIcon entry={entry} />
          <h2 className="line-clamp-2 min-w-0 break-words text-sm font-semibold text-white" title={entry.name}>
            {entry.name}
          </h2>
        </div>
        <p className="mt-3 line-clamp-2 break-words text-sm text-slate-400" title={entry.description}>
          {entry.description}
        </p>
        <div className="mt-3">{metaRow}</div>
        <div className="mt-3">{badgeRow}</div>
        <div className="mt-auto flex items-center justify-between gap-3 border-t border-white/10 pt-3">
          <span className="min-w-0 truncate text-xs text-slate-400" title={status}>
            {status}
          </span>
          <div className="relative flex w-32 shrink-0 justify-end">{action}</div>
        </div>
      </div>
    );
  }

  return (
    <div {...cardProps} className={cx(cardClass, 'grid grid-cols-[auto_minmax(0,1fr)_auto] items-start gap-4 p-4')}>
      {opener}
      <CardIcon entry={entry} />
      <div className="min-w-0 space-y-1.5">
        <h2 className="truncate text-sm font-semibold text-white" title={entry.name}>
          {entry.name}
        </h2>
        <p className="break-words text-sm text-slate-400">{entry.description}</p>
        {metaRow}
        {badgeRow}
      </div>
      <div className="relative flex shrink-0 items-center justify-end">{action}</div>
    </div>
  );
}

export const PluginCard = memo(PluginCardView);
