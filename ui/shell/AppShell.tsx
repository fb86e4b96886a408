import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import type { InstalledPluginRecord } from '../api/types';
import { NavLink, Outlet, useLocation, useNavigate } from 'react-router';
import { ArrowLeft, MessageSquare, Search, Settings } from 'lucide-react';
import { Button, cx } from '../components/Button';
import { CopyField } from '../components/CopyField';
import { KeyHint } from '../components/KeyHint';
import { screenHeading } from '../lib/focusPlace';
import { openModalLayers, returnFocusTo } from '../lib/focusTrap';
import { browserStorage } from '../lib/storage';
import { productTexts } from '../rules/productTexts';
import { appStore, useAppStore } from '../store/appStore';
import { isNavigationActive, navigationItems, navigationTooltip, recordsById, updatesCount } from './navigation';
import { ObsStatusBadge } from './ObsStatusBadge';
import { InstallBannerHost } from './install/InstallFlowHost';
import { CommandPalette } from './palette/CommandPalette';
import { buildSections, pluginResults, QUERY_DEBOUNCE_MS } from './palette/model';
import { readRecentSearches, rememberRecentSearch } from './palette/recentSearches';
import { shortcutFor } from './shortcuts';

/** Sidebar, header, the routed screen, the command palette and the global shortcuts. */
export function AppShell() {
  const bootstrap = useAppStore((s) => s.bootstrap);
  const searchQuery = useAppStore((s) => s.searchQuery);
  const navigate = useNavigate();
  const { pathname } = useLocation();

  const records = useMemo(() => recordsById(bootstrap?.installedPlugins ?? []), [bootstrap?.installedPlugins]);
  const updates = updatesCount(bootstrap, records);
  const obsPath = bootstrap?.settings.obsPath;
  // The palette keeps its typing state to itself, so a keystroke never re-renders the routed screen.
  const openPaletteRef = useRef<() => void>(() => {});
  const openPalette = () => openPaletteRef.current();

  const goBack = () => {
    if (window.history.length > 1) navigate(-1);
    else navigate('/');
  };

  const trimmedSearch = searchQuery.trim();

  // Each screen opens at its top, not at the scroll offset the last one left,
  // with focus on its heading so a screen reader tells where the user now is.
  const content = useRef<HTMLElement>(null);
  const shownPath = useRef(pathname);
  useEffect(() => {
    if (content.current) content.current.scrollTop = 0;
    if (shownPath.current === pathname) return;
    shownPath.current = pathname;
    const heading = screenHeading();
    if (!heading) return;
    if (openModalLayers() > 0) returnFocusTo(heading);
    else heading.focus();
  }, [pathname]);

  return (
    <div className="flex h-screen min-h-0 w-full overflow-hidden bg-[var(--app-bg)]">
      <aside aria-label="Sidebar" className="hidden w-56 shrink-0 flex-col border-r border-white/10 bg-background-dark lg:flex" data-testid="sidebar">
        <div className="border-b border-white/10 px-5 py-5">
          <p className="text-lg font-bold text-white">{productTexts.displayName}</p>
          <p className="mt-1 text-xs leading-snug text-slate-400">{productTexts.tagline}</p>
        </div>
        <nav aria-label="Main" className="flex-1 space-y-1 overflow-y-auto px-2 py-4">
          {navigationItems.map((item) => {
            const active = isNavigationActive(item, pathname);
            const Icon = item.icon;
            return (
              <NavLink
                key={item.to}
                to={item.to}
                end={item.to === '/'}
                title={navigationTooltip(item)}
                aria-current={active ? 'page' : undefined}
                className={cx(
                  'flex items-center gap-2 rounded-lg px-2.5 py-2 text-sm font-medium outline-none transition-colors focus-visible:ring-2 focus-visible:ring-primary',
                  active ? 'bg-primary text-on-accent' : 'text-slate-300 hover:bg-white/5',
                )}
              >
                <Icon size={16} aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate">{item.label}</span>
                {item.badge === 'updates' && updates > 0 && (
                  <span
                    className={cx('rounded-full px-1.5 text-[11px] font-semibold', active ? 'bg-white/20 text-on-accent' : 'bg-primary/20 text-primary')}
                    data-testid="updates-count"
                  >
                    {updates}
                  </span>
                )}
                <KeyHint keys={item.shortcut} className="shrink-0" keyClassName="px-1" onAccent={active} />
              </NavLink>
            );
          })}
        </nav>
        <div className="border-t border-white/10 px-4 py-4">
          <p className="text-[11px] font-semibold uppercase tracking-wide text-slate-500">OBS Path</p>
          {obsPath ? (
            <CopyField className="mt-2" value={obsPath} textClassName="px-2 py-1.5 text-[11px]" buttonClassName="h-8 w-8" />
          ) : (
            <p className="mt-2 text-xs text-slate-400">Not configured</p>
          )}
          <p className="mt-3 text-[11px] leading-snug text-slate-500">{productTexts.disclaimer}</p>
        </div>
      </aside>

      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex flex-col gap-3 border-b border-white/10 bg-background-dark px-6 py-3 md:flex-row md:items-center md:justify-between">
          <div className="flex min-w-0 items-center gap-3">
            {pathname !== '/' && (
              <Button variant="secondary" size="sm" onClick={goBack}>
                <ArrowLeft size={14} aria-hidden="true" />
                Back
              </Button>
            )}
            <button
              type="button"
              onClick={openPalette}
              title="Open command palette (Ctrl/Cmd+K or /)"
              data-testid="palette-trigger"
              className="flex h-10 min-w-[280px] max-w-md flex-1 items-center gap-3 rounded-lg border border-white/10 bg-white/4 px-3 text-left text-sm text-slate-400 outline-none transition-colors hover:border-white/20 focus-visible:ring-2 focus-visible:ring-primary"
            >
              <Search size={16} className="shrink-0" aria-hidden="true" />
              <span className={cx('min-w-0 flex-1 truncate', trimmedSearch !== '' && 'text-white')}>
                {trimmedSearch !== '' ? searchQuery : 'Search plugins, commands, and navigation'}
              </span>
              <span className="hidden shrink-0 items-center gap-1 text-[11px] text-slate-500 sm:flex">
                <KeyHint keys={['Ctrl/Cmd', 'K']} />
                or
                <KeyHint keys={['/']} />
              </span>
            </button>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            <ObsStatusBadge detection={bootstrap?.obsDetection} />
            <Button variant="ghost" size="sm" title="Open support (Alt+6)" onClick={() => navigate('/feedback')}>
              <MessageSquare size={14} aria-hidden="true" />
              Support
            </Button>
            <Button variant="ghost" size="sm" title="Open settings (Ctrl/Cmd+, or Alt+5)" onClick={() => navigate('/settings')}>
              <Settings size={14} aria-hidden="true" />
              Settings
              <KeyHint keys={['Ctrl/Cmd', ',']} className="hidden md:inline-flex" />
            </Button>
          </div>
        </header>
        <div className="px-6 pt-3 empty:hidden">
          <InstallBannerHost />
        </div>
        <main ref={content} className="min-h-0 flex-1 overflow-y-auto" data-testid="content">
          <Outlet />
        </main>
      </div>

      <ShellPalette openRef={openPaletteRef} records={records} updates={updates} />
    </div>
  );
}

interface ShellPaletteProps {
  openRef: MutableRefObject<() => void>;
  records: Map<string, InstalledPluginRecord>;
  updates: number;
}

/** The command palette with its queries, and every global shortcut. */
function ShellPalette({ openRef, records, updates }: ShellPaletteProps) {
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [typedQuery, setTypedQuery] = useState('');
  const [debouncedQuery, setDebouncedQuery] = useState('');
  const [recentSearches, setRecentSearches] = useState<string[]>(() => readRecentSearches(browserStorage));

  const plugins = useAppStore((s) => s.bootstrap?.plugins);
  const navigate = useNavigate();

  useEffect(() => {
    if (typedQuery === debouncedQuery) return undefined;
    const timer = setTimeout(() => setDebouncedQuery(typedQuery), QUERY_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [typedQuery, debouncedQuery]);

  const openPalette = useCallback(() => {
    const current = appStore.getState().searchQuery;
    setTypedQuery(current);
    setDebouncedQuery(current);
    setPaletteOpen(true);
  }, []);
  const closePalette = useCallback(() => setPaletteOpen(false), []);
  openRef.current = openPalette;

  // Worked out only while the palette is open: ranking the whole catalogue
  // by locale at start would load the collator for a list nobody sees.
  const results = useMemo(
    () => (paletteOpen ? pluginResults(plugins ?? [], records, debouncedQuery) : []),
    [paletteOpen, plugins, records, debouncedQuery],
  );
  const sections = useMemo(
    () =>
      paletteOpen
        ? buildSections({
            typedQuery,
            results,
            records,
            recentSearches,
            updatesCount: updates,
            actions: {
              navigate: (to) => navigate(to),
              rememberSearch: (text) => setRecentSearches((current) => rememberRecentSearch(browserStorage, current, text)),
              setSearchQuery: (text) => appStore.getState().setSearchQuery(text),
              checkForUpdates: () => void appStore.getState().checkForAppUpdate({ forcePrompt: true }),
              // Behind the screen, which keeps its place, scroll and focus.
              refreshCatalog: () => appStore.getState().loadApp({ silent: true }),
              detectObs: () => void appStore.getState().detectObs(),
            },
          })
        : [],
    [paletteOpen, typedQuery, results, records, recentSearches, updates, navigate],
  );

  const shortcutState = useRef({ paletteOpen });
  shortcutState.current = { paletteOpen };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const state = appStore.getState();
      const action = shortcutFor(event, {
        paletteOpen: shortcutState.current.paletteOpen,
        installProgress: state.installProgress,
        installModalVisible: state.isInstallProgressVisible,
      });
      if (!action) return;
      event.preventDefault();
      switch (action.kind) {
        case 'open-palette':
          openPalette();
          break;
        case 'close-palette':
          setPaletteOpen(false);
          break;
        case 'navigate':
          navigate(action.to);
          break;
        case 'clear-install-progress':
          state.clearInstallProgress();
          break;
        case 'hide-install-progress':
          state.hideInstallProgress();
          break;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [navigate, openPalette]);

  return (
    <CommandPalette
      open={paletteOpen}
      query={typedQuery}
      sections={sections}
      onClose={closePalette}
      onQueryChange={setTypedQuery}
    />
  );
}
