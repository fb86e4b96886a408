/*
 * Declares the catalogue entry record and the records nested inside it: packages, setup actions,
 * primary entry files and an install strategy. Each struct is plain data with a defaulted equality
 * operator. Next to each struct, a RecordTraits specialization gives the record's name and a tuple
 * that binds each JSON key to a member pointer, wrapped in required, defaulted, optional or
 * optional_defaulted. catalog.cpp reads entries with model::Codec<PluginCatalogEntry>. The nested
 * structs carry their own traits because PluginCatalogEntry holds them in vectors and optionals.
 */
#pragma once
// Catalogue entry records. They are read from the built-in catalogue text
// and written into the start-up snapshot; nothing else reads or writes them.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/enums.hpp"
#include "model/record.hpp"

namespace velkin::model {

// One downloadable package of an entry. The member defaults (Windows, Zip, Archive, not
// recommended) are what a freshly constructed value holds.
struct PluginPackage {
    std::string id;
    PluginPlatform os = PluginPlatform::Windows;
    std::string label;
    PackageFileType fileType = PackageFileType::Zip;
    PackageInstallType installType = PackageInstallType::Archive;
    std::string downloadUrl;
    bool recommended = false;
    std::vector<std::string> notes;
    // The defaulted == compares members in declaration order, including the notes vector element
    // by element.
    bool operator==(const PluginPackage&) const = default;
};

template <>
struct RecordTraits<PluginPackage> {
    static constexpr std::string_view name = "PluginPackage";
    using R = PluginPackage;
    // Every key equals its member's name. Only recommended and notes are defaulted; the other six
    // are required.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("os", &R::os), required("label", &R::label),
        required("fileType", &R::fileType), required("installType", &R::installType),
        required("downloadUrl", &R::downloadUrl), defaulted("recommended", &R::recommended),
        defaulted("notes", &R::notes));
};

struct PluginSetupAction {
    std::string kind;
    std::string label;
    std::string description;
    // An empty optional here stays distinct from an empty string.
    std::optional<std::string> entryRole;
    bool operator==(const PluginSetupAction&) const = default;
};

template <>
struct RecordTraits<PluginSetupAction> {
    static constexpr std::string_view name = "PluginSetupAction";
    using R = PluginSetupAction;
    // entryRole is this record's only optional_defaulted key; the other three are required.
    static constexpr auto fields =
        std::make_tuple(required("kind", &R::kind), required("label", &R::label),
                        required("description", &R::description), optional_defaulted("entryRole", &R::entryRole));
};

struct PluginPrimaryEntryFile {
    std::string role;
    std::string label;
    std::string relativePath;
    bool operator==(const PluginPrimaryEntryFile&) const = default;
};

template <>
struct RecordTraits<PluginPrimaryEntryFile> {
    static constexpr std::string_view name = "PluginPrimaryEntryFile";
    using R = PluginPrimaryEntryFile;
    // All three keys are required; the struct has no optional parts.
    static constexpr auto fields = std::make_tuple(required("role", &R::role), required("label", &R::label),
                                                   required("relativePath", &R::relativePath));
};

struct PluginInstallStrategy {
    // Every member can be absent: kind is an optional, and the three hint lists are defaulted
    // keys.
    std::optional<InstallStrategyKind> kind;
    std::vector<std::string> moduleNameAliases;
    std::vector<std::string> binaryNameHints;
    std::vector<std::string> resourceDirHints;
    bool operator==(const PluginInstallStrategy&) const = default;
};

template <>
struct RecordTraits<PluginInstallStrategy> {
    static constexpr std::string_view name = "PluginInstallStrategy";
    using R = PluginInstallStrategy;
    static constexpr auto fields =
        std::make_tuple(optional("kind", &R::kind), defaulted("moduleNameAliases", &R::moduleNameAliases),
                        defaulted("binaryNameHints", &R::binaryNameHints),
                        defaulted("resourceDirHints", &R::resourceDirHints));
};

// Always-present text is kept as std::string, and text that may be missing as
// std::optional<std::string>. downloadCount is a string, while downloadCountRaw and githubStars
// are optional unsigned 64-bit numbers.
struct PluginCatalogEntry {
    std::string id;
    std::string moduleName;
    std::string name;
    std::string tagline;
    std::string description;
    std::string longDescription;
    std::string author;
    std::string version;
    std::vector<PluginPlatform> supportedPlatforms;
    std::string supportedOBSVersions;
    std::string minOBSVersion;
    std::optional<std::string> maxOBSVersion;
    std::string category;
    std::string homepageUrl;
    std::optional<std::string> sourceUrl;
    std::optional<std::string> officialObsUrl;
    std::optional<std::string> githubUrl;
    std::optional<std::string> releaseUrl;
    std::optional<std::string> githubRepo;
    std::optional<std::string> githubReleaseUrl;
    std::optional<std::string> githubReleaseTag;
    std::optional<std::string> updatedAt;
    std::optional<ResourceInstallType> resourceInstallType;
    std::optional<std::string> installType;
    std::optional<CatalogPackageType> packageType;
    std::optional<std::string> fileType;
    std::optional<std::string> resourceType;
    std::optional<std::string> verifiedSource;
    std::optional<std::uint64_t> downloadCountRaw;
    std::optional<std::uint64_t> githubStars;
    std::vector<std::string> searchTags;
    std::vector<std::string> preferredAssetPatterns;
    std::optional<PackageInstallType> fallbackInstallType;
    std::string iconKey;
    std::optional<std::string> iconUrl;
    std::vector<std::string> screenshots;
    std::vector<std::string> installNotes;
    // All four flags start false. verified, featured and guideOnly are required keys, while
    // downloadButtonPresent is defaulted.
    bool verified = false;
    bool featured = false;
    bool guideOnly = false;
    bool downloadButtonPresent = false;
    std::optional<std::string> manualInstallUrl;
    std::optional<std::string> managedExtractPath;
    std::vector<PluginPrimaryEntryFile> primaryEntryFiles;
    std::vector<std::string> installInstructions;
    std::vector<std::string> obsFollowupSteps;
    std::vector<PluginSetupAction> setupActions;
    std::optional<std::string> statusNote;
    std::string lastUpdated;
    std::string downloadCount;
    std::string accentFrom;
    std::string accentTo;
    std::optional<PluginInstallStrategy> installStrategy;
    std::vector<PluginPackage> packages;
    // Equality reaches into the nested packages, setup actions, entry files and install strategy,
    // because each of those structs defaults its own ==.
    bool operator==(const PluginCatalogEntry&) const = default;
};

template <>
struct RecordTraits<PluginCatalogEntry> {
    static constexpr std::string_view name = "PluginCatalogEntry";
    using R = PluginCatalogEntry;
    // Keys are listed in the same order as the members. supportedOBSVersions, minOBSVersion and
    // maxOBSVersion carry a third string, the same key spelled with Obs in place of OBS.
    // screenshots, installNotes and packages are required lists, while the other lists are
    // defaulted.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("moduleName", &R::moduleName), required("name", &R::name),
        required("tagline", &R::tagline), required("description", &R::description),
        required("longDescription", &R::longDescription), required("author", &R::author),
        required("version", &R::version), required("supportedPlatforms", &R::supportedPlatforms),
        required("supportedOBSVersions", &R::supportedOBSVersions, "supportedObsVersions"),
        required("minOBSVersion", &R::minOBSVersion, "minObsVersion"),
        optional("maxOBSVersion", &R::maxOBSVersion, "maxObsVersion"), required("category", &R::category),
        required("homepageUrl", &R::homepageUrl), optional("sourceUrl", &R::sourceUrl),
        optional("officialObsUrl", &R::officialObsUrl), optional("githubUrl", &R::githubUrl),
        optional("releaseUrl", &R::releaseUrl), optional("githubRepo", &R::githubRepo),
        optional("githubReleaseUrl", &R::githubReleaseUrl), optional("githubReleaseTag", &R::githubReleaseTag),
        optional("updatedAt", &R::updatedAt), optional_defaulted("resourceInstallType", &R::resourceInstallType),
        optional("installType", &R::installType), optional_defaulted("packageType", &R::packageType),
        optional("fileType", &R::fileType), optional("resourceType", &R::resourceType),
        optional("verifiedSource", &R::verifiedSource), optional("downloadCountRaw", &R::downloadCountRaw),
        optional("githubStars", &R::githubStars), defaulted("searchTags", &R::searchTags),
        defaulted("preferredAssetPatterns", &R::preferredAssetPatterns),
        optional("fallbackInstallType", &R::fallbackInstallType), required("iconKey", &R::iconKey),
        optional("iconUrl", &R::iconUrl), required("screenshots", &R::screenshots),
        required("installNotes", &R::installNotes), required("verified", &R::verified),
        required("featured", &R::featured), required("guideOnly", &R::guideOnly),
        defaulted("downloadButtonPresent", &R::downloadButtonPresent),
        optional("manualInstallUrl", &R::manualInstallUrl),
        optional_defaulted("managedExtractPath", &R::managedExtractPath),
        defaulted("primaryEntryFiles", &R::primaryEntryFiles),
        defaulted("installInstructions", &R::installInstructions),
        defaulted("obsFollowupSteps", &R::obsFollowupSteps), defaulted("setupActions", &R::setupActions),
        optional("statusNote", &R::statusNote), required("lastUpdated", &R::lastUpdated),
        required("downloadCount", &R::downloadCount), required("accentFrom", &R::accentFrom),
        required("accentTo", &R::accentTo), optional_defaulted("installStrategy", &R::installStrategy),
        required("packages", &R::packages));
};

}  // namespace velkin::model
