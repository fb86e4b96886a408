/*
 * Declares the update records with their RecordTraits: the service reply, the snapshot and the
 * progress payload, plus update_progress_percent. The reply and the snapshot each build their
 * field list by appending the eight shared asset and fallback entries from update_asset_fields<R>
 * after their own with std::tuple_cat, so those keys are spelled once and the members must keep
 * the same names in both structs.
 */
#pragma once
// The app update: the update service's metadata reply, the cached snapshot
// the page reads, and the download's progress event.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "model/record.hpp"

namespace velkin::model {

// The chosen asset and the manual fallback: the last fields of both the
// service's reply and the snapshot, named alike in each.
template <class R>
constexpr auto update_asset_fields() {
    // Works for any R with these eight members; the sizes are optional 64-bit counts and the rest
    // optional strings, so the whole block may be absent.
    return std::make_tuple(
        optional("selectedAssetName", &R::selectedAssetName), optional("selectedAssetReason", &R::selectedAssetReason),
        optional("selectedAssetUrl", &R::selectedAssetUrl), optional("selectedAssetSize", &R::selectedAssetSize),
        optional("manualFallbackName", &R::manualFallbackName),
        optional("manualFallbackReason", &R::manualFallbackReason),
        optional("manualFallbackUrl", &R::manualFallbackUrl), optional("manualFallbackSize", &R::manualFallbackSize));
}

// Of the reply's own nine fields only publishedAt, status and message are optional; the other six
// are required.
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
    static constexpr auto fields = std::tuple_cat(std::make_tuple(
        required("latestVersion", &R::latestVersion), required("minimumSupportedVersion", &R::minimumSupportedVersion),
        required("releaseNotes", &R::releaseNotes), optional("publishedAt", &R::publishedAt),
        required("releaseTag", &R::releaseTag), required("releaseUrl", &R::releaseUrl),
        required("channel", &R::channel), optional("status", &R::status), optional("message", &R::message)),
        update_asset_fields<R>());
};

// Only status, message, currentVersion and updateChannel are required, so a snapshot can be valid
// with none of the reply's data.
struct AppUpdateSnapshot {
    std::string status;
    std::string message;
    std::string currentVersion;
    OptString latestVersion;
    OptString minimumSupportedVersion;
    OptString releaseNotes;
    OptString publishedAt;
    // Named updateChannel here but channel in the reply; unlike the asset keys, the two names
    // differ.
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
    // The defaulted == compares every member, the asset fields included.
    bool operator==(const AppUpdateSnapshot&) const = default;
};

template <>
struct RecordTraits<AppUpdateSnapshot> {
    static constexpr std::string_view name = "AppUpdateSnapshot";
    using R = AppUpdateSnapshot;
    static constexpr auto fields = std::tuple_cat(std::make_tuple(
        required("status", &R::status), required("message", &R::message),
        required("currentVersion", &R::currentVersion), optional("latestVersion", &R::latestVersion),
        optional("minimumSupportedVersion", &R::minimumSupportedVersion), optional("releaseNotes", &R::releaseNotes),
        optional("publishedAt", &R::publishedAt), required("updateChannel", &R::updateChannel),
        optional("releaseTag", &R::releaseTag), optional("releaseUrl", &R::releaseUrl)),
        update_asset_fields<R>());
};

struct AppUpdateProgressPayload {
    std::string stage;
    std::uint64_t downloadedBytes = 0;
    std::optional<std::uint64_t> totalBytes;
    // The same optional form update_progress_percent returns: absent when the total is unknown or
    // zero.
    std::optional<double> progressPercent;
    std::string message;
};

template <>
struct RecordTraits<AppUpdateProgressPayload> {
    static constexpr std::string_view name = "AppUpdateProgressPayload";
    using R = AppUpdateProgressPayload;
    // stage, downloadedBytes and message are required; totalBytes and progressPercent may be
    // absent.
    static constexpr auto fields = std::make_tuple(
        required("stage", &R::stage), required("downloadedBytes", &R::downloadedBytes),
        optional("totalBytes", &R::totalBytes), optional("progressPercent", &R::progressPercent),
        required("message", &R::message));
};

// Percent done, present only when a non-zero total is known; clamped to 0..100.
std::optional<double> update_progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace velkin::model
