// Writes ui/api/types.ts, the front end's description of the records the
// native side sends and receives, from the record tables themselves, so the
// two sides cannot drift apart.
//
//   velkin-typesgen            print the file
//   velkin-typesgen --check F  exit 1 (and say so) when F differs
//   velkin-typesgen --write F  write F

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "catalog/records.hpp"
#include "installs/records/bootstrap.hpp"
#include "model/records.hpp"

namespace m = velkin::model;

namespace {

// The front end's name of each enumeration.
template <class E>
constexpr std::string_view enum_name = "";
#define VELKIN_TS_ENUM(E) \
    template <>           \
    constexpr std::string_view enum_name<m::E> = #E;
VELKIN_TS_ENUM(InstalledPluginStatus)
VELKIN_TS_ENUM(InstalledPluginSourceType)
VELKIN_TS_ENUM(InstallKind)
VELKIN_TS_ENUM(InstallHistoryAction)
VELKIN_TS_ENUM(InstallMethod)
VELKIN_TS_ENUM(VerificationStatus)
VELKIN_TS_ENUM(PluginPlatform)
VELKIN_TS_ENUM(PackageInstallType)
VELKIN_TS_ENUM(InstallStrategyKind)
VELKIN_TS_ENUM(ResourceInstallType)
VELKIN_TS_ENUM(CatalogPackageType)
VELKIN_TS_ENUM(PackageFileType)
VELKIN_TS_ENUM(ReviewDetectedKind)
#undef VELKIN_TS_ENUM

template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class U>
struct is_vector<std::vector<U>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class U>
struct is_string_map<std::map<std::string, U>> : std::true_type {};

template <class T>
std::string ts_type() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, velkin::json::Value>) {
        return "unknown";
    } else if constexpr (is_optional<T>::value) {
        return ts_type<typename T::value_type>() + " | null";
    } else if constexpr (is_vector<T>::value) {
        std::string inner = ts_type<typename T::value_type>();
        return inner.find('|') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    } else if constexpr (is_string_map<T>::value) {
        return "Record<string, " + ts_type<typename T::mapped_type>() + ">";
    } else if constexpr (m::is_enum_json<T>::value) {
        static_assert(!enum_name<T>.empty(), "name the enumeration in the list above");
        return std::string(enum_name<T>);
    } else {
        static_assert(m::is_record<T>::value, "no front-end form for this type");
        return std::string(m::RecordTraits<T>::name);
    }
}

template <class E>
void write_enum(std::ostream& out) {
    out << "export type " << enum_name<E> << " =";
    for (auto name : m::EnumTraits<E>::names) out << "\n  | '" << name << "'";
    out << ";\n\n";
}

// `from_page`: the page builds this record for a command, so a field the
// reader fills with its default may be left out too.
template <class R>
void write_record(std::ostream& out, bool from_page = false) {
    out << "export interface " << m::RecordTraits<R>::name << " {\n";
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                using T = std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>;
                // A field the reader may find missing is optional on this side too.
                bool may_be_absent = f.presence == m::Presence::Optional || f.presence == m::Presence::OptionalDefaulted ||
                                     (from_page && f.presence == m::Presence::Defaulted);
                out << "  " << f.key << (may_be_absent ? "?: " : ": ") << ts_type<T>() << ";\n";
            };
            (one(field), ...);
        },
        m::RecordTraits<R>::fields);
    out << "}\n\n";
}

std::string generate() {
    std::ostringstream out;
    out << "// Records exchanged with the native side, with their JSON key names.\n"
           "// Generated from the native record tables by tools/typesgen (cmake --build <dir> --target ui-types);\n"
           "// do not edit by hand.\n\n";
    write_enum<m::InstalledPluginStatus>(out);
    write_enum<m::InstalledPluginSourceType>(out);
    write_enum<m::InstallKind>(out);
    write_enum<m::InstallHistoryAction>(out);
    write_enum<m::InstallMethod>(out);
    write_enum<m::VerificationStatus>(out);
    write_enum<m::PluginPlatform>(out);
    write_enum<m::PackageInstallType>(out);
    write_enum<m::InstallStrategyKind>(out);
    write_enum<m::ResourceInstallType>(out);
    write_enum<m::CatalogPackageType>(out);
    write_enum<m::PackageFileType>(out);
    write_enum<m::ReviewDetectedKind>(out);

    write_record<m::AppSettings>(out);
    write_record<m::ObsDetectionState>(out);
    write_record<m::PluginPackage>(out);
    write_record<m::PluginSetupAction>(out);
    write_record<m::PluginPrimaryEntryFile>(out);
    write_record<m::PluginInstallStrategy>(out);
    write_record<m::PluginCatalogEntry>(out);
    write_record<m::InstallBackupRecord>(out);
    write_record<m::InstalledPluginRecord>(out);
    write_record<m::InstallHistoryEntry>(out);
    write_record<m::BootstrapPayload>(out);
    write_record<m::InstallRequest>(out, true);
    write_record<m::InstallReviewItem>(out);
    write_record<m::InstallReviewPlan>(out);
    write_record<m::InstallPluginResponse>(out);
    write_record<m::InstallProgressPayload>(out);
    write_record<m::CancelInstallResponse>(out);
    write_record<m::UninstallPluginResponse>(out);
    write_record<m::MaintenanceResponse>(out);
    write_record<m::ReleaseAssetCandidate>(out);
    write_record<m::RejectedReleaseAsset>(out);
    write_record<m::GitHubReleaseInfo>(out);
    write_record<m::AppUpdateSnapshot>(out);
    write_record<m::AppUpdateProgressPayload>(out);
    write_record<m::AnalyticsEventRequest>(out, true);
    write_record<m::SupportSubmissionRequest>(out, true);
    write_record<m::SupportSubmissionResult>(out);
    write_record<m::SupportSubmissionErrorPayload>(out);
    std::string text = out.str();
    text.pop_back();  // one newline at the end
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string text = generate();
    if (argc == 1) {
        std::cout << text;
        return 0;
    }
    const std::string_view mode = argv[1];
    if (argc != 3 || (mode != "--check" && mode != "--write")) {
        std::cerr << "usage: velkin-typesgen [--check FILE | --write FILE]\n";
        return 2;
    }
    const std::string path = argv[2];
    if (mode == "--write") {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) {
            std::cerr << "velkin-typesgen: cannot write " << path << "\n";
            return 1;
        }
        return 0;
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream held;
    held << file.rdbuf();
    if (!file || held.str() != text) {
        std::cerr << path << " is not current: run cmake --build <build dir> --target ui-types and commit it\n";
        return 1;
    }
    return 0;
}
