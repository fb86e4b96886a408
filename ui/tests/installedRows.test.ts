import { describe, expect, it } from 'vitest';
import type { InstallHistoryEntry, InstalledPluginRecord } from '../api/types';
import { buildInstalledRow, buildInstalledView, buildRemovedRows, isAttachPending, isShownRemoved } from '../rules/installedRows';
import { updateAllStoppedText, updateList, updateOptions, updatesReadyTitle } from '../rules/updates';
import { makeEntry, makeRecord, windowsZipPackage } from './fixtures';

const winPackage = windowsZipPackage;
const entry = makeEntry({ id: 'tuna', name: 'Tuna', version: '2.0.0', packages: [winPackage] });

const history = (patch: Partial<InstallHistoryEntry>): InstallHistoryEntry => ({
  pluginId: 'tuna',
  pluginName: 'Tuna (old name)',
  version: '1.0.0',
  action: 'uninstall',
  managed: true,
  installLocation: null,
  message: '',
  timestamp: '2025-03-01T10:00:00Z',
  fileCount: 0,
  ...patch,
});

describe('installed rows', () => {
  it.each([
    ['verified files missing beats an update', { status: 'installed', verificationStatus: 'missing-files', installedVersion: '1.0.0' }, 'attention', 'Missing installation files', 'danger'],
    ['older than the catalogue', { installedVersion: '1.0.0' }, 'installed', 'Update available', 'warning'],
    ['outside the app, older', { installedVersion: '1.0.0', managed: false }, 'installed', 'Update available', 'warning'],
    ['outside the app, current', { installedVersion: '2.0.0', managed: false }, 'installed', 'Installed', 'neutral'],
    ['through a vendor installer', { installedVersion: '2.0.0', sourceType: 'external-installer' }, 'installed', 'Installed', 'neutral'],
    ['managed and current', { installedVersion: '2.0.0' }, 'installed', 'Installed', 'success'],
    ['a step left', { installedVersion: '2.0.0', status: 'manual-step' }, 'attention', 'Installation incomplete', 'warning'],
  ] as const)('%s', (_name, patch, section, label, tone) => {
    const row = buildInstalledRow(entry, makeRecord({ pluginId: 'tuna', ...patch }), 'windows');
    expect([row.section, row.statusLabel, row.statusTone]).toEqual([section, label, tone]);
  });

  it.each([
    ['managed manual install without files', { sourceType: 'manual', installedFiles: [] }, false],
    ['managed archive without files', { sourceType: 'archive', installedFiles: [] }, true],
    ['managed vendor install with a file list', { sourceType: 'external-installer', installedFiles: ['a.dll'] }, true],
    ['not managed', { managed: false, installedFiles: ['a.dll'] }, false],
  ] as Array<[string, Partial<InstalledPluginRecord>, boolean]>)('removal offered: %s', (_name, patch, canDelete) => {
    expect(buildInstalledRow(entry, makeRecord({ pluginId: 'tuna', ...patch }), 'windows').canDelete).toBe(canDelete);
  });

  it('a copied script waiting to be attached is fixed in its folder, even where it cannot install', () => {
    const script = makeEntry({ id: 'clock', name: 'Clock', category: 'Scripts', supportedPlatforms: ['macos'] });
    const row = buildInstalledRow(script, makeRecord({ pluginId: 'clock', status: 'manual-step', sourceType: 'script' }), 'windows');
    expect(row.helperText).toBe('The script file was copied successfully, but OBS still needs you to add it in Tools -> Scripts.');
    expect(isAttachPending(row)).toBe(true);
    expect(row.compatibility.canInstall).toBe(false);
  });

  it('keeps the latest removal per add-on, drops re-installed and later-updated ones', () => {
    const rows = buildRemovedRows(
      [
        history({ timestamp: '2025-03-01T10:00:00Z', version: '1.0.0' }),
        history({ action: 'install', timestamp: '2025-03-02T10:00:00Z' }),
        history({ timestamp: '2025-03-03T10:00:00Z', version: '1.5.0', installLocation: 'C:\\obs\\plugins' }),
        history({ pluginId: 'gone', pluginName: 'Gone', timestamp: 'not a time' }),
        history({ pluginId: 'gone', pluginName: 'Gone', action: 'install', timestamp: 'also not a time' }),
        history({ pluginId: 'back', pluginName: 'Back' }),
        history({ pluginId: 'upd', pluginName: 'Upd', timestamp: '2025-03-01T10:00:00Z' }),
        history({ pluginId: 'upd', pluginName: 'Upd', action: 'update', timestamp: '2025-03-04T10:00:00Z' }),
      ],
      [entry],
      [makeRecord({ pluginId: 'back' })],
      'windows',
    );
    expect(rows.map((row) => [row.pluginId, row.pluginName, row.removedVersion, row.removedAt])).toEqual([
      ['tuna', 'Tuna', '1.5.0', '2025-03-03T10:00:00Z'],
      ['gone', 'Gone', '1.0.0', 'not a time'],
    ]);
    expect(rows[0].helperText).toBe('This plugin was removed from C:\\obs\\plugins. Install it again if you want to restore it.');
    expect(rows[1].plugin).toBeUndefined();
  });

  // Whether a plugin the page showed installed was deleted: only a recorded removal says so.
  it.each<[string, InstallHistoryEntry[], InstalledPluginRecord[], boolean]>([
    ['its removal recorded last', [history({ action: 'install' }), history({ timestamp: '2025-03-02T10:00:00Z' })], [], true],
    ['installed again after its removal', [history({}), history({ action: 'install', timestamp: '2025-03-02T10:00:00Z' })], [], false],
    ['removed, its files found again by the scan', [history({})], [makeRecord({ pluginId: 'tuna', managed: false })], false],
    ['forgotten by a reset: no record and no history', [], [], false],
    ['only another plugin removed', [history({ pluginId: 'other', pluginName: 'Other' })], [], false],
  ])('tuna among the removed: %s', (_name, entries, installed, removed) => {
    expect(isShownRemoved(entries, installed, 'tuna')).toBe(removed);
    expect(buildRemovedRows(entries, [entry], installed, 'windows').some((row) => row.pluginId === 'tuna')).toBe(removed);
  });

  it('filters every section with the search text and counts what is left', () => {
    const other = makeEntry({ id: 'other', name: 'Other', author: 'Someone Else' });
    const plugins = [entry, other];
    const records = [makeRecord({ pluginId: 'tuna', installedVersion: '2.0.0' }), makeRecord({ pluginId: 'other', status: 'missing-files' }), makeRecord({ pluginId: 'unknown' })];
    const all = buildInstalledView(plugins, records, [history({ pluginId: 'old', pluginName: 'Old Thing' })], 'windows', '');
    expect([all.installedRows.length, all.attentionRows.length, all.removedRows.length, all.totalRows]).toEqual([1, 1, 1, 3]);
    const some = buildInstalledView(plugins, records, [history({ pluginId: 'old', pluginName: 'Old Thing' })], 'windows', '  ELSE ');
    expect(some.attentionRows.map((row) => row.plugin.id)).toEqual(['other']);
    expect(some.totalRows).toBe(1);
  });
});

describe('updates list', () => {
  const github = makeEntry({ id: 'gh', name: 'GH', version: '3.0.0', githubRepo: 'someone/gh', packages: [winPackage] });

  it.each([
    ['managed full install, older', { installedVersion: '1.0.0' }, true],
    ['an unreadable installed version', { installedVersion: 'nightly' }, true],
    ['a guided install', { installedVersion: '1.0.0', installKind: 'guided' }, false],
    ['a vendor installer', { installedVersion: '1.0.0', sourceType: 'external-installer' }, false],
    ['outside the app', { installedVersion: '1.0.0', managed: false }, false],
    ['current', { installedVersion: '2.0.0' }, false],
  ] as const)('%s', (_name, patch, listed) => {
    expect(updateList([entry], [makeRecord({ pluginId: 'tuna', ...patch })], 'windows')).toHaveLength(listed ? 1 : 0);
  });

  it('leaves out entries that cannot install here', () => {
    const macOnly = makeEntry({ id: 'tuna', version: '2.0.0', supportedPlatforms: ['macos'] });
    expect(updateList([macOnly], [makeRecord({ pluginId: 'tuna', installedVersion: '1.0.0' })], 'windows')).toEqual([]);
  });

  it('asks for the recommended package unless the entry has a GitHub source', () => {
    expect(updateOptions(entry, 'windows')).toEqual({ overwrite: true, packageId: 'tuna-win' });
    expect(updateOptions(github, 'windows')).toEqual({ overwrite: true });
  });

  it('texts', () => {
    expect([0, 1, 2].map(updatesReadyTitle)).toEqual(['0 updates ready', '1 update ready', '2 updates ready']);
    expect(updateAllStoppedText('canceled', 'Tuna', 2)).toBe('Update all stopped: the update of Tuna was canceled. 2 updates were not started.');
    expect(updateAllStoppedText('failed', 'Tuna', 0)).toBe('Update all stopped: Tuna could not be updated.');
  });
});
