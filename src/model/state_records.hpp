/*
 * Declares the records of the persisted state and, for each, a RecordTraits specialization that
 * names it and lists its keys as member pointers tagged required, defaulted, optional or
 * optional_defaulted. PersistedState is the top record: it holds the settings, a map of
 * InstalledPluginRecord values (each with an optional InstallBackupRecord) and a vector of
 * InstallHistoryEntry values. Each record's key spellings live only in its traits, one entry per
 * stored member. Every record has a defaulted operator==, so equality compares all members in
 * declaration order.
 */
#pragma once
// The state file: the settings, the installed add-ons with their backups,
// and the install history. Member initializers are the defaults of
// defaulted fields (older state files read a missing setting as its default).

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/enums.hpp"
#include "model/record.hpp"

namespace velkin::model {

// ---- settings ---------------------------------------------------------------

struct AppSettings {
    // The only setting with no initializer: it holds no value until set, and its traits entry is
    // optional_defaulted rather than defaulted.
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

    // The braces value-initialize the struct, so each member takes its initializer above and
    // obsPath holds no value.
    static AppSettings make_default() { return {}; }
    bool operator==(const AppSettings&) const = default;
};

template <>
struct RecordTraits<AppSettings> {
    static constexpr std::string_view name = "AppSettings";
    using R = AppSettings;
    // Each setting except obsPath is listed as defaulted, its key spelled exactly as the member
    // name.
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
    // Only backupRoot is required; the two file lists are defaulted, so a record without their
    // keys keeps their default-constructed values.
    static constexpr auto fields = std::make_tuple(required("backupRoot", &R::backupRoot),
                                                   defaulted("overwrittenFiles", &R::overwrittenFiles),
                                                   defaulted("createdFiles", &R::createdFiles));
};

struct InstalledPluginRecord {
    std::string pluginId;
    std::string installedVersion;
    std::string installedAt;
    // Listed as defaulted, so a record without the key reads as managed.
    bool managed = true;
    std::string installLocation;
    StringList installedFiles;
    // These three enum fields carry initializers but are listed as required, so those initializers
    // are not defaults for reading.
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
    // packageId and downloadPath are plain optional; the last five are optional_defaulted, the
    // same tag the settings use for obsPath.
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
    // Defaults to false here, while an installed record defaults managed to true.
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
    // No field of a history entry is defaulted: each key is either required or optional.
    static constexpr auto fields = std::make_tuple(
        required("pluginId", &R::pluginId), required("pluginName", &R::pluginName), optional("version", &R::version),
        required("action", &R::action), required("managed", &R::managed),
        optional("installLocation", &R::installLocation), required("message", &R::message),
        required("timestamp", &R::timestamp), required("fileCount", &R::fileCount),
        optional("backupRoot", &R::backupRoot), optional("verificationStatus", &R::verificationStatus));
};

struct PersistedState {
    AppSettings settings;
    // std::map holds one record per key and iterates in sorted key order, not in the order records
    // were inserted.
    std::map<std::string, InstalledPluginRecord> installedPlugins;
    // The vector keeps entries in the order they were appended.
    std::vector<InstallHistoryEntry> installHistory;
    bool operator==(const PersistedState&) const = default;
};

template <>
struct RecordTraits<PersistedState> {
    static constexpr std::string_view name = "PersistedState";
    using R = PersistedState;
    // Only settings is required; the add-on map and the history are defaulted, so a state file
    // without them yields an empty map and an empty vector.
    static constexpr auto fields =
        std::make_tuple(required("settings", &R::settings), defaulted("installedPlugins", &R::installedPlugins),
                        defaulted("installHistory", &R::installHistory));
};

}  // namespace velkin::model
