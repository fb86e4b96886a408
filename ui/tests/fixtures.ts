import type {
  AppSettings,
  AppUpdateSnapshot,
  BootstrapPayload,
  InstalledPluginRecord,
  InstallPluginResponse,
  ObsDetectionState,
  PluginCatalogEntry,
  PluginPackage,
} from '../api/types';
import { defaultAppSettings } from '../rules/settings';

/** A Windows ZIP package of the kind most entries carry. */
export const windowsZipPackage: PluginPackage = {
  id: 'tuna-win',
  os: 'windows',
  label: 'Windows x64',
  fileType: 'zip',
  installType: 'archive',
  downloadUrl: 'https://example.test/tuna.zip',
  recommended: true,
  notes: [],
};

export function makeSettings(patch: Partial<AppSettings> = {}): AppSettings {
  return { ...defaultAppSettings(false), ...patch };
}

export function makeDetection(patch: Partial<ObsDetectionState> = {}): ObsDetectionState {
  return {
    platform: 'windows',
    storedPath: null,
    detectedPath: null,
    obsVersion: null,
    installTargetPath: null,
    installTargetLabel: null,
    validationKind: null,
    isValid: false,
    isSupported: true,
    requiresManualSelection: true,
    message: 'OBS Studio was not found in common Windows locations. Choose the folder that contains your obs-studio install.',
    checkedPaths: [],
    ...patch,
  };
}

export function makeEntry(patch: Partial<PluginCatalogEntry> = {}): PluginCatalogEntry {
  return {
    id: 'sample-plugin',
    name: 'Sample Plugin',
    tagline: 'Does sample things',
    description: 'A sample entry.',
    longDescription: 'A longer sample entry.',
    author: 'Someone',
    version: '1.0.0',
    moduleName: 'sample-plugin',
    category: 'Plugins',
    supportedPlatforms: [],
    supportedOBSVersions: '30+',
    minOBSVersion: '0.0.0',
    maxOBSVersion: null,
    homepageUrl: 'https://example.test/sample',
    sourceUrl: null,
    officialObsUrl: null,
    githubReleaseUrl: null,
    manualInstallUrl: null,
    githubRepo: null,
    resourceInstallType: null,
    resourceType: null,
    iconKey: 'sparkles',
    iconUrl: null,
    screenshots: [],
    installNotes: [],
    installInstructions: [],
    obsFollowupSteps: [],
    verified: false,
    featured: false,
    guideOnly: false,
    lastUpdated: '2025-03-05',
    searchTags: [],
    preferredAssetPatterns: [],
    downloadButtonPresent: false,
    setupActions: [],
    downloadCount: '0',
    accentFrom: '#000000',
    accentTo: '#ffffff',
    primaryEntryFiles: [],
    installStrategy: null,
    packages: [],
    ...patch,
  };
}

export function makeRecord(patch: Partial<InstalledPluginRecord> = {}): InstalledPluginRecord {
  return {
    pluginId: 'sample-plugin',
    installedVersion: '1.0.0',
    installedAt: '2025-03-05T10:00:00Z',
    managed: true,
    installLocation: 'C:\\Users\\me\\AppData\\Roaming\\obs-studio\\plugins',
    installedFiles: [],
    status: 'installed',
    sourceType: 'archive',
    installKind: 'full',
    packageId: null,
    downloadPath: null,
    installMethod: null,
    backup: null,
    verificationStatus: 'verified',
    lastVerifiedAt: null,
    ...patch,
  };
}

export function makeBootstrap(patch: Partial<BootstrapPayload> = {}): BootstrapPayload {
  return {
    settings: makeSettings(),
    obsDetection: makeDetection(),
    plugins: [makeEntry()],
    installedPlugins: [],
    installHistory: [],
    currentPlatform: 'windows',
    currentVersion: '1.1.5',
    ...patch,
  };
}

export function makeSnapshot(patch: Partial<AppUpdateSnapshot> = {}): AppUpdateSnapshot {
  return {
    status: 'update-available',
    message: 'A new build is available.',
    currentVersion: '1.1.5',
    latestVersion: '1.2.0',
    minimumSupportedVersion: '1.0.0',
    releaseNotes: 'Fixes and improvements.',
    publishedAt: null,
    updateChannel: 'stable',
    releaseTag: 'v1.2.0',
    releaseUrl: 'https://example.test/releases/v1.2.0',
    selectedAssetName: null,
    selectedAssetReason: null,
    selectedAssetUrl: null,
    selectedAssetSize: null,
    manualFallbackName: null,
    manualFallbackReason: null,
    manualFallbackUrl: null,
    manualFallbackSize: null,
    ...patch,
  };
}

export function makeInstallResponse(patch: Partial<InstallPluginResponse> = {}): InstallPluginResponse {
  return {
    success: true,
    code: null,
    message: 'Installed.',
    installedPlugin: null,
    manualInstallerPath: null,
    downloadPath: null,
    installerStarted: false,
    canOpenInstallerManually: false,
    requiresRestart: false,
    conflicts: [],
    reviewPlan: null,
    selectedAssetName: null,
    selectedAssetReason: null,
    githubReleaseUrl: null,
    ...patch,
  };
}
