import { memo, useCallback, useLayoutEffect, useRef, useState, useSyncExternalStore, type FocusEvent, type KeyboardEvent } from 'react';
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import { useAppStore } from '../../store/appStore';
import type { CatalogViewMode, InstallOptions } from '../../store/types';
import type { CatalogRow } from './catalogModel';
import { PluginCard } from './PluginCard';

const GAP = { list: 12, grid: 16 } as const;
/** First guesses of a line's height; each drawn line is measured. */
const ESTIMATE = { list: 132, grid: 232 } as const;
/** Lines drawn beyond each edge of the window. */
const OVERSCAN = { list: 3, grid: 1 } as const;

// The stylesheet's md and xl widths: one column, two from md, three from xl.
const MEDIUM = '(min-width: 48rem)';
const WIDE = '(min-width: 80rem)';

function mediaLists(): MediaQueryList[] {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return [];
  return [window.matchMedia(MEDIUM), window.matchMedia(WIDE)];
}

function gridColumns(): number {
  const [medium, wide] = mediaLists();
  if (wide?.matches) return 3;
  return medium?.matches ? 2 : 1;
}

function watchColumns(onChange: () => void): () => void {
  const lists = mediaLists();
  for (const list of lists) list.addEventListener('change', onChange);
  return () => {
    for (const list of lists) list.removeEventListener('change', onChange);
  };
}

function useGridColumns(): number {
  return useSyncExternalStore(watchColumns, gridColumns, () => 1);
}

function scrollParent(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? null;
}

const TABBABLE = '[tabindex]:not([tabindex="-1"]), button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled])';

// The card's own button that opens the details comes first, then its other controls.
function tabbables(card: HTMLElement): HTMLElement[] {
  return [...card.querySelectorAll<HTMLElement>(TABBABLE)];
}

interface FocusWish {
  id: string;
  /** Focus the card's last control (coming back with Shift+Tab) rather than its first. */
  last: boolean;
}

export interface CardListProps {
  rows: CatalogRow[];
  /** The (normalised) query these rows answer; shown as data for tests and the bench. */
  query: string;
  platform: string;
  viewMode: CatalogViewMode;
  onInstall: (pluginId: string, options: InstallOptions) => void;
  onSelect: (pluginId: string) => void;
}

/**
 * Only the cards within reach of the content area's scroll window are drawn.
 * The card holding the focus stays drawn wherever the list is scrolled, and
 * Tab and Shift+Tab move on to cards that are not drawn yet.
 */
function CardListView({ rows, query, platform, viewMode, onInstall, onSelect }: CardListProps) {
  const installingPluginId = useAppStore((s) => s.installingPluginId);
  const listRef = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [wish, setWish] = useState<FocusWish | null>(null);
  const wideColumns = useGridColumns();
  const columns = viewMode === 'grid' ? wideColumns : 1;
  const lines = Math.ceil(rows.length / columns);

  const lineOf = useCallback(
    (id: string | null) => {
      if (id === null) return -1;
      const index = rows.findIndex((row) => row.entry.id === id);
      return index < 0 ? -1 : Math.floor(index / columns);
    },
    [rows, columns],
  );
  const focusedLine = lineOf(focusedId);
  const wishedLine = lineOf(wish?.id ?? null);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      for (const extra of [focusedLine, wishedLine]) {
        if (extra >= 0 && extra < range.count && !indexes.includes(extra)) indexes.push(extra);
      }
      return indexes.sort((a, b) => a - b);
    },
    [focusedLine, wishedLine],
  );

  const virtualizer = useVirtualizer({
    count: lines,
    getScrollElement: () => {
      if (!scroller.current) scroller.current = scrollParent(listRef.current);
      return scroller.current;
    },
    estimateSize: () => ESTIMATE[viewMode],
    gap: GAP[viewMode],
    overscan: OVERSCAN[viewMode],
    scrollMargin: margin,
    getItemKey: (line) => `${viewMode}:${columns}:${rows[line * columns]?.entry.id ?? line}`,
    rangeExtractor,
  });

  // Where the list starts inside the scrolled area moves when the header above it wraps.
  useLayoutEffect(() => {
    const list = listRef.current;
    const area = scroller.current;
    if (!list || !area) return;
    const offset = Math.round(list.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop);
    if (offset !== margin) setMargin(offset);
  });

  useLayoutEffect(() => {
    if (!wish) return;
    const card = listRef.current?.querySelector<HTMLElement>(`[data-testid="plugin-card-${CSS.escape(wish.id)}"]`);
    if (!card) return;
    const targets = tabbables(card);
    (wish.last ? targets[targets.length - 1] : targets[0])?.focus();
    setWish(null);
  }, [wish]);

  const cardAt = (element: Element | null) => element?.closest<HTMLElement>('[data-card-index]') ?? null;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey || event.defaultPrevented) return;
    const target = event.target as HTMLElement;
    const card = cardAt(target);
    if (!card) return;
    const index = Number(card.dataset.cardIndex);
    const forward = !event.shiftKey;
    const controls = tabbables(card);
    // Only leaving a card matters: within it the browser's own order holds.
    if (target !== (forward ? controls[controls.length - 1] : controls[0])) return;
    const next = rows[forward ? index + 1 : index - 1];
    if (!next) return;
    const drawn = listRef.current?.querySelector(`[data-card-index="${forward ? index + 1 : index - 1}"]`);
    if (drawn) return;
    event.preventDefault();
    setWish({ id: next.entry.id, last: !forward });
  };

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const card = cardAt(event.target);
    const id = card ? rows[Number(card.dataset.cardIndex)]?.entry.id : undefined;
    if (id !== undefined && id !== focusedId) setFocusedId(id);
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!listRef.current?.contains(event.relatedTarget as Node | null)) setFocusedId(null);
  };

  const grid = viewMode === 'grid';
  return (
    <div
      ref={listRef}
      data-testid="catalog-results"
      data-total={rows.length}
      data-query={query}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={onBlur}
      className="relative w-full"
      style={{ height: virtualizer.getTotalSize() }}
    >
      {virtualizer.getVirtualItems().map((line) => {
        const first = line.index * columns;
        return (
          <div
            key={line.key}
            ref={virtualizer.measureElement}
            data-index={line.index}
            className={grid ? 'absolute left-0 top-0 grid w-full gap-4' : 'absolute left-0 top-0 w-full'}
            style={{
              transform: `translateY(${line.start - virtualizer.options.scrollMargin}px)`,
              gridTemplateColumns: grid ? `repeat(${columns}, minmax(0, 1fr))` : undefined,
            }}
          >
            {rows.slice(first, first + columns).map((row, offset) => (
              <PluginCard
                key={row.entry.id}
                index={first + offset}
                platform={platform}
                entry={row.entry}
                record={row.record}
                state={row.state}
                availability={row.availability}
                viewMode={viewMode}
                onInstall={onInstall}
                onSelect={onSelect}
                installing={installingPluginId === row.entry.id}
              />
            ))}
          </div>
        );
      })}
    </div>
  );
}

// The screen draws again when the store's query changes; the list only once its deferred copy does.
export const CardList = memo(CardListView);
