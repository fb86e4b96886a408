#pragma once
// Records are declared once, as a table of fields (key, alias, member,
// presence rule); a defaulted field takes the value of the record's member
// initializer. The shared code below reads every record from
// JSON text or from a value tree, and writes it in the compact, pretty and
// value-tree forms, from that table alone.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/error.hpp"
#include "model/json.hpp"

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

// "one of `a`, `b`", "`a` or `b`".
std::string expected_names(const std::string_view* names, std::size_t n);

[[noreturn]] void throw_tree_error(std::string msg);
[[noreturn]] void throw_tree_invalid_type(const json::Value& v, std::string_view expecting);

// ---- codecs per value type ----------------------------------------------------

template <class T, class = void>
struct Codec;

template <>
struct Codec<std::string> {
    static constexpr std::string_view expecting = "a string";
    static void read(json::TextReader& r, std::string& out) {
        int c = r.peek_ws();
        if (c == '"') {
            r.eat();
            r.read_string_body(out);
            return;
        }
        if (c < 0) r.fail_peek("EOF while parsing a value");
        r.fail_invalid_type(expecting);
    }
    static void read_tree(const json::Value& v, std::string& out) {
        if (!v.is_string()) throw_tree_invalid_type(v, expecting);
        out = v.get_ref<const std::string&>();
    }
    static void write(json::Writer& w, const std::string& v) { w.string_value(v); }
    static json::Value to_tree(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expecting = "a boolean";
    static void read(json::TextReader& r, bool& out) {
        int c = r.peek_ws();
        if (c == 't') {
            r.eat();
            r.parse_ident("rue");
            out = true;
            return;
        }
        if (c == 'f') {
            r.eat();
            r.parse_ident("alse");
            out = false;
            return;
        }
        if (c < 0) r.fail_peek("EOF while parsing a value");
        r.fail_invalid_type(expecting);
    }
    static void read_tree(const json::Value& v, bool& out) {
        if (!v.is_boolean()) throw_tree_invalid_type(v, expecting);
        out = v.get<bool>();
    }
    static void write(json::Writer& w, bool v) { w.bool_value(v); }
    static json::Value to_tree(bool v) { return v; }
};

template <class T>
struct IntName;
template <>
struct IntName<std::uint64_t> {
    static constexpr std::string_view value = "u64";
};
template <>
struct IntName<usize> {
    static constexpr std::string_view value = "usize";
};
template <>
struct IntName<std::uint8_t> {
    static constexpr std::string_view value = "u8";
};
template <>
struct IntName<std::int32_t> {
    static constexpr std::string_view value = "i32";
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr std::string_view expecting = IntName<T>::value;

    static std::string int_text(bool neg, std::uint64_t u, std::int64_t i) {
        return "integer `" + (neg ? std::to_string(i) : std::to_string(u)) + "`";
    }
    // Range check shared by both readers.
    static T from_parts(bool is_signed, std::uint64_t u, std::int64_t i, std::string& err) {
        if (!is_signed) {
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                err = "invalid value: " + int_text(false, u, 0) + ", expected " + std::string(expecting);
                return 0;
            }
            return static_cast<T>(u);
        }
        if constexpr (std::is_signed_v<T>) {
            if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max()) return static_cast<T>(i);
        }
        err = "invalid value: " + int_text(true, 0, i) + ", expected " + std::string(expecting);
        return 0;
    }
    static void read(json::TextReader& r, T& out) {
        int c = r.peek_ws();
        if (c < 0) r.fail_peek("EOF while parsing a value");
        bool positive = true;
        if (c == '-') {
            r.eat();
            positive = false;
        } else if (c < '0' || c > '9') {
            r.fail_invalid_type(expecting);
        }
        auto n = r.parse_number(positive);
        if (n.kind == json::TextReader::Number::F64)
            r.fail("invalid type: " + json::describe_double(n.f) + ", expected " + std::string(expecting));
        std::string err;
        out = from_parts(n.kind == json::TextReader::Number::I64, n.u, n.i, err);
        if (!err.empty()) r.fail(err);
    }
    static void read_tree(const json::Value& v, T& out) {
        std::string err;
        if (v.is_number_unsigned()) {
            out = from_parts(false, v.get<std::uint64_t>(), 0, err);
        } else if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            out = i >= 0 ? from_parts(false, static_cast<std::uint64_t>(i), 0, err) : from_parts(true, 0, i, err);
        } else {
            throw_tree_invalid_type(v, expecting);
        }
        if (!err.empty()) throw_tree_error(err);
    }
    static void write(json::Writer& w, T v) {
        if constexpr (std::is_signed_v<T>) w.int_value(v);
        else w.uint_value(v);
    }
    static json::Value to_tree(T v) {
        if constexpr (std::is_signed_v<T>) return static_cast<std::int64_t>(v);
        else return static_cast<std::uint64_t>(v);
    }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expecting = "f64";
    static void read(json::TextReader& r, double& out) {
        int c = r.peek_ws();
        if (c < 0) r.fail_peek("EOF while parsing a value");
        bool positive = true;
        if (c == '-') {
            r.eat();
            positive = false;
        } else if (c < '0' || c > '9') {
            r.fail_invalid_type(expecting);
        }
        auto n = r.parse_number(positive);
        out = n.kind == json::TextReader::Number::F64 ? n.f
              : n.kind == json::TextReader::Number::U64 ? static_cast<double>(n.u)
                                                       : static_cast<double>(n.i);
    }
    static void read_tree(const json::Value& v, double& out) {
        if (!v.is_number()) throw_tree_invalid_type(v, expecting);
        out = v.get<double>();
    }
    static void write(json::Writer& w, double v) { w.double_value(v); }
    static json::Value to_tree(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }
};

// Any JSON value, kept whole (used where a record carries free-form data).
template <>
struct Codec<json::Value> {
    static void read(json::TextReader& r, json::Value& out) { r.read_value(out); }
    static void read_tree(const json::Value& v, json::Value& out) { out = v; }
    static void write(json::Writer& w, const json::Value& v) { w.tree_value(v); }
    static json::Value to_tree(const json::Value& v) { return v; }
};

template <class U>
struct Codec<std::optional<U>> {
    static void read(json::TextReader& r, std::optional<U>& out) {
        if (r.peek_ws() == 'n') {
            r.eat();
            r.parse_ident("ull");
            out.reset();
            return;
        }
        out.emplace();
        Codec<U>::read(r, *out);
    }
    static void read_tree(const json::Value& v, std::optional<U>& out) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        out.emplace();
        Codec<U>::read_tree(v, *out);
    }
    static void write(json::Writer& w, const std::optional<U>& v) {
        if (v) Codec<U>::write(w, *v);
        else w.null_value();
    }
    static json::Value to_tree(const std::optional<U>& v) { return v ? Codec<U>::to_tree(*v) : json::Value(nullptr); }
};

template <class U>
struct Codec<std::vector<U>> {
    static constexpr std::string_view expecting = "a sequence";
    static void read(json::TextReader& r, std::vector<U>& out) {
        int c = r.peek_ws();
        if (c != '[') {
            if (c < 0) r.fail_peek("EOF while parsing a value");
            r.fail_invalid_type(expecting);
        }
        r.enter_nested();
        r.eat();
        out.clear();
        bool first = true;
        while (r.next_element(first)) {
            if (out.empty()) out.reserve(4);  // most lists are short; skip the first regrowths
            out.emplace_back();
            Codec<U>::read(r, out.back());
        }
        r.end_seq();
        r.leave_nested();
    }
    static void read_tree(const json::Value& v, std::vector<U>& out) {
        if (!v.is_array()) throw_tree_invalid_type(v, expecting);
        out.clear();
        out.reserve(v.size());
        for (const auto& e : v) {
            out.emplace_back();
            Codec<U>::read_tree(e, out.back());
        }
    }
    static void write(json::Writer& w, const std::vector<U>& v) {
        w.begin_array();
        for (const auto& e : v) {
            w.element();
            Codec<U>::write(w, e);
        }
        w.end_array();
    }
    static json::Value to_tree(const std::vector<U>& v) {
        json::Value a = json::Value::array();
        for (const auto& e : v) a.push_back(Codec<U>::to_tree(e));
        return a;
    }
};

// A map keyed by text, kept and written in ascending byte order of its keys.
template <class U>
struct Codec<std::map<std::string, U>> {
    static constexpr std::string_view expecting = "a map";
    static void read(json::TextReader& r, std::map<std::string, U>& out) {
        int c = r.peek_ws();
        if (c != '{') {
            if (c < 0) r.fail_peek("EOF while parsing a value");
            r.fail_invalid_type(expecting);
        }
        r.enter_nested();
        r.eat();
        out.clear();
        bool first = true;
        std::string key;
        while (r.next_key(first)) {
            r.read_string_body(key);
            r.expect_colon();
            U value{};
            Codec<U>::read(r, value);
            out.insert_or_assign(key, std::move(value));  // a repeated key keeps the later value
        }
        r.eat();
        r.leave_nested();
    }
    static void read_tree(const json::Value& v, std::map<std::string, U>& out) {
        if (!v.is_object()) throw_tree_invalid_type(v, expecting);
        out.clear();
        for (const auto& [k, e] : v.items()) Codec<U>::read_tree(e, out[k]);
    }
    static void write(json::Writer& w, const std::map<std::string, U>& v) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            Codec<U>::write(w, e);
        }
        w.end_object();
    }
    static json::Value to_tree(const std::map<std::string, U>& v) {
        json::Value o = json::Value::object();
        for (const auto& [k, e] : v) o[k] = Codec<U>::to_tree(e);
        return o;
    }
};

// ---- enumerations -------------------------------------------------------------

template <class E>
struct Codec<E, std::enable_if_t<is_enum_json<E>::value>> {
    static const std::string& expected_list() {
        static const std::string list =
            expected_names(EnumTraits<E>::accepted.data(), EnumTraits<E>::accepted.size());
        return list;
    }
    static bool match(std::string_view s, E& out) {
        const auto& names = EnumTraits<E>::names;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k] == s) {
                out = static_cast<E>(k);
                return true;
            }
        }
        for (const auto& [alias, value] : EnumTraits<E>::aliases) {
            if (alias == s) {
                out = value;
                return true;
            }
        }
        return false;
    }
    static std::string unknown(std::string_view s) {
        return "unknown variant `" + std::string(s) + "`, expected " + expected_list();
    }
    static void read_name(json::TextReader& r, E& out) {
        std::string s;
        r.read_string_body(s);
        if (!match(s, out)) r.fail(unknown(s));
    }
    static void read(json::TextReader& r, E& out) {
        int c = r.peek_ws();
        if (c == '"') {
            r.eat();
            read_name(r, out);
            return;
        }
        if (c == '{') {
            // {"name": null} names a value too.
            r.enter_nested();
            r.eat();
            int k = r.peek_ws();
            if (k < 0) r.fail_peek("EOF while parsing a value");
            if (k != '"') r.fail_invalid_type("variant identifier");
            r.eat();
            read_name(r, out);
            r.expect_colon();
            int u = r.peek_ws();
            if (u < 0) r.fail_peek("EOF while parsing a value");
            if (u != 'n') r.fail_invalid_type("unit");
            r.eat();
            r.parse_ident("ull");
            r.leave_nested();
            int e = r.peek_ws();
            if (e == '}') {
                r.eat();
                return;
            }
            if (e < 0) r.fail("EOF while parsing an object");
            r.fail("expected value");
        }
        if (c < 0) r.fail_peek("EOF while parsing a value");
        r.fail_peek("expected value");
    }
    static void read_tree(const json::Value& v, E& out) {
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (!match(s, out)) throw_tree_error(unknown(s));
            return;
        }
        if (v.is_object() && v.size() == 1) {
            const auto& [k, val] = *v.items().begin();
            if (!match(k, out)) throw_tree_error(unknown(k));
            if (!val.is_null()) throw_tree_invalid_type(val, "unit");
            return;
        }
        throw_tree_invalid_type(v, "string or map");
    }
    static void write(json::Writer& w, E v) { w.string_value(enum_name(v)); }
    static json::Value to_tree(E v) { return std::string(enum_name(v)); }
};

// ---- records ------------------------------------------------------------------

namespace detail {

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(RecordTraits<R>::fields)>>;

template <class R, std::size_t I>
constexpr const auto& field() {
    return std::get<I>(RecordTraits<R>::fields);
}

inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    // Keys are short: compare eight bytes at a time without a library call.
    while (n >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
        a += 8, b += 8, n -= 8;
    }
    while (n--) {
        if (*a++ != *b++) return false;
    }
    return true;
}

// Key lookup by length, then by bytes, without hashing.
template <class R>
struct KeyIndex {
    struct Entry {
        std::string_view key;
        int index;
    };
    static constexpr std::size_t kMaxLen = 48;
    std::vector<Entry> entries;  // grouped by length
    std::array<std::uint16_t, kMaxLen + 1> begin{};
    std::array<std::uint16_t, kMaxLen + 1> end{};

    KeyIndex() {
        std::vector<Entry> all;
        add(all, std::make_index_sequence<field_count<R>>{});
        for (std::size_t len = 0; len <= kMaxLen; ++len) {
            begin[len] = static_cast<std::uint16_t>(entries.size());
            for (const auto& e : all)
                if (e.key.size() == len) entries.push_back(e);
            end[len] = static_cast<std::uint16_t>(entries.size());
        }
    }
    template <std::size_t... I>
    static void add(std::vector<Entry>& all, std::index_sequence<I...>) {
        (all.push_back({field<R, I>().key, static_cast<int>(I)}), ...);
        (((field<R, I>().alias.empty()) ? void() : all.push_back({field<R, I>().alias, static_cast<int>(I)})), ...);
    }
    int find(std::string_view key) const {
        if (key.size() > kMaxLen || key.empty()) return -1;
        for (std::size_t k = begin[key.size()]; k < end[key.size()]; ++k) {
            const auto& e = entries[k];
            if (same_bytes(e.key.data(), key.data(), key.size())) return e.index;
        }
        return -1;
    }
    static const KeyIndex& get() {
        static const KeyIndex index;
        return index;
    }
};

template <class R, std::size_t I>
void read_field_text(json::TextReader& r, R& out) {
    const auto& f = field<R, I>();
    using T = std::remove_reference_t<decltype(out.*(f.member))>;
    Codec<T>::read(r, out.*(f.member));
}

template <class R, std::size_t I>
void read_field_tree(const json::Value& v, R& out) {
    const auto& f = field<R, I>();
    using T = std::remove_reference_t<decltype(out.*(f.member))>;
    Codec<T>::read_tree(v, out.*(f.member));
}

// Gives a field that did not occur its value. Returns false when it is required.
template <class R, std::size_t I>
bool fill_missing(R& out, bool array_form) {
    const auto& f = field<R, I>();
    using T = std::remove_reference_t<decltype(out.*(f.member))>;
    switch (f.presence) {
        case Presence::Required: return false;
        case Presence::Optional:
            if (array_form) return false;
            out.*(f.member) = T{};
            return true;
        case Presence::OptionalDefaulted: out.*(f.member) = T{}; return true;
        case Presence::Defaulted: {
            static const R defaults{};
            out.*(f.member) = defaults.*(f.member);
            return true;
        }
    }
    return false;
}

template <class R, std::size_t... I>
constexpr auto text_readers(std::index_sequence<I...>) {
    return std::array<void (*)(json::TextReader&, R&), sizeof...(I)>{&read_field_text<R, I>...};
}
template <class R, std::size_t... I>
constexpr auto tree_readers(std::index_sequence<I...>) {
    return std::array<void (*)(const json::Value&, R&), sizeof...(I)>{&read_field_tree<R, I>...};
}
template <class R, std::size_t... I>
constexpr auto fillers(std::index_sequence<I...>) {
    return std::array<bool (*)(R&, bool), sizeof...(I)>{&fill_missing<R, I>...};
}
template <class R, std::size_t... I>
constexpr auto keys(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{field<R, I>().key...};
}

template <class R>
struct Table {
    static constexpr std::size_t N = field_count<R>;
    static constexpr auto seq = std::make_index_sequence<N>{};
    static constexpr auto read_text = text_readers<R>(seq);
    static constexpr auto read_tree = tree_readers<R>(seq);
    static constexpr auto fill = fillers<R>(seq);
    static constexpr auto key = keys<R>(seq);
};

std::string struct_name(std::string_view name);
std::string length_expectation(std::string_view name, std::size_t n);

}  // namespace detail

template <class R>
struct Codec<R, std::enable_if_t<is_record<R>::value>> {
    using T = detail::Table<R>;
    static const std::string& expecting() {
        static const std::string s = detail::struct_name(RecordTraits<R>::name);
        return s;
    }

    static void read(json::TextReader& r, R& out) {
        int c = r.peek_ws();
        if (c == '{') {
            r.enter_nested();
            r.eat();
            read_object(r, out);
            r.leave_nested();
        } else if (c == '[') {
            r.enter_nested();
            r.eat();
            read_array(r, out);
            r.leave_nested();
        } else if (c < 0) {
            r.fail_peek("EOF while parsing a value");
        } else {
            r.fail_invalid_type(expecting());
        }
    }

    static void read_object(json::TextReader& r, R& out) {
        const auto& index = detail::KeyIndex<R>::get();
        std::array<bool, T::N> seen{};
        bool first = true;
        std::string scratch;
        std::size_t expect = 0;  // members usually come in declaration order
        while (r.next_key(first)) {
            std::string_view key = r.read_key_body(scratch);
            int idx;
            if (expect < T::N && T::key[expect].size() == key.size() &&
                detail::same_bytes(T::key[expect].data(), key.data(), key.size()))
                idx = static_cast<int>(expect);
            else
                idx = index.find(key);
            expect = static_cast<std::size_t>(idx) + 1;
            if (idx < 0) {
                r.expect_colon();
                r.skip_value();
                continue;
            }
            if (seen[static_cast<std::size_t>(idx)]) {
                if (r.peek_ws() == '}') r.eat();
                r.fail("duplicate field `" + std::string(T::key[static_cast<std::size_t>(idx)]) + "`");
            }
            seen[static_cast<std::size_t>(idx)] = true;
            r.expect_colon();
            T::read_text[static_cast<std::size_t>(idx)](r, out);
        }
        r.eat();  // '}'
        for (std::size_t k = 0; k < T::N; ++k) {
            if (!seen[k] && !T::fill[k](out, false))
                r.fail("missing field `" + std::string(T::key[k]) + "`");
        }
    }

    static void read_array(json::TextReader& r, R& out) {
        bool first = true;
        for (std::size_t k = 0; k < T::N; ++k) {
            if (r.next_element(first)) {
                T::read_text[k](r, out);
                continue;
            }
            for (std::size_t j = k; j < T::N; ++j) {
                if (!T::fill[j](out, true)) {
                    r.eat();  // ']'
                    r.fail("invalid length " + std::to_string(j) + ", expected " +
                           detail::length_expectation(RecordTraits<R>::name, T::N));
                }
            }
            break;
        }
        r.end_seq();
    }

    static void read_tree(const json::Value& v, R& out) {
        if (v.is_object()) {
            const auto& index = detail::KeyIndex<R>::get();
            std::array<bool, T::N> seen{};
            for (const auto& [k, e] : v.items()) {
                int idx = index.find(k);
                if (idx < 0) continue;
                if (seen[static_cast<std::size_t>(idx)])
                    throw_tree_error("duplicate field `" + std::string(T::key[static_cast<std::size_t>(idx)]) + "`");
                seen[static_cast<std::size_t>(idx)] = true;
                T::read_tree[static_cast<std::size_t>(idx)](e, out);
            }
            for (std::size_t k = 0; k < T::N; ++k)
                if (!seen[k] && !T::fill[k](out, false)) throw_tree_error("missing field `" + std::string(T::key[k]) + "`");
            return;
        }
        if (v.is_array()) {
            for (std::size_t k = 0; k < T::N; ++k) {
                if (k < v.size()) {
                    T::read_tree[k](v[k], out);
                } else if (!T::fill[k](out, true)) {
                    throw_tree_error("invalid length " + std::to_string(k) + ", expected " +
                                     detail::length_expectation(RecordTraits<R>::name, T::N));
                }
            }
            if (v.size() > T::N)
                throw_tree_error("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
            return;
        }
        throw_tree_invalid_type(v, expecting());
    }

    static void write(json::Writer& w, const R& v) {
        w.begin_object();
        write_fields(w, v, T::seq);
        w.end_object();
    }
    template <std::size_t... I>
    static void write_fields(json::Writer& w, const R& v, std::index_sequence<I...>) {
        ((w.key(detail::field<R, I>().key),
          Codec<std::remove_cvref_t<decltype(v.*(detail::field<R, I>().member))>>::write(w, v.*(detail::field<R, I>().member))),
         ...);
    }

    static json::Value to_tree(const R& v) { return to_tree_fields(v, T::seq); }
    template <std::size_t... I>
    static json::Value to_tree_fields(const R& v, std::index_sequence<I...>) {
        json::Value o = json::Value::object();
        ((o[std::string(detail::field<R, I>().key)] =
              Codec<std::remove_cvref_t<decltype(v.*(detail::field<R, I>().member))>>::to_tree(
                  v.*(detail::field<R, I>().member))),
         ...);
        return o;
    }
};

// ---- entry points ---------------------------------------------------------------

// Reads one whole JSON document as T. The error is the reader's text.
template <class T>
Result<T> read_text(std::string_view text, bool check_utf8 = true) {
    try {
        json::TextReader r(text, check_utf8);
        T out{};
        Codec<T>::read(r, out);
        r.expect_end();
        return out;
    } catch (const json::ReadError& e) {
        return AppError::json(e.what());
    }
}

// Reads T from a value tree (command arguments). Errors carry no position.
template <class T>
Result<T> read_tree(const json::Value& v) {
    try {
        T out{};
        Codec<T>::read_tree(v, out);
        return out;
    } catch (const json::ReadError& e) {
        return AppError::json(e.what());
    }
}

template <class T>
void write(json::Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

template <class T>
std::string to_compact(const T& v) {
    std::string out;
    out.reserve(128);
    json::Writer w(out, false);
    Codec<T>::write(w, v);
    return out;
}

template <class T>
std::string to_pretty(const T& v) {
    std::string out;
    out.reserve(128);
    json::Writer w(out, true);
    Codec<T>::write(w, v);
    return out;
}

template <class T>
json::Value to_tree(const T& v) {
    return Codec<T>::to_tree(v);
}

}  // namespace velkin::model
