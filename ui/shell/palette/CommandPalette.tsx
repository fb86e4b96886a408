import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { LoaderCircle, Search } from 'lucide-react';
import { CategoryIcon } from '../../components/CategoryIcon';
import { PluginIcon } from '../../components/PluginIcon';
import { cx } from '../../components/Button';
import { MODAL_LEVEL, useFocusTrap } from '../../lib/focusTrap';
import { highlightedIndex, moveHighlight, type PaletteIcon, type PaletteItem, type PaletteSection } from './model';

export interface CommandPaletteProps {
  open: boolean;
  query: string;
  sections: PaletteSection[];
  onClose: () => void;
  onQueryChange: (query: string) => void;
}

function ItemIcon({ icon }: { icon: PaletteIcon }) {
  if (icon.kind === 'image') {
    return <PluginIcon iconUrl={icon.url} iconKey={icon.iconKey} alt="" size={16} lazy imgClassName="h-5 w-5 rounded object-cover" />;
  }
  if (icon.kind === 'category') return <CategoryIcon iconKey={icon.iconKey} size={16} aria-hidden="true" />;
  const Icon = icon.component;
  return <Icon size={16} aria-hidden="true" />;
}

function sameIcon(a: PaletteIcon, b: PaletteIcon): boolean {
  if (a.kind === 'image' && b.kind === 'image') return a.url === b.url && a.iconKey === b.iconKey;
  if (a.kind === 'category' && b.kind === 'category') return a.iconKey === b.iconKey;
  return a.kind === 'lucide' && b.kind === 'lucide' && a.component === b.component;
}

interface PaletteRowProps {
  item: PaletteItem;
  index: number;
  highlighted: boolean;
  /** The item's work is running. */
  busy: boolean;
  /** Runs the item now at `index`, so a row left undrawn never holds an old action. */
  onChoose: (index: number) => void;
}

// Sections are rebuilt on every keystroke; rows whose text is unchanged are not drawn again.
function sameRow(a: PaletteRowProps, b: PaletteRowProps): boolean {
  const x = a.item;
  const y = b.item;
  return (
    a.index === b.index &&
    a.highlighted === b.highlighted &&
    a.busy === b.busy &&
    a.onChoose === b.onChoose &&
    x.id === y.id &&
    x.title === y.title &&
    x.subtitle === y.subtitle &&
    x.shortcut === y.shortcut &&
    x.badge === y.badge &&
    x.disabled === y.disabled &&
    x.busyText === y.busyText &&
    sameIcon(x.icon, y.icon)
  );
}

const PaletteRow = memo(function PaletteRow({ item, index, highlighted, busy, onChoose }: PaletteRowProps) {
  const subtitle = busy ? (item.busyText ?? 'Working…') : item.subtitle;
  return (
    <div
      id={`palette-item-${index}`}
      data-index={index}
      data-testid={`palette-item-${item.id}`}
      role="option"
      aria-selected={highlighted}
      aria-disabled={item.disabled || busy || undefined}
      aria-busy={busy || undefined}
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => onChoose(index)}
      className={cx(
        'flex items-center gap-3 rounded-xl px-3 py-2',
        item.disabled ? 'cursor-default opacity-50' : 'cursor-pointer',
        highlighted ? 'bg-primary/15' : !item.disabled && 'hover:bg-white/5',
      )}
    >
      <span
        className={cx(
          'flex h-9 w-9 shrink-0 items-center justify-center rounded-lg border border-white/10',
          highlighted ? 'text-primary' : 'text-slate-400',
        )}
      >
        {busy ? <LoaderCircle size={16} className="animate-spin" aria-hidden="true" /> : <ItemIcon icon={item.icon} />}
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex min-w-0 items-center gap-2">
          <span className="truncate text-sm font-semibold text-white" title={item.title}>
            {item.title}
          </span>
          {item.badge && (
            <span className="shrink-0 rounded-md border border-white/10 px-1.5 py-0.5 text-[10px] font-semibold text-slate-400">
              {item.badge}
            </span>
          )}
        </span>
        {subtitle && <span className="block truncate text-xs text-slate-400" title={subtitle}>{subtitle}</span>}
      </span>
      {item.shortcut && <span className="shrink-0 font-mono text-[11px] text-slate-500">{item.shortcut}</span>}
    </div>
  );
}, sameRow);

export function CommandPalette({ open, query, sections, onClose, onQueryChange }: CommandPaletteProps) {
  // The item the arrows moved to, by id: results that arrive after the keys
  // (the query settles a moment later) must not slide another item under Enter.
  const [stored, setStored] = useState<{ index: number; id: string | null }>({ index: 0, id: null });
  const [busyId, setBusyId] = useState<string | null>(null);
  // Counts openings, so work that ends after the palette was closed and opened again leaves it open.
  const openings = useRef(0);
  useLayoutEffect(() => {
    if (open) openings.current += 1;
  }, [open]);
  const panelRef = useFocusTrap<HTMLDivElement>(MODAL_LEVEL.commandPalette, open);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const items: PaletteItem[] = sections.flatMap((section) => section.items);
  const kept = stored.id === null ? -1 : items.findIndex((item) => item.id === stored.id);
  const active = kept >= 0 ? kept : highlightedIndex(items, stored.index);

  // Read through a ref so the window listener is added once per opening.
  const latest = useRef({ items, active, onClose, busyId });
  latest.current = { items, active, onClose, busyId };

  /** Runs the item at `index`, unless it is disabled or its work already runs. */
  const run = useCallback((index: number): void => {
    const { items: list, onClose: close, busyId: busy } = latest.current;
    const item = list[index];
    if (!item || item.disabled || item.id === busy) return;
    const work = item.onSelect();
    if (!(work instanceof Promise)) {
      close();
      return;
    }
    const opening = openings.current;
    setBusyId(item.id);
    void work.finally(() => {
      setBusyId((current) => (current === item.id ? null : current));
      if (openings.current === opening) latest.current.onClose();
    });
  }, []);

  // Focus and select before the next key can arrive, so fast typing replaces the old query whole.
  useLayoutEffect(() => {
    if (!open) return;
    inputRef.current?.focus();
    inputRef.current?.select();
  }, [open]);

  useEffect(() => {
    if (!open) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      const { items: list, active: current, onClose: close } = latest.current;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (list.length === 0) return;
        const index = moveHighlight(list, current, event.key === 'ArrowDown' ? 1 : -1);
        setStored({ index, id: list[index]?.id ?? null });
      } else if (event.key === 'Enter') {
        if (list[current] && !list[current].disabled) event.preventDefault();
        run(current);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const element = listRef.current?.querySelector<HTMLElement>(`[data-index="${active}"]`);
    element?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active]);

  if (!open) return null;

  let flatIndex = 0;
  return (
    <div
      className="backdrop-palette fixed inset-0 z-[80] flex justify-center px-4 pt-[10vh]"
      data-testid="command-palette"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        className="flex max-h-[80vh] w-full max-w-3xl flex-col self-start overflow-hidden rounded-2xl border border-white/10 bg-background-dark shadow-panel"
      >
        <div className="flex items-center gap-3 border-b border-white/10 px-4">
          <Search size={18} className="shrink-0 text-slate-400" aria-hidden="true" />
          <input
            ref={inputRef}
            autoFocus
            value={query}
            onChange={(event) => {
              setStored({ index: 0, id: null });
              onQueryChange(event.target.value);
            }}
            placeholder="Search commands, plugins, and navigation"
            aria-label="Search commands, plugins, and navigation"
            aria-activedescendant={items[active] ? `palette-item-${active}` : undefined}
            aria-controls="palette-list"
            className="h-14 w-full bg-transparent text-base text-white outline-none placeholder:text-slate-500"
          />
        </div>
        <div ref={listRef} id="palette-list" role="listbox" aria-label="Command palette results" className="min-h-0 flex-1 overflow-y-auto p-2">
          {sections.map((section) => (
            <div key={section.id} role="group" aria-label={section.title} className="mb-2 last:mb-0">
              <p className="px-3 pb-1 pt-2 text-[11px] font-semibold uppercase tracking-wide text-slate-500">{section.title}</p>
              {section.items.map((item, position) => {
                const index = flatIndex++;
                // Keyed by place: a row whose item changes with the query is updated, not drawn anew.
                return (
                  <PaletteRow
                    key={position}
                    item={item}
                    index={index}
                    highlighted={index === active && !item.disabled}
                    busy={item.id === busyId}
                    onChoose={run}
                  />
                );
              })}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
