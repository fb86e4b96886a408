import type { BootstrapPayload, GitHubReleaseInfo, PluginCatalogEntry, ReleaseAssetCandidate } from '../api/types';
import { makeBootstrap, makeDetection, makeEntry, makeRecord, makeSettings } from './fixtures';

const CATEGORIES = ['Tools', 'Scripts', 'Plugins', 'Themes', 'Motion', 'Automation', 'Streaming', 'Audio', 'Effects'];
const WORDS = ['Scene', 'Audio', 'Stream', 'Motion', 'Chat', 'Replay', 'Source', 'Filter', 'Overlay', 'Timer', 'Caption', 'Color'];

/**
 * A catalogue shaped like the built-in one: a few hand-made entries with
 * GitHub sources, installs and long texts, padded with generated entries.
 */
export function makeCatalog(total = 1000): PluginCatalogEntry[] {
  const made: PluginCatalogEntry[] = [
    makeEntry({
      id: 'move-transition',
      name: 'Move Transition',
      tagline: 'Move sources to a new position during a scene transition',
      description: 'Animates sources between scenes with easing, zoom and curve controls.',
      longDescription: 'Move Transition animates every source that is in both scenes.\nIt adds move filters and per-source settings.',
      author: 'Exeldro',
      version: '3.1.2',
      category: 'Motion',
      iconKey: 'motion',
      githubRepo: 'exeldro/obs-move-transition',
      sourceUrl: 'https://github.com/exeldro/obs-move-transition',
      supportedPlatforms: ['windows', 'macos', 'linux'],
      verified: true,
      featured: true,
      screenshots: ['/screenshots/move-transition-1.svg', '/screenshots/move-transition-2.svg'],
      installNotes: ['Restart OBS after installing.'],
      installInstructions: ['Close OBS.', 'Install the plugin.', 'Start OBS again.'],
    }),
    makeEntry({
      id: 'tuna',
      name: 'Tuna',
      tagline: 'Song information for your stream',
      description: 'Shows the current song from many players as text and cover art.',
      author: 'univrsal',
      version: '1.9.9',
      category: 'Audio',
      iconKey: 'music',
      githubRepo: 'univrsal/tuna',
      verified: true,
      featured: true,
      packages: [
        { id: 'tuna-win', os: 'windows', label: 'Windows zip', installType: 'archive', recommended: true, fileType: 'zip', downloadUrl: 'https://example.test/tuna.zip', notes: [] },
        { id: 'tuna-win-installer', os: 'windows', label: 'Windows installer', installType: 'external', recommended: false, fileType: 'exe', downloadUrl: 'https://example.test/tuna.exe', notes: [] },
      ],
    }),
    makeEntry({
      id: 'advanced-scene-switcher',
      name: 'Advanced Scene Switcher',
      tagline: 'Automate scene changes',
      description: 'Switches scenes by window, time, audio level, media state and many more conditions.',
      author: 'WarmUpTill',
      version: '1.28.0',
      category: 'Automation',
      iconKey: 'automation',
      githubRepo: 'WarmUpTill/SceneSwitcher',
      featured: true,
      installStrategy: { kind: null, moduleNameAliases: [], binaryNameHints: [], resourceDirHints: [] },
    }),
    makeEntry({
      id: 'streamfx',
      name: 'StreamFX',
      description: 'Shaders, blur and 3D transforms.',
      author: 'Xaymar',
      version: '0.12.0',
      category: 'Effects',
      iconKey: 'effects',
      officialObsUrl: 'https://obsproject.com/forum/resources/streamfx.578/',
      verified: true,
    }),
    makeEntry({
      id: 'clock-script',
      name: 'Countdown Clock Script',
      description: 'A Lua script that counts down to the start of your stream.',
      author: 'Someone',
      version: '2.0.0',
      category: 'Scripts',
      resourceInstallType: 'script_file',
      manualInstallUrl: 'https://obsproject.com/forum/resources/countdown.1/',
    }),
    makeEntry({
      id: 'very-long-name',
      name: 'An Extremely Long Plugin Name That Keeps Going Well Past What One Line Of Any Card Can Hold Without Wrapping',
      description:
        'A description that is long on purpose so that wrapping and truncation can be judged in every layout: it talks about scenes, sources, filters, transitions, audio, captions and a great many other things at length.',
      author: 'A Maker With A Rather Long Display Name',
      version: '1.0.0',
      category: 'Tools',
      officialObsUrl: 'https://obsproject.com/forum/resources/long.2/',
    }),
    makeEntry({
      id: 'mac-only',
      name: 'Mac Only Helper',
      description: 'Only for macOS.',
      author: 'Fruit',
      version: '1.0.0',
      category: 'Tools',
      supportedPlatforms: ['macos'],
    }),
  ];
  for (let index = made.length; index < total; index += 1) {
    const category = CATEGORIES[index % CATEGORIES.length];
    const name = `${WORDS[index % WORDS.length]} ${WORDS[(index * 7) % WORDS.length]} ${index}`;
    made.push(
      makeEntry({
        id: `generated-${index}`,
        name,
        tagline: `${category} helper number ${index}`,
        description: `Generated ${category.toLowerCase()} entry ${index} for the catalogue.`,
        author: `Author ${index % 37}`,
        version: `1.${index % 10}.0`,
        category,
        iconKey: ['motion', 'automation', 'broadcast', 'music', 'effects', 'sparkles'][index % 6],
        officialObsUrl: index % 3 === 0 ? null : `https://obsproject.com/forum/resources/generated.${index}/`,
      }),
    );
  }
  return made;
}

export function makeCatalogBootstrap(patch: Partial<BootstrapPayload> = {}): BootstrapPayload {
  const now = new Date().toISOString();
  return makeBootstrap({
    settings: makeSettings({ obsPath: 'C:\\Program Files\\obs-studio', setupCompleted: true }),
    obsDetection: makeDetection({
      storedPath: 'C:\\Program Files\\obs-studio',
      detectedPath: 'C:\\Program Files\\obs-studio',
      obsVersion: '31.0.1',
      isValid: true,
      requiresManualSelection: false,
      installTargetPath: 'C:\\ProgramData\\obs-studio\\plugins',
      installTargetLabel: 'OBS program data plugins',
      message: 'OBS Studio 31.0.1 detected.',
    }),
    plugins: makeCatalog(),
    installedPlugins: [
      makeRecord({ pluginId: 'tuna', installedVersion: '1.9.0', installedAt: now }),
      makeRecord({ pluginId: 'streamfx', installedVersion: '0.12.0', installedAt: now }),
      makeRecord({ pluginId: 'advanced-scene-switcher', installedVersion: '1.20.0', managed: false, installMethod: 'external' }),
    ],
    installHistory: [
      { pluginId: 'tuna', pluginName: 'Tuna', version: '1.9.0', action: 'install', managed: true, installLocation: null, message: 'Installed Tuna.', timestamp: now, fileCount: 3, backupRoot: null, verificationStatus: 'verified' },
      { pluginId: 'streamfx', pluginName: 'StreamFX', version: '0.12.0', action: 'install', managed: true, installLocation: null, message: 'Installed StreamFX.', timestamp: now, fileCount: 9, backupRoot: null, verificationStatus: 'verified' },
      { pluginId: 'gone-plugin', pluginName: 'Removed From Catalogue', version: null, action: 'uninstall', managed: true, installLocation: null, message: 'Removed.', timestamp: '2024-01-02T10:00:00Z', fileCount: 1, backupRoot: null, verificationStatus: null },
    ],
    ...patch,
  });
}

export function makeAsset(name: string, patch: Partial<ReleaseAssetCandidate> = {}): ReleaseAssetCandidate {
  return {
    name,
    downloadUrl: `https://github.com/exeldro/obs-move-transition/releases/download/3.1.2/${name}`,
    label: name,
    fileType: 'zip',
    installType: 'archive',
    score: 100,
    reason: `Matched ${name} for Windows x64.`,
    ...patch,
  };
}

export function makeRelease(patch: Partial<GitHubReleaseInfo> = {}): GitHubReleaseInfo {
  return {
    repo: 'exeldro/obs-move-transition',
    releaseName: 'Move Transition 3.1.2',
    tagName: '3.1.2',
    releaseUrl: 'https://github.com/exeldro/obs-move-transition/releases/tag/3.1.2',
    publishedAt: '2025-02-10T12:00:00Z',
    selectedAsset: makeAsset('move-transition-3.1.2-windows-x64.zip'),
    alternativeAssets: [makeAsset('move-transition-3.1.2-windows-installer.exe', { fileType: 'exe', installType: 'external', score: 60 }), makeAsset('move-transition-3.1.2-source.zip', { score: 10 })],
    rejectedAssets: [],
    ...patch,
  };
}
