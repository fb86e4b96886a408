// Records exchanged with the native side, with their JSON key names.

export type Platform = 'windows' | 'macos' | 'linux';

export interface AppSettings {
  obsPath: string | null;
  setupCompleted: boolean;
  launchOnStartup: boolean;
  minimizeToTray: boolean;
  language: string;
  autoDetectObsVersion: boolean;
  installScope: string;
  theme: string;
  accentColor: string;
  autoUpdatePlugins: boolean;
  betaUpdates: boolean;
  desktopNotifications: boolean;
  releaseNotifications: boolean;
  developerNews: boolean;
  developerMode: boolean;
}

export interface ObsDetectionState {
  platform: string;
  storedPath: string | null;
  detectedPath: string | null;
  obsVersion: string | null;
  installTargetPath: string | null;
  installTargetLabel: string | null;
  validationKind: string | null;
  isValid: boolean;
  isSupported: boolean;
  requiresManualSelection: boolean;
  message: string;
  checkedPaths: string[];
}

export type PackageInstallType = 'archive' | 'external' | 'guide';

export interface PluginPackage {
  id: string;
  os: string;
  label: string;
  installType: PackageInstallType | string;
  recommended?: boolean;
  fileType?: string;
  downloadUrl?: string;
  notes?: string | null;
}

export interface PluginPrimaryEntryFile {
  role: string;
  label: string;
  relativePath: string;
}

export interface PluginInstallStrategy {
  kind?: string;
  moduleNameAliases?: string[];
  binaryNameHints?: string[];
  resourceDirHints?: string[];
}

export type ResourceInstallType =
  | 'native_plugin'
  | 'script_file'
  | 'external_installer'
  | 'zip_extract'
  | 'browser_source_bundle'
  | 'dock_bundle'
  | 'theme_bundle'
  | 'manual_guide';

export interface PluginCatalogEntry {
  id: string;
  name: string;
  tagline: string;
  description: string;
  longDescription: string;
  author: string;
  version: string;
  moduleName: string;
  category: string;
  supportedPlatforms: string[];
  supportedOBSVersions: string;
  minOBSVersion: string;
  maxOBSVersion: string | null;
  homepageUrl: string;
  sourceUrl: string | null;
  officialObsUrl: string | null;
  githubReleaseUrl: string | null;
  manualInstallUrl: string | null;
  githubRepo: string | null;
  resourceInstallType: ResourceInstallType | null;
  resourceType: string | null;
  iconKey: string;
  iconUrl: string | null;
  screenshots: string[];
  installNotes: string[];
  installInstructions: string[];
  obsFollowupSteps: string[];
  verified: boolean;
  featured: boolean;
  guideOnly: boolean;
  lastUpdated: string;
  primaryEntryFiles: PluginPrimaryEntryFile[];
  installStrategy: PluginInstallStrategy | null;
  packages: PluginPackage[];
  setupActions?: unknown[];
}

export type InstalledPluginStatus = 'installed' | 'manual-step' | 'missing-files';
export type InstalledPluginSourceType =
  | 'archive'
  | 'external-installer'
  | 'script'
  | 'standalone-tool'
  | 'manual';
export type InstallKind = 'full' | 'guided';
export type InstallMethod = 'managed' | 'installer' | 'external';

export interface InstallBackupRecord {
  backupRoot: string;
  overwrittenFiles: string[];
  createdFiles: string[];
}

export interface InstalledPluginRecord {
  pluginId: string;
  installedVersion: string;
  installedAt: string;
  managed: boolean;
  installLocation: string;
  installedFiles: string[];
  status: InstalledPluginStatus;
  sourceType: InstalledPluginSourceType;
  installKind: InstallKind;
  packageId: string | null;
  downloadPath: string | null;
  installMethod: InstallMethod | null;
  backup: InstallBackupRecord | null;
  verificationStatus: 'verified' | 'unverified' | 'missing-files' | null;
  lastVerifiedAt: string | null;
}

export interface InstallHistoryEntry {
  pluginId: string;
  pluginName: string;
  version: string | null;
  action: 'install' | 'update' | 'repair' | 'uninstall' | 'adopt';
  managed: boolean;
  installLocation: string | null;
  message: string;
  timestamp: string;
  fileCount: number;
  backupRoot: string | null;
  verificationStatus: string | null;
}

export interface BootstrapPayload {
  settings: AppSettings;
  obsDetection: ObsDetectionState;
  plugins: PluginCatalogEntry[];
  installedPlugins: InstalledPluginRecord[];
  installHistory: InstallHistoryEntry[];
  currentPlatform: string;
  currentVersion: string;
}

export interface InstallOptions {
  packageId?: string | null;
  overwrite?: boolean;
  githubAssetName?: string | null;
  githubAssetUrl?: string | null;
}

export interface InstallRequest extends InstallOptions {
  pluginId: string;
}

export interface InstallReviewItem {
  sourcePath: string;
  proposedDestination: string;
  reason: string;
}

export interface InstallReviewPlan {
  detectedKind: 'obs-plugin' | 'standalone-tool' | 'ambiguous';
  summary: string;
  nextAction: string;
  items: InstallReviewItem[];
}

export interface InstallPluginResponse {
  success: boolean;
  code: string | null;
  message: string;
  installedPlugin: InstalledPluginRecord | null;
  manualInstallerPath: string | null;
  downloadPath: string | null;
  installerStarted: boolean;
  canOpenInstallerManually: boolean;
  requiresRestart: boolean;
  conflicts: string[];
  reviewPlan: InstallReviewPlan | null;
  selectedAssetName: string | null;
  selectedAssetReason: string | null;
  githubReleaseUrl: string | null;
}

export type InstallStage =
  | 'preparing'
  | 'downloading'
  | 'verifying'
  | 'inspecting'
  | 'extracting'
  | 'installing'
  | 'launching-installer'
  | 'manual'
  | 'review'
  | 'completed'
  | 'error'
  | 'canceled';

export interface InstallProgressPayload {
  pluginId: string;
  stage: InstallStage;
  progress: number;
  message: string;
  detail?: string | null;
  terminal?: boolean | null;
}

export interface CancelInstallResponse {
  canceled: boolean;
  message: string;
}

export interface UninstallPluginResponse {
  success: boolean;
  message: string;
  removedFiles: number;
  removedDirectories: number;
}

export interface MaintenanceResponse {
  message: string;
  path: string | null;
  count: number | null;
}

export interface ReleaseAssetCandidate {
  name: string;
  downloadUrl: string;
  label: string;
  fileType: string;
  installType: PackageInstallType | string;
  score: number;
  reason: string;
}

export interface RejectedReleaseAsset {
  name: string;
  reason: string;
}

export interface GitHubReleaseInfo {
  repo: string;
  releaseName: string;
  tagName: string;
  releaseUrl: string;
  publishedAt: string | null;
  selectedAsset: ReleaseAssetCandidate | null;
  alternativeAssets: ReleaseAssetCandidate[];
  rejectedAssets: RejectedReleaseAsset[];
}

export interface AppUpdateSnapshot {
  status: string;
  message: string;
  currentVersion: string;
  latestVersion: string | null;
  minimumSupportedVersion: string | null;
  releaseNotes: string | null;
  publishedAt: string | null;
  updateChannel: string;
  releaseTag: string | null;
  releaseUrl: string | null;
  selectedAssetName: string | null;
  selectedAssetReason: string | null;
  selectedAssetUrl: string | null;
  selectedAssetSize: number | null;
  manualFallbackName: string | null;
  manualFallbackReason: string | null;
  manualFallbackUrl: string | null;
  manualFallbackSize: number | null;
}

export interface AppUpdateProgressPayload {
  stage: 'started' | 'progress' | 'finished' | string;
  downloadedBytes: number;
  totalBytes: number | null;
  progressPercent: number | null;
  message: string;
}

export interface AnalyticsEventRequest {
  apiKey: string;
  apiHost: string;
  eventName: string;
  distinctId: string;
  timestamp?: string | null;
  personProfiles?: string | null;
  properties?: unknown;
}

export interface SupportSubmissionRequest {
  kind: string;
  email: string;
  subject?: string | null;
  message: string;
  pluginUrl?: string | null;
  obsVersion?: string | null;
  appVersion: string;
  installId: string;
  platform: string;
}

export interface SupportSubmissionResult {
  ok: boolean;
  message: string | null;
}
