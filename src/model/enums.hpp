/*
 * Declares the program's enumerations, each followed by an EnumTraits specialization. The
 * specialization holds three lists. `names` gives the text written for each enumerator, in the
 * enumerators' declaration order. `accepted` gives the texts taken when reading. `aliases` maps
 * extra accepted texts to the enumerator they stand for. For most enums `accepted` is simply
 * `names` and `aliases` is empty. ResourceInstallType is the one type here whose accepted set is
 * wider. diagnostic_name gives a second, CamelCase wording for one enum.
 */
#pragma once
// The closed sets of names carried by the state file, the catalogue and the
// install replies. Values are written as their JSON names only.

#include <array>
#include <string_view>
#include <utility>

#include "model/record_fields.hpp"

namespace velkin::model {

// Gives each trait a zero-length `aliases` array, so every specialization has the member even when
// it adds no spellings. The macro is undefined at the end of the file so it does not reach
// including files.
#define VELKIN_ENUM_NO_ALIASES(E) \
    static constexpr std::array<std::pair<std::string_view, E>, 0> aliases{};

enum class InstalledPluginStatus { Installed, ManualStep, MissingFiles };
template <>
struct EnumTraits<InstalledPluginStatus> {
    static constexpr std::array<std::string_view, 3> names{"installed", "manual-step", "missing-files"};
    // A reference to `names`: reading takes exactly the texts that writing produces.
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(InstalledPluginStatus)
};

enum class InstalledPluginSourceType { Archive, ExternalInstaller, Script, StandaloneTool, Manual };
template <>
struct EnumTraits<InstalledPluginSourceType> {
    static constexpr std::array<std::string_view, 5> names{"archive", "external-installer", "script",
                                                           "standalone-tool", "manual"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(InstalledPluginSourceType)
};
// Name used in diagnostic lines ("source_type=ExternalInstaller").
constexpr std::string_view diagnostic_name(InstalledPluginSourceType t) {
    // Indexed by the enumerator's underlying value, so this list must keep the enum's order. For
    // example, ExternalInstaller is value 1 and gives "ExternalInstaller".
    constexpr std::array<std::string_view, 5> n{"Archive", "ExternalInstaller", "Script", "StandaloneTool", "Manual"};
    return n[static_cast<std::size_t>(t)];
}

// Adding an enumerator means adding its text to `names` at the same position and raising the array
// size. A size that is too small fails to compile, while a misplaced entry pairs the wrong text
// with the value.
enum class InstallKind { Full, Guided };
template <>
struct EnumTraits<InstallKind> {
    static constexpr std::array<std::string_view, 2> names{"full", "guided"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(InstallKind)
};

enum class InstallHistoryAction { Install, Update, Repair, Uninstall, Adopt };
template <>
struct EnumTraits<InstallHistoryAction> {
    static constexpr std::array<std::string_view, 5> names{"install", "update", "repair", "uninstall", "adopt"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(InstallHistoryAction)
};

enum class InstallMethod { Managed, Installer, External };
template <>
struct EnumTraits<InstallMethod> {
    static constexpr std::array<std::string_view, 3> names{"managed", "installer", "external"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(InstallMethod)
};

// "missing-files" also appears in InstalledPluginStatus. The two are separate types, so the same
// text maps to a different enumerator in each.
enum class VerificationStatus { Verified, Unverified, MissingFiles };
template <>
struct EnumTraits<VerificationStatus> {
    static constexpr std::array<std::string_view, 3> names{"verified", "unverified", "missing-files"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(VerificationStatus)
};

enum class PluginPlatform { Windows, Macos, Linux };
template <>
struct EnumTraits<PluginPlatform> {
    static constexpr std::array<std::string_view, 3> names{"windows", "macos", "linux"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(PluginPlatform)
};

enum class PackageInstallType { Archive, External, Guide };
template <>
struct EnumTraits<PackageInstallType> {
    static constexpr std::array<std::string_view, 3> names{"archive", "external", "guide"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(PackageInstallType)
};

enum class InstallStrategyKind { ObsPlugin, StandaloneTool, Hybrid };
template <>
struct EnumTraits<InstallStrategyKind> {
    static constexpr std::array<std::string_view, 3> names{"obs-plugin", "standalone-tool", "hybrid"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(InstallStrategyKind)
};

// Unlike the hyphenated names elsewhere, these texts use underscores.
enum class ResourceInstallType {
    NativePlugin,
    ScriptFile,
    ExternalInstaller,
    ZipExtract,
    BrowserSourceBundle,
    DockBundle,
    ThemeBundle,
    ManualGuide,
};
template <>
struct EnumTraits<ResourceInstallType> {
    static constexpr std::array<std::string_view, 8> names{
        "native_plugin", "script_file",  "external_installer", "zip_extract", "browser_source_bundle",
        "dock_bundle",   "theme_bundle", "manual_guide"};
    // The eight written names plus the three alias keys, so 8 + 3 = 11 entries. A text read here
    // but absent from `names` must also appear in `aliases` to map to an enumerator.
    static constexpr std::array<std::string_view, 11> accepted{
        "native_plugin",         "obs_script",         "script_file", "external_installer",
        "zip_extract",           "browser_source_bundle", "custom_dock_bundle", "dock_bundle",
        "theme_bundle",          "guide_only",         "manual_guide"};
    // Each extra spelling resolves to an existing enumerator. A file holding "obs_script" reads as
    // ScriptFile and is written back as "script_file".
    static constexpr std::array<std::pair<std::string_view, ResourceInstallType>, 3> aliases{{
        {"obs_script", ResourceInstallType::ScriptFile},
        {"custom_dock_bundle", ResourceInstallType::DockBundle},
        {"guide_only", ResourceInstallType::ManualGuide},
    }};
};

// The first eleven names match PackageFileType in the same order. This set adds "py", "lua" and
// "unknown".
enum class CatalogPackageType { Zip, TarGz, TarXz, Exe, Msi, Pkg, Dmg, Deb, Rpm, Appimage, Url, Py, Lua, Unknown };
template <>
struct EnumTraits<CatalogPackageType> {
    static constexpr std::array<std::string_view, 14> names{"zip", "tar.gz", "tar.xz", "exe", "msi",
                                                            "pkg", "dmg",    "deb",    "rpm", "appimage",
                                                            "url", "py",     "lua",    "unknown"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(CatalogPackageType)
};

enum class PackageFileType { Zip, TarGz, TarXz, Exe, Msi, Pkg, Dmg, Deb, Rpm, Appimage, Url };
template <>
struct EnumTraits<PackageFileType> {
    static constexpr std::array<std::string_view, 11> names{"zip", "tar.gz", "tar.xz", "exe", "msi", "pkg",
                                                            "dmg", "deb",    "rpm",    "appimage", "url"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(PackageFileType)
};

// Written only.
enum class ReviewDetectedKind { ObsPlugin, StandaloneTool, Ambiguous };
template <>
struct EnumTraits<ReviewDetectedKind> {
    // The first two texts match InstallStrategyKind's, but they belong to a separate enum type.
    static constexpr std::array<std::string_view, 3> names{"obs-plugin", "standalone-tool", "ambiguous"};
    static constexpr auto& accepted = names;
    VELKIN_ENUM_NO_ALIASES(ReviewDetectedKind)
};

#undef VELKIN_ENUM_NO_ALIASES

}  // namespace velkin::model
