import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PluginCatalogEntry } from '../api/types';
import { browserStorage, RECENT_SEARCHES_KEY } from '../lib/storage';
import { CommandPalette } from '../shell/palette/CommandPalette';
import { buildSections, highlightedIndex, moveHighlight, paletteStatusBadge, pluginResults, type PaletteActions, type PaletteItem } from '../shell/palette/model';
import { readRecentSearches, rememberRecentSearch } from '../shell/palette/recentSearches';
import { recordsById, updatesCount } from '../shell/navigation';
import { detectedObsVersion } from '../shell/ObsStatusBadge';
import { shortcutFor, type KeyInput } from '../shell/shortcuts';
import { makeBootstrap, makeDetection, makeEntry, makeRecord } from './fixtures';

afterEach(cleanup);

const entries: PluginCatalogEntry[] = [
  makeEntry({ id: 'alpha', name: 'Alpha', tagline: 'scene tools', description: 'x', category: 'Tools' }),
  makeEntry({ id: 'scene', name: 'Scene', tagline: 'y', description: 'x', category: 'Tools' }),
  makeEntry({ id: 'scenery', name: 'Scenery', tagline: 'y', description: 'x', category: 'Tools' }),
  makeEntry({ id: 'big-scene', name: 'Big Scene', tagline: 'y', description: 'x', category: 'Tools' }),
  makeEntry({ id: 'tag-contains', name: 'Beta', tagline: 'the scene helper', description: 'x', category: 'Tools' }),
  makeEntry({ id: 'desc', name: 'Gamma', tagline: 'y', description: 'all about scenes', category: 'Tools' }),
  makeEntry({ id: 'cat', name: 'Delta', tagline: 'y', description: 'x', category: 'Scenekit' }),
  makeEntry({ id: 'none', name: 'Epsilon', tagline: 'y', description: 'x', category: 'Tools' }),
];

const noRecords = new Map();
const ids = (list: PluginCatalogEntry[]) => list.map((entry) => entry.id);

function fakeActions(): PaletteActions & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    navigate: (to) => calls.push(`navigate ${to}`),
    rememberSearch: (text) => calls.push(`remember ${text}`),
    setSearchQuery: (text) => calls.push(`query ${text}`),
    checkForUpdates: () => calls.push('check'),
    refreshCatalog: () => calls.push('refresh'),
    detectObs: () => calls.push('detect'),
  };
}

describe('palette plugin results', () => {
  it('scores by the first matching rule and drops non-matches', () => {
    expect(ids(pluginResults(entries, noRecords, '  SCENE '))).toEqual(['scene', 'scenery', 'big-scene', 'alpha', 'tag-contains', 'desc', 'cat']);
  });

  it('without a query lists five: featured and verified first, installed first among equals, then names Z to A', () => {
    const plain = ['Apple', 'Banana', 'Cherry', 'Date', 'Elder'].map((name) => makeEntry({ id: name.toLowerCase(), name }));
    const list = [
      ...plain,
      makeEntry({ id: 'featured', name: 'Featured', featured: true }),
      makeEntry({ id: 'verified', name: 'Verified', verified: true }),
      makeEntry({ id: 'both', name: 'Both', featured: true, verified: true }),
    ];
    const records = recordsById([makeRecord({ pluginId: 'apple' })]);
    expect(ids(pluginResults(list, records, ''))).toEqual(['both', 'featured', 'verified', 'apple', 'elder']);
  });

  it('caps results at eight with a query', () => {
    const many = Array.from({ length: 12 }, (_, index) => makeEntry({ id: `p${index}`, name: `Plugin ${index}` }));
    expect(pluginResults(many, noRecords, 'plugin')).toHaveLength(8);
  });

  it.each([
    [makeRecord({ status: 'manual-step' }), 'Needs attention'],
    [makeRecord({ verificationStatus: 'missing-files' }), 'Needs attention'],
    [makeRecord({ installedVersion: '0.9.0' }), 'Update available'],
    [makeRecord({ managed: false, installedVersion: '0.1.0' }), 'Installed'],
    [makeRecord(), 'Installed'],
    [undefined, 'Available'],
  ])('badge %#: %s', (record, badge) => {
    expect(paletteStatusBadge(makeEntry({ version: '1.0.0' }), record)).toBe(badge);
  });
});

describe('palette sections', () => {
  it('an empty query shows popular plugins, recent searches, navigation and commands', () => {
    const actions = fakeActions();
    const sections = buildSections({ typedQuery: ' ', results: entries.slice(0, 2), records: noRecords, recentSearches: ['obs'], updatesCount: 2, actions });
    expect(sections.map((section) => section.title)).toEqual(['Popular plugins', 'Recent searches', 'Navigation', 'Commands']);
    expect(sections[2].items.find((item) => item.id === 'nav-updates')?.badge).toBe('2');
    expect(sections[3].items.map((item) => item.id)).toEqual([
      'command-check-updates',
      'command-refresh-catalog',
      'command-detect-obs',
      'command-open-diagnostics',
      'command-open-support',
      'command-open-installed',
    ]);
    sections[1].items[0].onSelect();
    sections[0].items[0].onSelect();
    expect(actions.calls).toEqual(['query obs', 'navigate /plugins', 'navigate /plugin/alpha']);
  });

  it('a query with no match shows the disabled item, and the highlight starts on the catalogue search', () => {
    const actions = fakeActions();
    const sections = buildSections({ typedQuery: ' Zed ', results: [], records: noRecords, recentSearches: ['old'], updatesCount: 0, actions });
    expect(sections.map((section) => section.id)).toEqual(['results', 'search', 'navigation', 'commands']);
    expect(sections[0].items[0]).toMatchObject({ id: 'results-empty', title: 'No matching plugins found', disabled: true });
    expect(sections[1].items[0]).toMatchObject({ id: 'search-Zed', title: 'Search catalog for “Zed”', badge: 'Plugins' });
    expect(sections[2].items.find((item) => item.id === 'nav-updates')?.badge).toBeUndefined();
    const flat = sections.flatMap((section) => section.items);
    expect(flat[highlightedIndex(flat, 0)].id).toBe('search-Zed');
    flat[1].onSelect();
    expect(actions.calls).toEqual(['remember Zed', 'query Zed', 'navigate /plugins']);
  });

  it('moves the highlight with wrapping and skips disabled items', () => {
    const item = (id: string, disabled = false): PaletteItem => ({ id, title: id, icon: { kind: 'category', iconKey: 'x' }, disabled, onSelect: () => {} });
    const items = [item('a', true), item('b'), item('c', true), item('d')];
    expect(highlightedIndex(items, 2)).toBe(1);
    expect(moveHighlight(items, 1, 1)).toBe(3);
    expect(moveHighlight(items, 3, 1)).toBe(1);
    expect(moveHighlight(items, 1, -1)).toBe(3);
    expect(moveHighlight([], 0, 1)).toBe(0);
    expect(highlightedIndex([item('x', true)], 0)).toBe(0);
  });
});

describe('recent searches', () => {
  it.each([
    ['missing', null, []],
    ['not an array', '{"a":1}', []],
    ['invalid JSON', '[oops', []],
    ['mixed', '["a", 3, "b", null, "c", "d", "e", "f"]', ['a', 'b', 'c', 'd', 'e']],
  ])('reads %s', (_name, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(RECENT_SEARCHES_KEY, stored);
    expect(readRecentSearches(browserStorage)).toEqual(expected);
  });

  it('moves a repeated term to the front, keeps five, ignores blanks and stores at once', () => {
    let list = ['a', 'b', 'c', 'd', 'e'];
    list = rememberRecentSearch(browserStorage, list, ' c ');
    expect(list).toEqual(['c', 'a', 'b', 'd', 'e']);
    list = rememberRecentSearch(browserStorage, list, 'f');
    expect(list).toEqual(['f', 'c', 'a', 'b', 'd']);
    expect(rememberRecentSearch(browserStorage, list, '   ')).toEqual(list);
    expect(window.localStorage.getItem(RECENT_SEARCHES_KEY)).toBe('["f","c","a","b","d"]');
  });
});

describe('global shortcuts', () => {
  const input = document.createElement('input');
  const div = document.createElement('div');
  const key = (patch: Partial<KeyInput>): KeyInput => ({
    key: '',
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    defaultPrevented: false,
    target: div,
    ...patch,
  });
  const closed = { paletteOpen: false, installProgress: null, installModalVisible: false };
  const running = { pluginId: 'p', stage: 'downloading', progress: 40, message: 'Downloading' } as const;
  const ended = { ...running, stage: 'completed', terminal: true } as const;

  it.each([
    ['Ctrl+K in a field', key({ key: 'K', ctrlKey: true, target: input }), closed, { kind: 'open-palette' }],
    ['Cmd+,', key({ key: ',', metaKey: true, target: input }), closed, { kind: 'navigate', to: '/settings' }],
    ['/ outside fields', key({ key: '/' }), closed, { kind: 'open-palette' }],
    ['/ in a field', key({ key: '/', target: input }), closed, null],
    ['Shift+/', key({ key: '/', shiftKey: true }), closed, null],
    ['Alt+4 in a field', key({ key: '4', altKey: true, target: input }), closed, { kind: 'navigate', to: '/updates' }],
    ['Alt+7', key({ key: '7', altKey: true }), closed, null],
    ['Alt+Shift+1', key({ key: '1', altKey: true, shiftKey: true }), closed, null],
    ['already handled', key({ key: 'k', ctrlKey: true, defaultPrevented: true }), closed, null],
    ['Escape with the palette open', key({ key: 'Escape', target: input }), { ...closed, paletteOpen: true }, { kind: 'close-palette' }],
    ['Escape while installing, modal shown', key({ key: 'Escape' }), { ...closed, installProgress: running, installModalVisible: true }, { kind: 'hide-install-progress' }],
    ['Escape after the install, modal shown', key({ key: 'Escape' }), { ...closed, installProgress: ended, installModalVisible: true }, { kind: 'clear-install-progress' }],
    ['Escape after the install, banner only', key({ key: 'Escape' }), { ...closed, installProgress: { ...running, stage: 'review' } }, { kind: 'clear-install-progress' }],
    ['Escape while installing, banner only', key({ key: 'Escape' }), { ...closed, installProgress: running }, null],
    ['Escape in a field', key({ key: 'Escape', target: input }), { ...closed, installProgress: ended, installModalVisible: true }, null],
  ])('%s', (_name, event, context, expected) => {
    expect(shortcutFor(event, context)).toEqual(expected);
  });
});

describe('shell figures', () => {
  it('counts updates of app-owned records only, whatever the install kind', () => {
    const bootstrap = makeBootstrap({
      plugins: [makeEntry({ id: 'a', version: '2.0.0' }), makeEntry({ id: 'b', version: '2.0.0' }), makeEntry({ id: 'c', version: '2.0.0' })],
      installedPlugins: [
        makeRecord({ pluginId: 'a', installedVersion: '1.0.0', installKind: 'guided' }),
        makeRecord({ pluginId: 'b', installedVersion: '1.0.0', managed: false, sourceType: 'external-installer' }),
        makeRecord({ pluginId: 'c', installedVersion: '1.0.0', managed: false }),
      ],
    });
    expect(updatesCount(bootstrap)).toBe(2);
  });

  it.each([
    [{ obsVersion: '30.2.0' }, '30.2.0'],
    [{ message: 'Found OBS Studio 31.0.1 at C:/obs' }, '31.0.1'],
    [{ message: 'obs v29.1' }, '29.1'],
    [{ message: 'OBS Studio was found' }, undefined],
  ])('reads the OBS version from %o', (patch, version) => {
    expect(detectedObsVersion(makeDetection({ isValid: true, ...patch }))).toBe(version);
  });
});

describe('CommandPalette', () => {
  function renderPalette(onClose = vi.fn()) {
    const picked: string[] = [];
    const item = (id: string, disabled = false): PaletteItem => ({
      id,
      title: id,
      icon: { kind: 'category', iconKey: 'x' },
      disabled,
      onSelect: () => picked.push(id),
    });
    const onQueryChange = vi.fn();
    const view = render(
      <CommandPalette
        open
        query=""
        sections={[
          { id: 's1', title: 'First', items: [item('one'), item('off', true)] },
          { id: 's2', title: 'Second', items: [item('two')] },
        ]}
        onClose={onClose}
        onQueryChange={onQueryChange}
      />,
    );
    return { picked, onClose, onQueryChange, view };
  }
  const selected = () => screen.getAllByRole('option').find((option) => option.getAttribute('aria-selected') === 'true')?.textContent;

  it('runs the highlighted item on Enter after arrow moves, and closes', () => {
    const { picked, onClose } = renderPalette();
    expect(screen.getByRole('dialog', { name: 'Command palette' })).toBeTruthy();
    expect(selected()).toBe('one');
    act(() => {
      fireEvent.keyDown(window, { key: 'ArrowDown' });
    });
    expect(selected()).toBe('two');
    act(() => {
      fireEvent.keyDown(window, { key: 'Enter' });
    });
    expect(picked).toEqual(['two']);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the item the arrows chose when late results move it, and Enter runs that item', () => {
    const ran: string[] = [];
    const item = (id: string): PaletteItem => ({ id, title: id, icon: { kind: 'category', iconKey: 'x' }, onSelect: () => ran.push(id) });
    const props = { open: true, query: 'e', onClose: vi.fn(), onQueryChange: vi.fn() };
    const view = render(<CommandPalette {...props} sections={[{ id: 's', title: 'Search', items: [item('results-empty'), item('search-e')] }]} />);
    act(() => {
      fireEvent.keyDown(window, { key: 'ArrowDown' });
    });
    expect(selected()).toBe('search-e');
    view.rerender(<CommandPalette {...props} sections={[{ id: 'r', title: 'Results', items: [item('alpha'), item('beta')] }, { id: 's', title: 'Search', items: [item('search-e')] }]} />);
    expect(selected()).toBe('search-e');
    act(() => {
      fireEvent.keyDown(window, { key: 'Enter' });
    });
    expect(ran).toEqual(['search-e']);
  });

  it('work that runs keeps the palette open with its item busy, runs once, and closes this opening when it ends', async () => {
    const runs: Array<() => void> = [];
    const item: PaletteItem = {
      id: 'refresh',
      title: 'Refresh',
      subtitle: 'Reload',
      busyText: 'Reloading…',
      icon: { kind: 'category', iconKey: 'x' },
      onSelect: () => new Promise<void>((resolve) => runs.push(resolve)),
    };
    const props = { query: '', sections: [{ id: 'c', title: 'Commands', items: [item] }], onClose: vi.fn(), onQueryChange: vi.fn() };
    const view = render(<CommandPalette {...props} open />);
    const row = () => screen.getByTestId('palette-item-refresh');
    act(() => {
      fireEvent.keyDown(window, { key: 'Enter' });
    });
    expect(row().getAttribute('aria-busy')).toBe('true');
    expect(row().textContent).toContain('Reloading…');
    act(() => {
      fireEvent.keyDown(window, { key: 'Enter' });
      fireEvent.click(row());
    });
    expect(runs).toHaveLength(1);
    expect(props.onClose).not.toHaveBeenCalled();
    await act(async () => runs[0]());
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(row().getAttribute('aria-busy')).toBeNull();

    // Closed and opened again while the work ran: the new opening stays open.
    act(() => {
      fireEvent.keyDown(window, { key: 'Enter' });
    });
    view.rerender(<CommandPalette {...props} open={false} />);
    view.rerender(<CommandPalette {...props} open />);
    expect(row().getAttribute('aria-busy')).toBe('true');
    await act(async () => runs[1]());
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(row().textContent).toContain('Reload');
  });

  it('a click runs the action the item has now, also when its row was not drawn again', () => {
    const ran: string[] = [];
    const sections = (tag: string, firstId: string) => [
      {
        id: 's',
        title: 'Results',
        items: [
          { id: firstId, title: 'Same text', icon: { kind: 'category' as const, iconKey: 'x' }, onSelect: () => ran.push(`first ${tag}`) },
          { id: 'other', title: 'Other', icon: { kind: 'category' as const, iconKey: 'x' }, onSelect: () => ran.push(`other ${tag}`) },
        ],
      },
    ];
    const props = { open: true, query: '', onClose: vi.fn(), onQueryChange: vi.fn() };
    const view = render(<CommandPalette {...props} sections={sections('old', 'a')} />);
    view.rerender(<CommandPalette {...props} query="n" sections={sections('new', 'a')} />);
    fireEvent.click(screen.getByText('Same text'));
    view.rerender(<CommandPalette {...props} query="ne" sections={sections('newer', 'b')} />);
    expect(screen.getByTestId('palette-item-b').textContent).toBe('Same text');
    fireEvent.click(screen.getByText('Other'));
    expect(ran).toEqual(['first new', 'other newer']);
  });

  it('closes on Escape and on a click outside the panel; disabled items are inert; typing resets the highlight', () => {
    const { picked, onClose, onQueryChange } = renderPalette();
    fireEvent.click(screen.getByText('off'));
    expect(picked).toEqual([]);
    act(() => {
      fireEvent.keyDown(window, { key: 'ArrowUp' });
    });
    expect(selected()).toBe('two');
    fireEvent.change(screen.getByPlaceholderText('Search commands, plugins, and navigation'), { target: { value: 'x' } });
    expect(onQueryChange).toHaveBeenCalledWith('x');
    expect(selected()).toBe('one');
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('command-palette'));
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => {
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
