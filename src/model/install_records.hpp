/*
 * Declares the plain records the install engine exchanges: install, uninstall and cancel replies,
 * the install request, the review plan, progress events, and the release assets chosen from. Each
 * record is followed by a RecordTraits specialization that pairs every JSON key with the member it
 * fills and marks the key required or optional. In this file every optional(...) entry sits on an
 * OptString or std::optional member, and every required(...) entry sits on a plain one. The
 * GitHubApi records use the service's snake_case keys as member names, while the others use
 * camelCase keys.
 */
#pragma once
// The install engine's records: the install and uninstall commands' arguments
// and replies, the review plan, the release assets chosen from, the progress
// event, and the release service's reply they are read from.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/enums.hpp"
#include "model/record.hpp"
#include "model/state_records.hpp"

namespace velkin::model {

// ---- install command records ---------------------------------------------------

struct InstallRequest {
    // The only required key of a request; packageId, overwrite and the two asset keys may be left
    // out.
    std::string pluginId;
    OptString packageId;
    // Optional rather than a plain bool, so a request that omits the key stays distinguishable
    // from one that sends false.
    std::optional<bool> overwrite;
    OptString githubAssetName;
    OptString githubAssetUrl;
};

// Each entry pairs a JSON key with the member it fills; required(...) keys must be present, while
// optional(...) keys may be absent and leave their member empty.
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
    // A default-built plan reports Ambiguous until its kind is set.
    ReviewDetectedKind detectedKind = ReviewDetectedKind::Ambiguous;
    std::string summary;
    std::string nextAction;
    // Required, so the key must be present even when the plan holds no items.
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
    // Every flag starts false, so a default-built response reads as a failure that started no
    // installer and needs no restart; the four flags and message are required keys, and the rest
    // are optional.
    bool success = false;
    OptString code;
    std::string message;
    std::optional<InstalledPluginRecord> installedPlugin;
    OptString manualInstallerPath;
    OptString downloadPath;
    bool installerStarted = false;
    bool canOpenInstallerManually = false;
    bool requiresRestart = false;
    // Optional list, so a reply that reports no conflicts is distinct from one that reports an
    // empty list.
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
    // Both counts are unsigned 64-bit and start at zero, so a default-built reply reports nothing
    // removed.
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
    // A default-built candidate claims the Zip file type and the Archive install type, with score
    // 0.
    PackageFileType fileType = PackageFileType::Zip;
    PackageInstallType installType = PackageInstallType::Archive;
    std::int32_t score = 0;
    std::string reason;
    // The length the release states for the file, when it states one: the
    // download must be exactly that long. Not part of the JSON form.
    std::optional<std::uint64_t> statedSize = std::nullopt;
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
    // Optional, since a release may have no chosen asset; alternativeAssets and rejectedAssets are
    // required keys that must be present even when empty.
    std::optional<ReleaseAssetCandidate> selectedAsset;
    std::vector<ReleaseAssetCandidate> alternativeAssets;
    std::vector<RejectedReleaseAsset> rejectedAssets;
    // The API address the release was read from: where its asset downloads
    // began. Not part of the JSON form.
    std::string requestUrl;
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
    // One byte wide, so it holds 0 to 255.
    std::uint8_t progress = 0;
    std::string message;
    OptString detail;
    // Optional, so an event that leaves it out differs from one that sends false.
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

// ---- GitHub release reply ------------------------------------------------------------

struct GitHubApiAsset {
    // Member names are the reply's snake_case keys, so each traits key below matches its member
    // name exactly.
    std::string name;
    std::string browser_download_url;
    OptString content_type;
    // A required key, unlike content_type; a default-built asset reports size 0.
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
    // The release name may be absent, while tag_name, html_url and assets must be present.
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

}  // namespace velkin::model
