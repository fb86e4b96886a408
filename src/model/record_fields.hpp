#pragma once
// How a record declares itself: a table of fields (key, alias, member,
// presence rule) in RecordTraits, an enumeration its JSON names in
// EnumTraits. A defaulted field takes the value of the record's member
// initializer. The codecs built on these tables are in record_codecs.hpp
// (values) and record_table.hpp (records); callers include record.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velkin::model {

// Distinct from std::uint64_t on this platform, so a count field names
// itself "usize" in the reader's error texts where other 64-bit fields say "u64".
using usize = unsigned long long;
static_assert(!std::is_same_v<usize, std::uint64_t>, "usize must be its own type");

enum class Presence : std::uint8_t {
    Required,           // key must be present; null is an invalid type
    Optional,           // missing or null reads as absent; array position must be present
    OptionalDefaulted,  // as Optional, and the array form may end before it
    Defaulted,          // missing key takes the default; null is an invalid type
};

template <class R, class T>
struct FieldDef {
    std::string_view key;
    T R::*member;
    Presence presence;
    std::string_view alias{};
};

template <class R, class T>
constexpr FieldDef<R, T> required(std::string_view key, T R::*m, std::string_view alias = {}) {
    return {key, m, Presence::Required, alias};
}
template <class R, class T>
constexpr FieldDef<R, T> optional(std::string_view key, T R::*m, std::string_view alias = {}) {
    return {key, m, Presence::Optional, alias};
}
template <class R, class T>
constexpr FieldDef<R, T> optional_defaulted(std::string_view key, T R::*m) {
    return {key, m, Presence::OptionalDefaulted, {}};
}
template <class R, class T>
constexpr FieldDef<R, T> defaulted(std::string_view key, T R::*m) {
    return {key, m, Presence::Defaulted, {}};
}

// Specialised per record: `name` and a tuple `fields` of FieldDef.
template <class R>
struct RecordTraits;

template <class R, class = void>
struct is_record : std::false_type {};
template <class R>
struct is_record<R, std::void_t<decltype(RecordTraits<R>::fields)>> : std::true_type {};

// Specialised per enumeration: `names` (JSON names in declaration order),
// `accepted` (every name accepted on input, in the order error texts list
// them) and `aliases` (pairs of input-only name and value).
template <class E>
struct EnumTraits;

template <class E, class = void>
struct is_enum_json : std::false_type {};
template <class E>
struct is_enum_json<E, std::void_t<decltype(EnumTraits<E>::names)>> : std::true_type {};

template <class E>
std::string_view enum_name(E v) {
    return EnumTraits<E>::names[static_cast<std::size_t>(v)];
}

// Field types most records share.
using OptString = std::optional<std::string>;
using StringList = std::vector<std::string>;

}  // namespace velkin::model
