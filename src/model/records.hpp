#pragma once
// The records that cross module and process boundaries: the state file,
// command arguments and replies, events and service bodies. Member
// initializers are the defaults of defaulted fields.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/enums.hpp"
#include "model/record.hpp"
#include "model/target_platform.hpp"

namespace velkin::model {

using OptString = std::optional<std::string>;
using StringList = std::vector<std::string>;

// ---- settings ---------------------------------------------------------------

struct AppSettings {
    OptString obsPath;
    bool setupCompleted = false;
    bool launchOnStartup = true;
    bool minimizeToTray = false;
    std::string language = "English (US)";
    bool autoDetectObsVersion = true;
    std::string installScope = "user";
    std::string theme = "dark";
    std::string accentColor = "purple";
    bool autoUpdatePlugins = true;
    bool betaUpdates = false;
    bool desktopNotifications = true;
    bool releaseNotifications = true;
    bool developerNews = false;
    bool developerMode = false;

    static AppSettings make_default() { return {}; }
    bool operator==(const AppSettings&) const = default;
};

template <>
struct RecordTraits<AppSettings> {
    static constexpr std::string_view name = "AppSettings";
    using R = AppSettings;
    static constexpr auto fields = std::make_tuple(
        optional_defaulted("obsPath", &R::obsPath), defaulted("setupCompleted", &R::setupCompleted),
        defaulted("launchOnStartup", &R::launchOnStartup), defaulted("minimizeToTray", &R::minimizeToTray),
        defaulted("language", &R::language), defaulted("autoDetectObsVersion", &R::autoDetectObsVersion),
        defaulted("installScope", &R::installScope), defaulted("theme", &R::theme),
        defaulted("accentColor", &R::accentColor), defaulted("autoUpdatePlugins", &R::autoUpdatePlugins),
        defaulted("betaUpdates", &R::betaUpdates), defaulted("desktopNotifications", &R::desktopNotifications),
        defaulted("releaseNotifications", &R::releaseNotifications), defaulted("developerNews", &R::developerNews),
        defaulted("developerMode", &R::developerMode));
};

// ---- state file -------------------------------------------------------------

struct InstallBackupRecord {
    std::string backupRoot;
    StringList overwrittenFiles;
    StringList createdFiles;
    bool operator==(const InstallBackupRecord&) const = default;
};

template <>
struct RecordTraits<InstallBackupRecord> {
    static constexpr std::string_view name = "InstallBackupRecord";
    using R = InstallBackupRecord;
    static constexpr auto fields = std::make_tuple(required("backupRoot", &R::backupRoot),
                                                   defaulted("overwrittenFiles", &R::overwrittenFiles),
                                                   defaulted("createdFiles", &R::createdFiles));
};

struct InstalledPluginRecord {
    std::string pluginId;
    std::string installedVersion;
    std::string installedAt;
    bool managed = true;
    std::string installLocation;
    StringList installedFiles;
    InstalledPluginStatus status = InstalledPluginStatus::Installed;
    InstalledPluginSourceType sourceType = InstalledPluginSourceType::Archive;
    InstallKind installKind = InstallKind::Full;
    OptString packageId;
    OptString downloadPath;
    std::optional<InstallMethod> installMethod;
    std::optional<InstallBackupRecord> backup;
    std::optional<VerificationStatus> verificationStatus;
    OptString lastVerifiedAt;
    bool operator==(const InstalledPluginRecord&) const = default;
};

template <>
struct RecordTraits<InstalledPluginRecord> {
    static constexpr std::string_view name = "InstalledPluginRecord";
    using R = InstalledPluginRecord;
    static constexpr auto fields = std::make_tuple(
        required("pluginId", &R::pluginId), required("installedVersion", &R::installedVersion),
        required("installedAt", &R::installedAt), defaulted("managed", &R::managed),
        required("installLocation", &R::installLocation), required("installedFiles", &R::installedFiles),
        required("status", &R::status), required("sourceType", &R::sourceType),
        required("installKind", &R::installKind), optional("packageId", &R::packageId),
        optional("downloadPath", &R::downloadPath), optional_defaulted("installMethod", &R::installMethod),
        optional_defaulted("backup", &R::backup), optional_defaulted("verificationStatus", &R::verificationStatus),
        optional_defaulted("lastVerifiedAt", &R::lastVerifiedAt));
};

struct InstallHistoryEntry {
    std::string pluginId;
    std::string pluginName;
    OptString version;
    InstallHistoryAction action = InstallHistoryAction::Install;
    bool managed = false;
    OptString installLocation;
    std::string message;
    std::string timestamp;
    usize fileCount = 0;
    OptString backupRoot;
    std::optional<VerificationStatus> verificationStatus;
    bool operator==(const InstallHistoryEntry&) const = default;
};

template <>
struct RecordTraits<InstallHistoryEntry> {
    static constexpr std::string_view name = "InstallHistoryEntry";
    using R = InstallHistoryEntry;
    static constexpr auto fields = std::make_tuple(
        required("pluginId", &R::pluginId), required("pluginName", &R::pluginName), optional("version", &R::version),
        required("action", &R::action), required("managed", &R::managed),
        optional("installLocation", &R::installLocation), required("message", &R::message),
        required("timestamp", &R::timestamp), required("fileCount", &R::fileCount),
        optional("backupRoot", &R::backupRoot), optional("verificationStatus", &R::verificationStatus));
};

struct PersistedState {
    AppSettings settings;
    std::map<std::string, InstalledPluginRecord> installedPlugins;
    std::vector<InstallHistoryEntry> installHistory;
    bool operator==(const PersistedState&) const = default;
};

template <>
struct RecordTraits<PersistedState> {
    static constexpr std::string_view name = "PersistedState";
    using R = PersistedState;
    static constexpr auto fields =
        std::make_tuple(required("settings", &R::settings), defaulted("installedPlugins", &R::installedPlugins),
                        defaulted("installHistory", &R::installHistory));
};

// ---- install command records ---------------------------------------------------

struct InstallRequest {
    std::string pluginId;
    OptString packageId;
    std::optional<bool> overwrite;
    OptString githubAssetName;
    OptString githubAssetUrl;
};

template <>
struct RecordTraits<InstallRequest> {
    static constexpr std::string_view name = "InstallRequest";
    using R = InstallRequest;
    static constexpr auto fields = std::make_tuple(
        required("pluginId", &R::pluginId), optional("packageId", &R::packageId),
        optional("overwrite", &R::overwrite), optional("githubAssetName", &R::githubAssetName),
        optional("githubAssetUrl", &R::githubAssetUrl));
};

struct InstallReviewItem {
    std::string sourcePath;
    std::string proposedDestination;
    std::string reason;
};

template <>
struct RecordTraits<InstallReviewItem> {
    static constexpr std::string_view name = "InstallReviewItem";
    using R = InstallReviewItem;
    static constexpr auto fields = std::make_tuple(required("sourcePath", &R::sourcePath),
                                                   required("proposedDestination", &R::proposedDestination),
                                                   required("reason", &R::reason));
};

struct InstallReviewPlan {
    ReviewDetectedKind detectedKind = ReviewDetectedKind::Ambiguous;
    std::string summary;
    std::string nextAction;
    std::vector<InstallReviewItem> items;
};

template <>
struct RecordTraits<InstallReviewPlan> {
    static constexpr std::string_view name = "InstallReviewPlan";
    using R = InstallReviewPlan;
    static constexpr auto fields =
        std::make_tuple(required("detectedKind", &R::detectedKind), required("summary", &R::summary),
                        required("nextAction", &R::nextAction), required("items", &R::items));
};

struct InstallPluginResponse {
    bool success = false;
    OptString code;
    std::string message;
    std::optional<InstalledPluginRecord> installedPlugin;
    OptString manualInstallerPath;
    OptString downloadPath;
    bool installerStarted = false;
    bool canOpenInstallerManually = false;
    bool requiresRestart = false;
    std::optional<StringList> conflicts;
    std::optional<InstallReviewPlan> reviewPlan;
    OptString selectedAssetName;
    OptString selectedAssetReason;
    OptString githubReleaseUrl;
};

template <>
struct RecordTraits<InstallPluginResponse> {
    static constexpr std::string_view name = "InstallPluginResponse";
    using R = InstallPluginResponse;
    static constexpr auto fields = std::make_tuple(
        required("success", &R::success), optional("code", &R::code), required("message", &R::message),
        optional("installedPlugin", &R::installedPlugin), optional("manualInstallerPath", &R::manualInstallerPath),
        optional("downloadPath", &R::downloadPath), required("installerStarted", &R::installerStarted),
        required("canOpenInstallerManually", &R::canOpenInstallerManually),
        required("requiresRestart", &R::requiresRestart), optional("conflicts", &R::conflicts),
        optional("reviewPlan", &R::reviewPlan), optional("selectedAssetName", &R::selectedAssetName),
        optional("selectedAssetReason", &R::selectedAssetReason), optional("githubReleaseUrl", &R::githubReleaseUrl));
};

struct UninstallPluginResponse {
    bool success = false;
    std::string message;
    std::uint64_t removedFiles = 0;
    std::uint64_t removedDirectories = 0;
};

template <>
struct RecordTraits<UninstallPluginResponse> {
    static constexpr std::string_view name = "UninstallPluginResponse";
    using R = UninstallPluginResponse;
    static constexpr auto fields =
        std::make_tuple(required("success", &R::success), required("message", &R::message),
                        required("removedFiles", &R::removedFiles), required("removedDirectories", &R::removedDirectories));
};

struct CancelInstallResponse {
    bool canceled = false;
    std::string message;
};

template <>
struct RecordTraits<CancelInstallResponse> {
    static constexpr std::string_view name = "CancelInstallResponse";
    using R = CancelInstallResponse;
    static constexpr auto fields = std::make_tuple(required("canceled", &R::canceled), required("message", &R::message));
};

struct ReleaseAssetCandidate {
    std::string name;
    std::string downloadUrl;
    std::string label;
    PackageFileType fileType = PackageFileType::Zip;
    PackageInstallType installType = PackageInstallType::Archive;
    std::int32_t score = 0;
    std::string reason;
};

template <>
struct RecordTraits<ReleaseAssetCandidate> {
    static constexpr std::string_view name = "ReleaseAssetCandidate";
    using R = ReleaseAssetCandidate;
    static constexpr auto fields = std::make_tuple(
        required("name", &R::name), required("downloadUrl", &R::downloadUrl), required("label", &R::label),
        required("fileType", &R::fileType), required("installType", &R::installType), required("score", &R::score),
        required("reason", &R::reason));
};

struct RejectedReleaseAsset {
    std::string name;
    std::string reason;
};

template <>
struct RecordTraits<RejectedReleaseAsset> {
    static constexpr std::string_view name = "RejectedReleaseAsset";
    using R = RejectedReleaseAsset;
    static constexpr auto fields = std::make_tuple(required("name", &R::name), required("reason", &R::reason));
};

struct GitHubReleaseInfo {
    std::string repo;
    std::string releaseName;
    std::string tagName;
    std::string releaseUrl;
    OptString publishedAt;
    std::optional<ReleaseAssetCandidate> selectedAsset;
    std::vector<ReleaseAssetCandidate> alternativeAssets;
    std::vector<RejectedReleaseAsset> rejectedAssets;
};

template <>
struct RecordTraits<GitHubReleaseInfo> {
    static constexpr std::string_view name = "GitHubReleaseInfo";
    using R = GitHubReleaseInfo;
    static constexpr auto fields = std::make_tuple(
        required("repo", &R::repo), required("releaseName", &R::releaseName), required("tagName", &R::tagName),
        required("releaseUrl", &R::releaseUrl), optional("publishedAt", &R::publishedAt),
        optional("selectedAsset", &R::selectedAsset), required("alternativeAssets", &R::alternativeAssets),
        required("rejectedAssets", &R::rejectedAssets));
};

struct InstallProgressPayload {
    std::string pluginId;
    std::string stage;
    std::uint8_t progress = 0;
    std::string message;
    OptString detail;
    std::optional<bool> terminal;
};

template <>
struct RecordTraits<InstallProgressPayload> {
    static constexpr std::string_view name = "InstallProgressPayload";
    using R = InstallProgressPayload;
    static constexpr auto fields =
        std::make_tuple(required("pluginId", &R::pluginId), required("stage", &R::stage),
                        required("progress", &R::progress), required("message", &R::message),
                        optional("detail", &R::detail), optional("terminal", &R::terminal));
};

// ---- state and detection replies -------------------------------------------------

struct ObsDetectionState {
    std::string platform = std::string(kTargetPlatform);
    OptString storedPath;
    OptString detectedPath;
    OptString obsVersion;
    OptString installTargetPath;
    OptString installTargetLabel;
    OptString validationKind;
    bool isValid = false;
    bool isSupported = false;
    bool requiresManualSelection = false;
    std::string message;
    StringList checkedPaths;
    bool operator==(const ObsDetectionState&) const = default;
};

template <>
struct RecordTraits<ObsDetectionState> {
    static constexpr std::string_view name = "ObsDetectionState";
    using R = ObsDetectionState;
    static constexpr auto fields = std::make_tuple(
        required("platform", &R::platform), optional("storedPath", &R::storedPath),
        optional("detectedPath", &R::detectedPath), optional("obsVersion", &R::obsVersion),
        optional("installTargetPath", &R::installTargetPath), optional("installTargetLabel", &R::installTargetLabel),
        optional("validationKind", &R::validationKind), required("isValid", &R::isValid),
        required("isSupported", &R::isSupported), required("requiresManualSelection", &R::requiresManualSelection),
        required("message", &R::message), required("checkedPaths", &R::checkedPaths));
};

struct MaintenanceResponse {
    std::string message;
    OptString path;
    std::optional<std::uint64_t> count;
};

template <>
struct RecordTraits<MaintenanceResponse> {
    static constexpr std::string_view name = "MaintenanceResponse";
    using R = MaintenanceResponse;
    static constexpr auto fields =
        std::make_tuple(required("message", &R::message), optional("path", &R::path), optional("count", &R::count));
};

// ---- GitHub release reply ------------------------------------------------------------

struct GitHubApiAsset {
    std::string name;
    std::string browser_download_url;
    OptString content_type;
    std::uint64_t size = 0;
};

template <>
struct RecordTraits<GitHubApiAsset> {
    static constexpr std::string_view name = "GitHubApiAsset";
    using R = GitHubApiAsset;
    static constexpr auto fields =
        std::make_tuple(required("name", &R::name), required("browser_download_url", &R::browser_download_url),
                        optional("content_type", &R::content_type), required("size", &R::size));
};

struct GitHubApiRelease {
    std::string tag_name;
    OptString name;
    std::string html_url;
    OptString published_at;
    std::vector<GitHubApiAsset> assets;
};

template <>
struct RecordTraits<GitHubApiRelease> {
    static constexpr std::string_view name = "GitHubApiRelease";
    using R = GitHubApiRelease;
    static constexpr auto fields =
        std::make_tuple(required("tag_name", &R::tag_name), optional("name", &R::name),
                        required("html_url", &R::html_url), optional("published_at", &R::published_at),
                        required("assets", &R::assets));
};

// ---- update records ------------------------------------------------------------------

struct UpdateMetadataResponse {
    std::string latestVersion;
    std::string minimumSupportedVersion;
    std::string releaseNotes;
    OptString publishedAt;
    std::string releaseTag;
    std::string releaseUrl;
    std::string channel;
    OptString status;
    OptString message;
    OptString selectedAssetName;
    OptString selectedAssetReason;
    OptString selectedAssetUrl;
    std::optional<std::uint64_t> selectedAssetSize;
    OptString manualFallbackName;
    OptString manualFallbackReason;
    OptString manualFallbackUrl;
    std::optional<std::uint64_t> manualFallbackSize;
};

template <>
struct RecordTraits<UpdateMetadataResponse> {
    static constexpr std::string_view name = "UpdateMetadataResponse";
    using R = UpdateMetadataResponse;
    static constexpr auto fields = std::make_tuple(
        required("latestVersion", &R::latestVersion), required("minimumSupportedVersion", &R::minimumSupportedVersion),
        required("releaseNotes", &R::releaseNotes), optional("publishedAt", &R::publishedAt),
        required("releaseTag", &R::releaseTag), required("releaseUrl", &R::releaseUrl),
        required("channel", &R::channel), optional("status", &R::status), optional("message", &R::message),
        optional("selectedAssetName", &R::selectedAssetName), optional("selectedAssetReason", &R::selectedAssetReason),
        optional("selectedAssetUrl", &R::selectedAssetUrl), optional("selectedAssetSize", &R::selectedAssetSize),
        optional("manualFallbackName", &R::manualFallbackName),
        optional("manualFallbackReason", &R::manualFallbackReason),
        optional("manualFallbackUrl", &R::manualFallbackUrl), optional("manualFallbackSize", &R::manualFallbackSize));
};

struct AppUpdateSnapshot {
    std::string status;
    std::string message;
    std::string currentVersion;
    OptString latestVersion;
    OptString minimumSupportedVersion;
    OptString releaseNotes;
    OptString publishedAt;
    std::string updateChannel;
    OptString releaseTag;
    OptString releaseUrl;
    OptString selectedAssetName;
    OptString selectedAssetReason;
    OptString selectedAssetUrl;
    std::optional<std::uint64_t> selectedAssetSize;
    OptString manualFallbackName;
    OptString manualFallbackReason;
    OptString manualFallbackUrl;
    std::optional<std::uint64_t> manualFallbackSize;
    bool operator==(const AppUpdateSnapshot&) const = default;
};

template <>
struct RecordTraits<AppUpdateSnapshot> {
    static constexpr std::string_view name = "AppUpdateSnapshot";
    using R = AppUpdateSnapshot;
    static constexpr auto fields = std::make_tuple(
        required("status", &R::status), required("message", &R::message),
        required("currentVersion", &R::currentVersion), optional("latestVersion", &R::latestVersion),
        optional("minimumSupportedVersion", &R::minimumSupportedVersion), optional("releaseNotes", &R::releaseNotes),
        optional("publishedAt", &R::publishedAt), required("updateChannel", &R::updateChannel),
        optional("releaseTag", &R::releaseTag), optional("releaseUrl", &R::releaseUrl),
        optional("selectedAssetName", &R::selectedAssetName), optional("selectedAssetReason", &R::selectedAssetReason),
        optional("selectedAssetUrl", &R::selectedAssetUrl), optional("selectedAssetSize", &R::selectedAssetSize),
        optional("manualFallbackName", &R::manualFallbackName),
        optional("manualFallbackReason", &R::manualFallbackReason),
        optional("manualFallbackUrl", &R::manualFallbackUrl), optional("manualFallbackSize", &R::manualFallbackSize));
};

struct AppUpdateProgressPayload {
    std::string stage;
    std::uint64_t downloadedBytes = 0;
    std::optional<std::uint64_t> totalBytes;
    std::optional<double> progressPercent;
    std::string message;
};

template <>
struct RecordTraits<AppUpdateProgressPayload> {
    static constexpr std::string_view name = "AppUpdateProgressPayload";
    using R = AppUpdateProgressPayload;
    static constexpr auto fields = std::make_tuple(
        required("stage", &R::stage), required("downloadedBytes", &R::downloadedBytes),
        optional("totalBytes", &R::totalBytes), optional("progressPercent", &R::progressPercent),
        required("message", &R::message));
};

// Percent done, present only when a non-zero total is known; clamped to 0..100.
std::optional<double> update_progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// ---- support and analytics -----------------------------------------------------------------

struct AnalyticsEventRequest {
    std::string apiKey;
    std::string apiHost;
    std::string eventName;
    std::string distinctId;
    OptString timestamp;
    OptString personProfiles;
    json::Value properties;  // any JSON value; null when missing
};

template <>
struct RecordTraits<AnalyticsEventRequest> {
    static constexpr std::string_view name = "AnalyticsEventRequest";
    using R = AnalyticsEventRequest;
    static constexpr auto fields = std::make_tuple(
        required("apiKey", &R::apiKey), required("apiHost", &R::apiHost), required("eventName", &R::eventName),
        required("distinctId", &R::distinctId), optional("timestamp", &R::timestamp),
        optional("personProfiles", &R::personProfiles), defaulted("properties", &R::properties));
};

struct SupportSubmissionRequest {
    std::string kind;
    std::string email;
    OptString subject;
    std::string message;
    OptString pluginUrl;
    OptString obsVersion;
    std::string appVersion;
    std::string installId;
    std::string platform;
};

template <>
struct RecordTraits<SupportSubmissionRequest> {
    static constexpr std::string_view name = "SupportSubmissionRequest";
    using R = SupportSubmissionRequest;
    static constexpr auto fields = std::make_tuple(
        required("kind", &R::kind), required("email", &R::email), optional("subject", &R::subject),
        required("message", &R::message), optional("pluginUrl", &R::pluginUrl), optional("obsVersion", &R::obsVersion),
        required("appVersion", &R::appVersion), required("installId", &R::installId), required("platform", &R::platform));
};

struct SupportSubmissionErrorPayload {
    OptString message;
    OptString field;
    OptString fallbackEmail;
    OptString fallbackMailto;

    // Compact text of the error object, as the support command's rejection.
    static std::string to_json_string(std::string message, OptString field, OptString fallbackEmail,
                                      OptString fallbackMailto);
};

template <>
struct RecordTraits<SupportSubmissionErrorPayload> {
    static constexpr std::string_view name = "SupportSubmissionErrorPayload";
    using R = SupportSubmissionErrorPayload;
    static constexpr auto fields =
        std::make_tuple(optional("message", &R::message), optional("field", &R::field),
                        optional("fallbackEmail", &R::fallbackEmail), optional("fallbackMailto", &R::fallbackMailto));
};

struct SupportSubmissionResponse {
    bool ok = false;
    OptString message;
    std::optional<SupportSubmissionErrorPayload> error;
};

template <>
struct RecordTraits<SupportSubmissionResponse> {
    static constexpr std::string_view name = "SupportSubmissionResponse";
    using R = SupportSubmissionResponse;
    static constexpr auto fields = std::make_tuple(required("ok", &R::ok), optional("message", &R::message),
                                                   optional("error", &R::error));
};

struct SupportSubmissionResult {
    bool ok = false;
    OptString message;
};

template <>
struct RecordTraits<SupportSubmissionResult> {
    static constexpr std::string_view name = "SupportSubmissionResult";
    using R = SupportSubmissionResult;
    static constexpr auto fields = std::make_tuple(required("ok", &R::ok), optional("message", &R::message));
};

}  // namespace velkin::model
