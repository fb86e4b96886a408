import { describe, expect, it } from 'vitest';
import {
  appUpdateProgressText,
  availability,
  coerceVersion,
  versionLabel,
  compareVersions,
  findPluginModuleFolder,
  formatDate,
  githubReleasesUrl,
  githubRepoUrl,
  installLocations,
  installMethodLabel,
  installTypeLabel,
  isObsResourcePage,
  isSafeExternalUrl,
  isScriptResource,
  isUpdatable,
  joinPath,
  normalizePlatform,
  normalizeRelativePath,
  pathKey,
  pathSegments,
  platformListLabel,
  pluginState,
  primaryInstallLocation,
  recommendedPackage,
  resolvePrimaryEntryFiles,
  resourceKindLabel,
  themeFormat,
  toFileUrl,
  truncateMiddle,
  unavailableLabel,
} from '../rules';
import type { GitHubReleaseInfo, PackageInstallType, PluginInstallStrategy, PluginPackage } from '../api/types';

// Rules read a strategy only for its presence and its aliases.
const strategy = (fields: object) => fields as PluginInstallStrategy;
import { makeEntry, makeRecord } from './fixtures';
import { isStaleViewRefusal, type AddOnAction } from '../rules/refusals';

describe('versions', () => {
  it.each([
    ['30.1.2-beta1', '30.1.2'],
    ['OBS Studio 30.1.2-beta1', '30.1.2'],
    ['1.2', '1.2.0'],
    ['v1.2', '1.2.0'],
    ['1.2.3.4', '1.2.3'],
    ['01.02.03', '1.2.3'],
    ['2024.01.05', '2024.1.5'],
    ['1.0.00', '1.0.0'],
    ['no digits', undefined],
    ['', undefined],
    [null, undefined],
    ['9007199254740991', '9007199254740991.0.0'],
    ['9007199254740992', undefined],
    ['12345678901234567', undefined],
  ])('coerceVersion(%j) = %j', (text, expected) => {
    expect(coerceVersion(text)).toBe(expected);
  });

  it.each([
    ['1.5.3', 'v1.5.3'],
    ['v1.5.3', 'v1.5.3'],
    ['V2.0', 'V2.0'],
    ['2024.01.05', 'v2024.01.05'],
    ['Stable', 'Stable'],
  ])('versionLabel(%j) = %j', (version, expected) => {
    expect(versionLabel(version)).toBe(expected);
  });

  it.each([
    ['1.2', '1.2.0', 0],
    ['2.0', '1.9.9', 1],
    ['1.9.9', '2.0', -1],
    ['01.10.0', '1.9.0', 1],
    ['abc', '1.0', -1],
    ['1.0', 'abc', 1],
    ['abc', 'xyz', 0],
    ['1.3.0-beta.2', '1.3.0', 0],
  ])('compareVersions(%j, %j) has the sign %i', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe('platforms and packages', () => {
  it.each([
    ['windows', 'windows'],
    ['darwin', 'macos'],
    ['macos', 'macos'],
    ['', 'linux'],
    ['freebsd', 'linux'],
  ])('normalizePlatform(%j) = %j', (input, expected) => {
    expect(normalizePlatform(input)).toBe(expected);
  });

  it('labels platform lists', () => {
    expect(platformListLabel([])).toBe('Platform info unavailable');
    expect(platformListLabel(['windows', 'macos', 'beos'])).toBe('Windows, macOS, beos');
  });

  it('prefers the recommended package of the platform, else the first', () => {
    const pkg = (id: string, os: string, recommended?: boolean) =>
      ({ id, os, label: id, installType: 'archive', recommended }) as PluginPackage;
    const entry = makeEntry({ packages: [pkg('mac', 'macos', true), pkg('win-a', 'windows'), pkg('win-b', 'windows', true)] });
    expect(recommendedPackage(entry, 'windows')?.id).toBe('win-b');
    expect(recommendedPackage(makeEntry({ packages: [pkg('win-a', 'windows'), pkg('win-c', 'windows')] }), 'windows')?.id).toBe('win-a');
    expect(recommendedPackage(entry, 'linux')).toBeUndefined();
  });

  it('names unavailable platforms', () => {
    expect(unavailableLabel(makeEntry({ supportedPlatforms: ['macos'] }), 'windows')).toBe('macOS-only');
    expect(unavailableLabel(makeEntry({ supportedPlatforms: ['linux', 'macos'] }), 'windows')).toBe('Not available for Windows');
  });
});

describe('sources', () => {
  it.each([
    ['https://obsproject.com/forum/resources/move.913/', true],
    ['HTTPS://OBSPROJECT.COM/forum/resources/move.913/', true],
    ['http://obsproject.com/forum/resources/x.1', true],
    ['https://obsproject.com/forum/threads/x.1', false],
    ['https://www.obsproject.com/forum/resources/x.1', false],
    ['https://obsproject.com.evil.test/forum/resources/x.1', false],
    ['ftp://obsproject.com/forum/resources/x.1', false],
  ])('isObsResourcePage(%j) = %s', (link, expected) => {
    expect(isObsResourcePage(link)).toBe(expected);
  });

  it('derives repository and release links', () => {
    expect(githubRepoUrl(makeEntry({ githubRepo: 'exeldro/obs-move-transition' }))).toBe('https://github.com/exeldro/obs-move-transition');
    expect(githubReleasesUrl(makeEntry({ githubRepo: 'exeldro/obs-move-transition' }))).toBe(
      'https://github.com/exeldro/obs-move-transition/releases',
    );
    const onlyReleases = makeEntry({ homepageUrl: 'https://github.com/a/b/releases' });
    expect(githubRepoUrl(onlyReleases)).toBeUndefined();
    expect(githubReleasesUrl(onlyReleases)).toBe('https://github.com/a/b/releases');
    expect(githubReleasesUrl(makeEntry({ sourceUrl: 'https://github.com/a/b/' }))).toBe('https://github.com/a/b/releases');
  });
});

describe('kinds of resource', () => {
  it.each([
    ['record says script', makeEntry(), { sourceType: 'script' as const }, undefined, true],
    ['archive record wins over a script category', makeEntry({ category: 'Scripts' }), { sourceType: 'archive' as const }, undefined, false],
    ['script asset name', makeEntry(), undefined, 'clock.LUA', true],
    ['Scripts category', makeEntry({ category: 'Scripts' }), undefined, undefined, true],
    ['script_file type', makeEntry({ resourceInstallType: 'script_file' }), undefined, undefined, true],
    ['"Lua script" in the description', makeEntry({ description: 'A handy Lua  script for scenes' }), undefined, undefined, true],
    ['"Tools → Scripts" path', makeEntry({ longDescription: 'Load it via Tools → Scripts.' }), undefined, undefined, true],
    ['"Tools->Scripts" path', makeEntry({ longDescription: 'Load it via Tools->Scripts.' }), undefined, undefined, true],
    ['plain plugin', makeEntry({ description: 'A source plugin with no scripting' }), undefined, undefined, false],
  ])('isScriptResource: %s', (_name, entry, record, asset, expected) => {
    expect(isScriptResource(entry, record, asset)).toBe(expected);
  });

  it('labels kinds and install types', () => {
    expect(resourceKindLabel(makeEntry({ resourceType: 'theme' }))).toBe('OBS Theme');
    expect(resourceKindLabel(makeEntry({ resourceInstallType: 'dock_bundle' }))).toBe('Dock Extension');
    expect(resourceKindLabel(makeEntry({ category: 'Scripts', resourceInstallType: 'dock_bundle' }))).toBe('OBS Script');
    expect(installTypeLabel('zip_extract')).toBe('Extracted bundle');
    expect(installTypeLabel(null)).toBe('Guide-only resource');
    expect(installTypeLabel('toString')).toBe('Guide-only resource');
  });
});

describe('availability', () => {
  const archive = { id: 'win', os: 'windows', label: 'Windows', installType: 'archive', recommended: true } as PluginPackage;
  const installer = { id: 'win-exe', os: 'windows', label: 'Installer', installType: 'external' } as PluginPackage;
  const release = (installType: string | null): GitHubReleaseInfo => ({
    repo: 'a/b',
    releaseName: 'v1',
    tagName: 'v1',
    releaseUrl: 'https://github.com/a/b/releases/tag/v1',
    publishedAt: null,
    selectedAsset: installType
      ? { name: 'b.zip', downloadUrl: 'https://github.com/a/b/b.zip', label: 'b', fileType: 'zip', installType: installType as PackageInstallType, score: 10, reason: 'Best match.' }
      : null,
    alternativeAssets: [],
    rejectedAssets: [],
  });

  it.each([
    ['macOS-only entry', makeEntry({ name: 'Mac Thing', supportedPlatforms: ['macos'] }), undefined, 'macOS-only', 'warning', false, 'Mac Thing does not advertise Windows support in the catalog metadata.'],
    ['archive package beats a strategy', makeEntry({ packages: [archive], installStrategy: strategy({ kind: 'x' }) }), undefined, 'Ready to install', 'success', true, 'A Windows package is available for direct install.'],
    ['installer package', makeEntry({ packages: [installer] }), undefined, 'Guided installer', 'warning', true, 'A Windows package is available, but it finishes through an external installer flow.'],
    ['archive release asset', makeEntry({ githubRepo: 'a/b' }), release('archive'), 'GitHub release asset', 'success', true, 'Best match.'],
    ['installer release asset', makeEntry({ githubRepo: 'a/b' }), release('external'), 'GitHub installer', 'warning', true, 'Best match.'],
    ['dock strategy', makeEntry({ installStrategy: strategy({ kind: 'x' }), resourceInstallType: 'dock_bundle' }), undefined, 'Dock bundle', 'neutral', true, 'This resource installs as a managed dock bundle on Windows and then requires follow-up setup in OBS.'],
    ['guide-only strategy', makeEntry({ installStrategy: strategy({ kind: 'x' }), guideOnly: true }), undefined, 'Guide-only resource', 'warning', true, 'This resource has a managed install strategy for Windows.'],
    ['script without strategy', makeEntry({ category: 'Scripts' }), undefined, 'Guide-only resource', 'neutral', true, 'This resource installs as an OBS script on Windows.'],
    ['forum theme', makeEntry({ resourceInstallType: 'theme_bundle', officialObsUrl: 'https://obsproject.com/forum/resources/t.1' }), undefined, 'OBS Theme', 'neutral', true, 'Velkin can attempt the official OBS resource download and install it into your OBS theme folder on Windows.'],
    ['forum zip', makeEntry({ resourceInstallType: 'zip_extract', officialObsUrl: 'https://obsproject.com/forum/resources/t.1' }), undefined, 'Extracted bundle', 'neutral', true, 'Velkin can attempt the official OBS resource download and handle it as a extracted bundle on Windows.'],
    ['forum guide', makeEntry({ resourceInstallType: 'manual_guide', manualInstallUrl: 'https://obsproject.com/forum/resources/t.1' }), undefined, 'Official OBS download', 'neutral', true, 'Velkin can attempt the official OBS resource download for Windows.'],
    ['GitHub only, release checked', makeEntry({ githubRepo: 'a/b' }), release(null), 'Not available for Windows', 'warning', false, 'The latest release does not expose an installable Windows asset.'],
    ['GitHub only, not checked', makeEntry({ githubRepo: 'a/b' }), undefined, 'Needs asset check', 'neutral', false, 'Open the details page to inspect the latest release assets for Windows.'],
    ['nothing at all', makeEntry(), undefined, 'Not available for Windows', 'warning', false, 'No Windows package or install strategy is available for this resource.'],
  ])('%s', (_name, entry, info, label, tone, canInstall, reason) => {
    const result = availability(entry, 'windows', info);
    expect(result).toMatchObject({ label, tone, canInstall, reason, canViewSource: true });
    expect(result.disabledActionLabel).toBe(canInstall ? '' : label);
  });

  it('marks only the unchecked GitHub row as needing a release check, and guided rows as guided', () => {
    expect(availability(makeEntry({ githubRepo: 'a/b' }), 'windows').requiresReleaseCheck).toBe(true);
    expect(availability(makeEntry(), 'windows').requiresReleaseCheck).toBe(false);
    expect(availability(makeEntry({ packages: [installer] }), 'windows').isGuided).toBe(true);
    expect(availability(makeEntry({ supportedPlatforms: [] , packages: [archive] }), 'windows').canInstall).toBe(true);
  });
});

describe('ownership and state', () => {
  it.each([
    [null, 'Not installed'],
    [makeRecord({ installMethod: 'installer' }), 'Installed using external installer'],
    [makeRecord({ sourceType: 'external-installer' }), 'Installed using external installer'],
    [makeRecord({ managed: true }), 'Installed by Velkin'],
    [makeRecord({ managed: false }), 'Installed outside the app'],
  ])('installMethodLabel %#', (record, label) => {
    expect(installMethodLabel(record)).toBe(label);
  });

  it.each([
    ['no record', makeEntry(), null, 'install'],
    ['newer installed', makeEntry({ version: '1.9.9' }), makeRecord({ installedVersion: '2.0' }), 'installed'],
    ['installed without digits', makeEntry({ version: '1.0' }), makeRecord({ installedVersion: 'latest' }), 'update-available'],
    ['external and older', makeEntry({ version: '2.0' }), makeRecord({ managed: false, installedVersion: '1.0' }), 'installed-externally'],
  ])('pluginState: %s', (_name, entry, record, state) => {
    expect(pluginState(entry, record)).toBe(state);
  });

  it('updates only managed full installs that the platform can install', () => {
    const entry = makeEntry({ version: '2.0.0', installStrategy: strategy({ kind: 'x' }) });
    expect(isUpdatable(entry, makeRecord({ installedVersion: '1.0.0' }), 'windows')).toBe(true);
    expect(isUpdatable(entry, makeRecord({ installedVersion: '1.0.0', installKind: 'guided' }), 'windows')).toBe(false);
    expect(isUpdatable(entry, makeRecord({ installedVersion: '1.0.0', managed: false }), 'windows')).toBe(false);
    expect(isUpdatable(makeEntry({ version: '2.0.0' }), makeRecord({ installedVersion: '1.0.0' }), 'windows')).toBe(false);
  });
});

describe('paths', () => {
  // Tracked paths are relative and read with "/" and "\" as separators, as the native side reads them.
  it.each([
    ['\\\\a\\\\b//c', 'a/b/c'],
    ['/x/y', 'x/y'],
  ])('normalizeRelativePath(%j) = %j', (input, expected) => {
    expect(normalizeRelativePath(input)).toBe(expected);
  });

  it('splits tracked paths', () => {
    expect(pathSegments('/a//b\\c/')).toEqual(['a', 'b', 'c']);
  });

  // Absolute paths are this system's: "/" is the one separator, "\" an ordinary character.
  it.each([
    ['a backslash in the base', ['/home/me/a\\b/obs-studio/data/plugins', 'move-transition', 'bin'], '/home/me/a\\b/obs-studio/data/plugins/move-transition/bin'],
    ['a base ending in a backslash', ['/srv/obs\\', 'p'], '/srv/obs\\/p'],
    ['a backslash in a part', ['/srv/plugins', 'a\\b', '\\bin\\'], '/srv/plugins/a\\b/\\bin\\'],
    ['trailing and doubled separators', ['/home/me/plugins//', '/p//x/', '', 'data'], '/home/me/plugins/p/x/data'],
    ['a base kept as stored inside', ['/home//me', 'p'], '/home//me/p'],
    ['the root', ['/', 'srv', 'p'], '/srv/p'],
    ['the root written twice', ['//', 'srv'], '/srv'],
    ['the root alone', ['/'], '/'],
    ['no base', ['', 'p', 'bin'], 'p/bin'],
    ['a Windows-looking base', ['C:\\OBS\\plugins\\', 'bin'], 'C:\\OBS\\plugins\\/bin'],
  ])('joinPath with %s', (_case, [base, ...parts], expected) => {
    expect(joinPath(base, ...parts)).toBe(expected);
  });

  it.each([
    ['/home/me/a\\b/x.txt', 'file:///home/me/a%5Cb/x.txt'],
    ['/srv/100% done #1?/a b', 'file:///srv/100%25%20done%20%231%3F/a%20b'],
    ['/srv/Déjà vu/ünï', 'file:///srv/D%C3%A9j%C3%A0%20vu/%C3%BCn%C3%AF'],
    ['/srv/a\u202eb\n', 'file:///srv/a%E2%80%AEb%0A'],
    ["/srv/a:b@c/(x)!'~_-.,;=+&$*", "file:///srv/a:b@c/(x)!'~_-.,;=+&$*"],
    ['relative/x', 'file:///relative/x'],
    ['/', 'file:///'],
  ])('toFileUrl(%j) = %j', (path, expected) => {
    expect(toFileUrl(path)).toBe(expected);
    // What the URL names is the path, byte for byte.
    if (path.startsWith('/')) expect(decodeURIComponent(new URL(expected).pathname)).toBe(path);
  });

  it.each([
    ['/home/me/plugins/', '/home/me//plugins', true],
    ['/', '//', true],
    ['/home/me/a\\b', '/home/me/a/b', false],
  ])('pathKey(%j) and pathKey(%j) name one place: %j', (a, b, same) => {
    expect(pathKey(a) === pathKey(b)).toBe(same);
  });

  it('resolves primary entry files below the stored install location', () => {
    const entry = makeEntry({ primaryEntryFiles: [{ role: 'dock', label: 'Dock', relativePath: '\\docks\\panel #1.html' }] });
    const record = makeRecord({ installLocation: '/home/me/tools\\x/' });
    expect(resolvePrimaryEntryFiles(entry, record)).toEqual([
      {
        role: 'dock',
        label: 'Dock',
        relativePath: '\\docks\\panel #1.html',
        absolutePath: '/home/me/tools\\x/docks/panel #1.html',
        fileUrl: 'file:///home/me/tools%5Cx/docks/panel%20%231.html',
      },
    ]);
    expect(resolvePrimaryEntryFiles(entry, makeRecord({ installLocation: '' }))).toEqual([]);
  });
});

describe('install locations', () => {
  // A backslash is part of a folder's name here.
  const base = '/home/me/a\\b/obs-studio/data/plugins';
  const archive = (files: string[]) => makeRecord({ installLocation: base, installedFiles: files, sourceType: 'archive' });
  const entry = makeEntry({ moduleName: 'my-plugin' });
  const summary = (list: ReturnType<typeof installLocations>) => list.map((l) => [l.label, l.path, l.isPrimary]);

  it.each([
    [
      'binaries and data',
      ['my-plugin/bin/64bit/my-plugin.dll', 'my-plugin/data/locale/en-US.ini'],
      [
        ['Plugin binary path', `${base}/my-plugin/bin`, true],
        ['Data path', `${base}/my-plugin/data`, false],
      ],
    ],
    [
      'binaries, data and another folder',
      ['my-plugin/bin/64bit/my-plugin.dll', 'my-plugin/data/x.ini', 'my-plugin/locale/en-US.ini'],
      [
        ['Plugin binary path', `${base}/my-plugin/bin`, true],
        ['Data path', `${base}/my-plugin/data`, false],
        ['Plugin root path', `${base}/my-plugin`, false],
      ],
    ],
    [
      'data only',
      ['my-plugin/data/x.ini'],
      [
        ['Data path', `${base}/my-plugin/data`, false],
        ['Install path', `${base}/my-plugin`, true],
      ],
    ],
  ])('archive with %s', (_name, files, expected) => {
    expect(summary(installLocations(entry, archive(files)))).toEqual(expected);
    expect(primaryInstallLocation(entry, archive(files))?.isPrimary).toBe(true);
  });

  it('finds the module folder by name, alias or bin/data layout', () => {
    expect(findPluginModuleFolder(makeEntry({ moduleName: 'x', installStrategy: strategy({ moduleNameAliases: [' Alias '] }) }), archive(['readme.txt', 'ALIAS/a.dll']))).toBe('ALIAS');
    expect(findPluginModuleFolder(makeEntry({ moduleName: 'x' }), archive(['other/bin/a.dll']))).toBe('other');
    expect(findPluginModuleFolder(makeEntry({ moduleName: 'x' }), archive(['first/a.txt', 'second/a.txt']))).toBe('first');
    expect(findPluginModuleFolder(entry, archive([]))).toBeUndefined();
  });

  it('describes themes, scripts, tools and external installs', () => {
    const theme = makeEntry({ resourceType: 'theme' });
    expect(themeFormat(makeRecord({ installedFiles: ['Dark.qss'] }))).toBe('legacy-qss');
    expect(themeFormat(makeRecord({ installedFiles: ['Dark.qss', 'Dark.OVT'] }))).toBe('modern');
    expect(installLocations(theme, makeRecord({ installedFiles: ['Dark.qss'] }))[0].description).toBe(
      'Installed as an OBS theme in your OBS themes directory. This package only includes a legacy .qss theme file.',
    );
    expect(installLocations(entry, makeRecord({ sourceType: 'script' }))[0]).toMatchObject({ id: 'scripts-path', openLabel: 'Open Scripts Folder' });
    expect(installLocations(entry, makeRecord({ sourceType: 'standalone-tool' }))[0].label).toBe('Managed tools path');
    expect(installLocations(entry, makeRecord({ sourceType: 'external-installer' }))[0].description).toBe(
      'This install was completed outside Velkin. This is the tracked folder for the installed resource.',
    );
    expect(installLocations(entry, makeRecord({ installLocation: '' }))).toEqual([]);
  });
});

describe('texts', () => {
  it('shortens long text in the middle', () => {
    const exact = 'a'.repeat(72);
    expect(truncateMiddle(exact)).toBe(exact);
    const long = `${'h'.repeat(35)}X${'t'.repeat(37)}`;
    expect(truncateMiddle(long)).toBe(`${'h'.repeat(35)}…${'t'.repeat(36)}`);
  });

  it.each([
    ['America/Los_Angeles', '2025-03-05', 'Mar 5, 2025'],
    ['Pacific/Auckland', '2025-03-05', 'Mar 5, 2025'],
    ['UTC', '2025-03-05T23:30:00Z', 'Mar 5, 2025'],
    ['America/Los_Angeles', '2025-03-05T23:30:00Z', 'Mar 5, 2025'],
    ['Asia/Tokyo', '2025-03-05T23:30:00Z', 'Mar 6, 2025'],
    ['UTC', 'soon', 'soon'],
  ])('formatDate in %s: %s', (zone, text, expected) => {
    const saved = process.env.TZ;
    process.env.TZ = zone;
    try {
      expect(formatDate(text, 'en-US').replace(/\s/g, ' ')).toBe(expected);
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });

  it.each([
    [null, 'Preparing update…'],
    [{ stage: 'progress', downloadedBytes: 10, totalBytes: 100, progressPercent: 57.6, message: 'x' }, '58%'],
    [{ stage: 'progress', downloadedBytes: 12_897_485, totalBytes: 47_815_065, progressPercent: null, message: 'x' }, '12.3 MB / 45.6 MB'],
    [{ stage: 'started', downloadedBytes: 0, totalBytes: null, progressPercent: null, message: 'Downloading update...' }, 'Downloading update...'],
  ])('appUpdateProgressText %#', (payload, expected) => {
    expect(appUpdateProgressText(payload)).toBe(expected);
  });
});

describe('external links', () => {
  it.each([
    ['https://obsproject.com/forum/resources/move.913/', true],
    ['http://127.0.0.1:8080/x', true],
    ['  https://github.com/a/b  ', true],
    ['mailto:support@example.test?subject=Hi', true],
    ['javascript:alert(1)', false],
    ['JAVASCRIPT:alert(1)', false],
    ['file:///C:/Windows/system32/calc.exe', false],
    ['data:text/html,<script>1</script>', false],
    ['ms-settings:privacy', false],
    ['/relative/path', false],
    ['https://', false],
    ['', false],
    [null, false],
  ])('isSafeExternalUrl(%j) = %s', (url, expected) => {
    expect(isSafeExternalUrl(url)).toBe(expected);
  });
});

describe('refusals that show the page behind what is stored', () => {
  it.each<[AddOnAction, string, boolean]>([
    // The add-on is not, or no longer, what the page offered the action for.
    ['uninstall', 'That plugin is not currently tracked as installed.', true],
    [
      'uninstall',
      'This plugin could not be removed automatically. It was installed through a guided or manual flow, so you need to use the vendor uninstaller or remove it from OBS manually.',
      true,
    ],
    ['adopt', 'No adoptable external installation was detected for that plugin.', true],
    // No OBS folder stored any more: setup was taken back.
    ['install', 'OBS Studio is not configured yet. Finish setup before installing plugins.', true],
    // Failures to act: asking again, or after a fix, may succeed.
    ['uninstall', 'This plugin could not be removed automatically. Could not remove /opt/obs/obs-plugins/64bit/tuna.so: Permission denied', false],
    ['uninstall', 'This plugin could not be removed automatically. It is being installed right now; wait for that install to finish, then try again.', false],
    ['uninstall', 'I/O error: Directory not empty', false],
    ['uninstall', 'This plugin could not be removed automatically.', false],
    ['adopt', 'JSON error: expected value at line 1 column 1', false],
    ['adopt', 'Could not adopt that installation.', false],
    // Each text belongs to its own action, and only as written.
    ['adopt', 'That plugin is not currently tracked as installed.', false],
    ['uninstall', 'No adoptable external installation was detected for that plugin.', false],
    ['uninstall', 'OBS Studio is not configured yet. Finish setup before installing plugins.', false],
    // A stored folder that is no longer OBS, and a package that failed: setup is not what is wrong.
    ['install', 'C:\\Program Files\\obs-studio is not a valid OBS location: expected bin\\64bit\\obs64.exe.', false],
    ['install', 'Installing Tuna would overwrite files that already exist in the OBS plugin folder.', false],
    ['uninstall', 'That plugin is not currently tracked as installed', false],
    ['uninstall', '', false],
  ])('%s refused with "%s": %s', (action, text, stale) => {
    expect(isStaleViewRefusal(action, text)).toBe(stale);
  });
});
