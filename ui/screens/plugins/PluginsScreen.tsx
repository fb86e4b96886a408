import { useCallback, useDeferredValue, useEffect, useMemo, useRef } from 'react';
import { useNavigate } from 'react-router';
import { LayoutGrid, List, SearchX } from 'lucide-react';
import { trackEvent } from '../../analytics';
import { baseAnalyticsProperties } from '../../analytics/properties';
import { Badge } from '../../components/Badge';
import { cx } from '../../components/Button';
import { EmptyState } from '../../components/EmptyState';
import { productTexts } from '../../rules/productTexts';
import { appStore, useAppStore } from '../../store/appStore';
import type { InstallOptions } from '../../store/types';
import { CardList } from './CardList';
import { cachedCatalogRows, catalogChips, catalogPlatformWord, listedRows, normalizeQuery } from './catalogModel';

export function PluginsScreen() {
  const bootstrap = useAppStore((s) => s.bootstrap);
  const searchQuery = useAppStore((s) => s.searchQuery);
  const selectedCategory = useAppStore((s) => s.selectedCategory);
  const viewMode = useAppStore((s) => s.catalogViewMode);
  const navigate = useNavigate();
  const deferredQuery = useDeferredValue(normalizeQuery(searchQuery));

  const platform = bootstrap?.currentPlatform ?? '';
  const rows = useMemo(
    () => (bootstrap ? cachedCatalogRows(bootstrap.plugins, bootstrap.installedPlugins, platform) : []),
    [bootstrap, platform],
  );
  const chips = useMemo(() => catalogChips(rows), [rows]);
  const listed = useMemo(() => listedRows(rows, selectedCategory, deferredQuery), [rows, selectedCategory, deferredQuery]);
  const compatible = chips.find((chip) => chip.text === 'Compatible')?.count ?? 0;

  const onInstall = useCallback((pluginId: string, options: InstallOptions) => {
    void appStore.getState().installPlugin(pluginId, options);
  }, []);
  const onSelect = useCallback((pluginId: string) => navigate(`/plugin/${pluginId}`), [navigate]);

  const lastSearchKey = useRef<string | null>(null);
  useEffect(() => {
    if (deferredQuery === '') return;
    const key = [selectedCategory, deferredQuery, listed.length].join(':');
    if (key === lastSearchKey.current) return;
    lastSearchKey.current = key;
    trackEvent('plugin_search', {
      ...baseAnalyticsProperties(bootstrap),
      query: deferredQuery,
      queryLength: deferredQuery.length,
      selectedCategory,
      resultCount: listed.length,
    });
  }, [bootstrap, deferredQuery, selectedCategory, listed.length]);

  if (!bootstrap) return null;
  const { setSearchQuery, setSelectedCategory, setCatalogViewMode } = appStore.getState();

  return (
    <div className="mx-auto w-full max-w-7xl space-y-6 px-6 py-6">
      <header className="flex flex-col gap-4 md:flex-row md:items-start md:justify-between">
        <div className="min-w-0">
          <h1 className="text-2xl font-bold text-white">Plugin Catalog</h1>
          <p className="mt-1 text-sm text-slate-300">
            {`${productTexts.subtitle} on ${catalogPlatformWord(platform)}.`}
          </p>
          <p className="mt-1 text-xs text-slate-500">
            {`${productTexts.disclaimer} Downloads come directly from the original source pages we list.`}
          </p>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          <Badge tone="neutral">{`${rows.length} total`}</Badge>
          <Badge tone="success">{`${compatible} compatible`}</Badge>
        </div>
      </header>

      <div className="flex flex-col gap-3 xl:flex-row xl:items-start xl:justify-between">
        <div className="flex flex-wrap gap-2" role="group" aria-label="Categories">
          {chips.map((chip) => {
            const selected = chip.text === selectedCategory;
            return (
              <button
                key={chip.text}
                type="button"
                aria-pressed={selected}
                onClick={() => setSelectedCategory(chip.text)}
                className={cx(
                  'inline-flex h-8 items-center gap-2 rounded-full border px-3 text-xs font-semibold outline-none transition-colors focus-visible:ring-2 focus-visible:ring-primary',
                  selected ? 'border-primary bg-primary text-on-accent' : 'border-white/10 bg-white/4 text-slate-300 hover:border-white/20',
                )}
              >
                {chip.text}
                <span className={cx('text-[11px]', selected ? 'text-on-accent' : 'text-slate-500')}>{chip.count}</span>
              </button>
            );
          })}
        </div>
        <div className="flex shrink-0 self-start overflow-hidden rounded-lg border border-white/10" role="group" aria-label="View">
          {(['list', 'grid'] as const).map((mode) => {
            const selected = viewMode === mode;
            const Icon = mode === 'list' ? List : LayoutGrid;
            return (
              <button
                key={mode}
                type="button"
                aria-pressed={selected}
                onClick={() => setCatalogViewMode(mode)}
                className={cx(
                  'inline-flex h-8 items-center gap-1.5 px-3 text-xs font-semibold outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary',
                  selected ? 'bg-primary text-on-accent' : 'bg-white/4 text-slate-300 hover:bg-white/2',
                )}
              >
                <Icon size={14} aria-hidden="true" />
                {mode === 'list' ? 'List' : 'Grid'}
              </button>
            );
          })}
        </div>
      </div>

      {listed.length === 0 ? (
        <EmptyState
          icon={<SearchX size={24} aria-hidden="true" />}
          title="No results found"
          description={
            deferredQuery !== '' ? (
              <>
                We couldn’t find anything matching <span className="text-primary">{`“${searchQuery.trim()}”`}</span>.
              </>
            ) : (
              'No resources match the current catalog filter.'
            )
          }
          suggestions={['Try a broader search', 'Check spelling', 'Browse categories']}
          primaryAction={deferredQuery !== '' ? { label: 'Clear search', variant: 'secondary', onClick: () => setSearchQuery('') } : undefined}
          secondaryAction={selectedCategory !== 'All' ? { label: 'Browse all', variant: 'outline', onClick: () => setSelectedCategory('All') } : undefined}
        />
      ) : (
        <CardList
          rows={listed}
          query={deferredQuery}
          platform={platform}
          viewMode={viewMode}
          onInstall={onInstall}
          onSelect={onSelect}
        />
      )}
    </div>
  );
}
