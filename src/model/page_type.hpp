#pragma once
// The page's (TypeScript) name of each type the record tables carry: what
// tools/typesgen writes into ui/api/ for records and commands alike.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/enums.hpp"
#include "model/json.hpp"
#include "model/record.hpp"

namespace velkin::model {

// The page's name of each enumeration. Inline: an explicit specialization is
// one variable with external linkage, defined in every file that includes this.
template <class E>
inline constexpr std::string_view page_enum_name = "";
#define VELKIN_PAGE_ENUM(E) \
    template <>             \
    inline constexpr std::string_view page_enum_name<E> = #E;
VELKIN_PAGE_ENUM(InstalledPluginStatus)
VELKIN_PAGE_ENUM(InstalledPluginSourceType)
VELKIN_PAGE_ENUM(InstallKind)
VELKIN_PAGE_ENUM(InstallHistoryAction)
VELKIN_PAGE_ENUM(InstallMethod)
VELKIN_PAGE_ENUM(VerificationStatus)
VELKIN_PAGE_ENUM(PluginPlatform)
VELKIN_PAGE_ENUM(PackageInstallType)
VELKIN_PAGE_ENUM(InstallStrategyKind)
VELKIN_PAGE_ENUM(ResourceInstallType)
VELKIN_PAGE_ENUM(CatalogPackageType)
VELKIN_PAGE_ENUM(PackageFileType)
VELKIN_PAGE_ENUM(ReviewDetectedKind)
#undef VELKIN_PAGE_ENUM

namespace page_detail {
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
}  // namespace page_detail

template <class T>
std::string page_type() {
    if constexpr (std::is_void_v<T>) {
        return "null";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (std::is_same_v<T, json::Value>) {
        return "unknown";
    } else if constexpr (page_detail::is_optional<T>::value) {
        return page_type<typename T::value_type>() + " | null";
    } else if constexpr (page_detail::is_vector<T>::value) {
        std::string inner = page_type<typename T::value_type>();
        return inner.find('|') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    } else if constexpr (page_detail::is_string_map<T>::value) {
        return "Record<string, " + page_type<typename T::mapped_type>() + ">";
    } else if constexpr (is_enum_json<T>::value) {
        static_assert(!page_enum_name<T>.empty(), "name the enumeration in the list above");
        return std::string(page_enum_name<T>);
    } else {
        static_assert(is_record<T>::value, "no page form for this type");
        return std::string(RecordTraits<T>::name);
    }
}

// One field of a record as the page writes it. `from_page`: the page builds
// the record for a command, so a field the reader fills with its default may
// be left out too; `left_out` is then that default, as JSON text.
struct PageField {
    std::string_view key;
    bool may_be_absent = false;
    std::string type;
    std::optional<std::string> left_out;
};

template <class R>
std::vector<PageField> page_fields(bool from_page) {
    std::vector<PageField> out;
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                using T = std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>;
                PageField p{f.key, f.presence == Presence::Optional || f.presence == Presence::OptionalDefaulted,
                            page_type<T>(), std::nullopt};
                if (from_page && f.presence == Presence::Defaulted) {
                    p.may_be_absent = true;
                    if constexpr (std::is_default_constructible_v<R>)
                        p.left_out = json::write_tree(Codec<T>::to_tree(R{}.*(f.member)));
                }
                out.push_back(std::move(p));
            };
            (one(field), ...);
        },
        RecordTraits<R>::fields);
    return out;
}

// The fields of a command argument the page builds, when it is a record.
template <class T>
std::vector<PageField> page_argument_fields() {
    if constexpr (is_record<T>::value) return page_fields<T>(/*from_page=*/true);
    else return {};
}

}  // namespace velkin::model
