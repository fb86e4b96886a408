import { describe, expect, it } from 'vitest';
import type { InstallHistoryEntry } from '../api/types';
import { catalogChips, catalogRows, listedRows, normalizeQuery } from '../screens/plugins/catalogModel';
import { cardInstallOptions } from '../screens/plugins/PluginCard';
import { newThisMonth, recentActivity, updatableRecords, joinedRecords, managedCount } from '../screens/dashboard/dashboardModel';
import { chosenAsset, isManualOverride, mainInstallOptions, recentHistory, releaseAssets } from '../screens/plugin-details/detailsModel';
import { makeAsset, makeRelease } from './catalogFixture';
import { makeBootstrap, makeEntry, makeRecord } from './fixtures';

const forum = 'https://obsproject.com/forum/resources/x.1/';

describe('catalogue list', () => {
  const plugins = [
    makeEntry({ id: 'b', name: 'Beta', category: 'Tools', officialObsUrl: forum }),
    makeEntry({ id: 'a', name: 'Alpha', category: 'Audio', officialObsUrl: forum }),
    makeEntry({ id: 'gh', name: 'Aardvark', category: 'Tools', githubRepo: 'o/r' }),
    makeEntry({ id: 'up', name: 'Zulu', category: 'Tools', version: '2.0.0', officialObsUrl: forum }),
    makeEntry({ id: 'ext', name: 'Echo', category: 'audio', officialObsUrl: forum }),
  ];
  const records = [makeRecord({ pluginId: 'up', installedVersion: '1.0.0' }), makeRecord({ pluginId: 'ext', managed: false })];
  const rows = catalogRows(plugins, records, 'windows');

  it('lists fixed chips then categories in code-unit order, counted over the whole catalogue', () => {
    expect(catalogChips(rows)).toEqual([
      { text: 'Compatible', count: 4 },
      { text: 'All', count: 5 },
      { text: 'Installed', count: 2 },
      { text: 'Updates', count: 1 },
      { text: 'Audio', count: 1 },
      { text: 'Tools', count: 3 },
      { text: 'audio', count: 1 },
    ]);
  });

  it('orders updates, installs, installable, then the rest, by name within a group', () => {
    expect(listedRows(rows, 'All', '').map((row) => row.entry.id)).toEqual(['up', 'a', 'b', 'ext', 'gh']);
    expect(listedRows(rows, 'Compatible', '').map((row) => row.entry.id)).toEqual(['up', 'a', 'b', 'ext']);
  });

  it('matches the trimmed lower-case query as one substring across fields', () => {
    expect(listedRows(rows, 'All', normalizeQuery('  ALPHA someone ')).map((row) => row.entry.id)).toEqual(['a']);
    expect(listedRows(rows, 'All', normalizeQuery('someone alpha'))).toEqual([]);
  });

  it('a card installs with overwrite for any record and no package for GitHub sources', () => {
    const pkg = { id: 'p', os: 'windows' as const, label: 'zip', installType: 'archive' as const, recommended: true, fileType: 'zip' as const, downloadUrl: 'https://x.test', notes: [] };
    expect(cardInstallOptions(makeEntry({ packages: [pkg] }), undefined, 'windows')).toEqual({ overwrite: false, packageId: 'p' });
    expect(cardInstallOptions(makeEntry({ githubRepo: 'o/r', packages: [pkg] }), makeRecord(), 'windows')).toEqual({ overwrite: true, packageId: null });
  });
});

describe('dashboard figures', () => {
  const entry = (patch: Partial<InstallHistoryEntry>): InstallHistoryEntry => ({
    pluginId: 'p', pluginName: 'P', version: '1.0.0', action: 'install', managed: true, installLocation: null,
    message: '', timestamp: '2026-03-10T12:00:00Z', fileCount: 1, backupRoot: null, verificationStatus: null, ...patch,
  });

  it('counts managed installs and adoptions of the current local month', () => {
    const now = new Date(2026, 2, 15);
    const lastDayBefore = new Date(2026, 1, 28, 23, 30).toISOString();
    const history = [
      entry({}), entry({}), entry({ action: 'adopt' }), entry({ action: 'update' }), entry({ managed: false }),
      entry({ timestamp: lastDayBefore }),
    ];
    expect(newThisMonth(history, now)).toBe(3);
  });

  it('keeps the five newest activities and lists updatable managed full installs by name', () => {
    const history = Array.from({ length: 7 }, (_, i) => entry({ pluginName: `n${i}`, timestamp: `2026-03-0${i + 1}T00:00:00Z` }));
    expect(recentActivity(history).map((item) => item.pluginName)).toEqual(['n6', 'n5', 'n4', 'n3', 'n2']);
    const bootstrap = makeBootstrap({
      plugins: [
        makeEntry({ id: 'z', name: 'Zed', version: '2.0.0', officialObsUrl: forum }),
        makeEntry({ id: 'a', name: 'Ace', version: '2.0.0', officialObsUrl: forum }),
        makeEntry({ id: 'g', name: 'Guided', version: '2.0.0', officialObsUrl: forum }),
      ],
      installedPlugins: [
        makeRecord({ pluginId: 'z', installedVersion: '1.0.0' }),
        makeRecord({ pluginId: 'a', installedVersion: '1.0.0' }),
        makeRecord({ pluginId: 'g', installedVersion: '1.0.0', installKind: 'guided' }),
        makeRecord({ pluginId: 'gone', installedVersion: '1.0.0' }),
      ],
    });
    const joined = joinedRecords(bootstrap);
    expect(managedCount(joined)).toBe(3);
    expect(updatableRecords(joined, 'windows').map((item) => item.entry.id)).toEqual(['a', 'z']);
  });
});

describe('details choices', () => {
  it('the chosen asset is a click, else the selected one; only a different click is a manual override', () => {
    const release = makeRelease();
    const assets = releaseAssets(release);
    expect(assets.map((asset) => asset.name)).toHaveLength(3);
    expect(chosenAsset(assets, release, null)?.name).toBe(release.selectedAsset?.name);
    expect(isManualOverride(chosenAsset(assets, release, null), release, null)).toBe(false);
    const other = assets[2];
    expect(isManualOverride(chosenAsset(assets, release, other.name), release, other.name)).toBe(true);
    const selectedName = release.selectedAsset!.name;
    expect(isManualOverride(chosenAsset(assets, release, selectedName), release, selectedName)).toBe(false);
    expect(releaseAssets(null)).toEqual([]);
  });

  it('installs the chosen asset by name and address, else the recommended package', () => {
    const asset = makeAsset('a.zip');
    expect(mainInstallOptions(makeRecord(), asset, 'pkg')).toEqual({ overwrite: true, githubAssetName: 'a.zip', githubAssetUrl: asset.downloadUrl });
    expect(mainInstallOptions(undefined, undefined, undefined)).toEqual({ overwrite: false, packageId: null });
  });

  it('shows the last three history entries, the last first', () => {
    expect(recentHistory([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])).toEqual([12, 11, 10]);
  });
});
