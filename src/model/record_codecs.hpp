/*
 * Turns record field values to and from JSON through one Codec specialisation per value kind, each
 * with the same four static members: read pulls a value from a json::TextReader, read_tree copies
 * one out of a json::Value, write emits it through a json::Writer, and to_tree builds a
 * json::Value. The optional, list and map codecs recurse into Codec<U> for their elements, so any
 * nesting of these kinds works, and the innermost codec supplies the error text. Readers report a
 * wrong kind through fail_unexpected or throw_tree_invalid_type with the codec's expecting text,
 * and report a bad value with a message that quotes the input.
 */
#pragma once
// The codec of each value kind a record field can hold: text, booleans,
// integers, doubles, free-form JSON, optional values, lists, text-keyed maps
// and enumerations. Each reads JSON text and value trees and writes the
// compact, pretty and value-tree forms; records themselves are in
// record_table.hpp. Callers include record.hpp.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/json.hpp"
#include "model/record_fields.hpp"

namespace velkin::model {

// "one of `a`, `b`", "`a` or `b`".
std::string expected_names(const std::string_view* names, std::size_t n);

// "unknown variant `<name>`, expected <expected>", the input's name escaped
// (text::escape_controls), whoever sent it.
std::string unknown_variant_text(std::string_view name, const std::string& expected);

[[noreturn]] void throw_tree_error(std::string msg);
[[noreturn]] void throw_tree_invalid_type(const json::Value& v, std::string_view expecting);

// `c` (from peek_ws) does not start the value expected: the end of the
// text, or a value of another type.
[[noreturn]] inline void fail_unexpected(json::TextReader& r, int c, std::string_view expecting) {
    if (c < 0) r.fail_peek("EOF while parsing a value");
    r.fail_invalid_type(expecting);
}

// Past the `open` bracket of an array or object, one level deeper.
inline void enter_container(json::TextReader& r, char open, std::string_view expecting) {
    // The `open` bracket must come first. Only after it is found does the reader go one level
    // deeper and consume it, so the container readers' later leave_nested balances this
    // enter_nested.
    int c = r.peek_ws();
    if (c != open) fail_unexpected(r, c, expecting);
    r.enter_nested();
    r.eat();
}

// A number where one is expected; anything else fails as not `expecting`.
inline json::TextReader::Number read_number(json::TextReader& r, std::string_view expecting) {
    // A leading minus is eaten here and passed on as `positive = false`, so parse_number sees only
    // the digits. An input that starts with '+' or '.' is reported as the wrong type, not as a
    // malformed number.
    int c = r.peek_ws();
    bool positive = true;
    if (c == '-') {
        r.eat();
        positive = false;
    } else if (c < '0' || c > '9') {
        fail_unexpected(r, c, expecting);
    }
    return r.parse_number(positive);
}

// ---- codecs per value type ----------------------------------------------------

template <class T, class = void>
struct Codec;

template <>
struct Codec<std::string> {
    static constexpr std::string_view expecting = "a string";
    // Only a double-quoted string is accepted, so numbers or null never turn into text. The
    // opening quote is eaten here and read_string_body reads the rest.
    static void read(json::TextReader& r, std::string& out) {
        int c = r.peek_ws();
        if (c == '"') {
            r.eat();
            r.read_string_body(out);
            return;
        }
        fail_unexpected(r, c, expecting);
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
        // Booleans are chosen by their first letter. After 't' or 'f' is eaten, parse_ident must
        // find the remaining letters, so an input such as `tru` fails inside parse_ident.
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
        fail_unexpected(r, c, expecting);
    }
    static void read_tree(const json::Value& v, bool& out) {
        if (!v.is_boolean()) throw_tree_invalid_type(v, expecting);
        out = v.get<bool>();
    }
    static void write(json::Writer& w, bool v) { w.bool_value(v); }
    static json::Value to_tree(bool v) { return v; }
};

// Gives each integer field type the name that its type and range errors use. Codec<T> for an
// integer refers to IntName<T>::value, so an integer type with no specialisation here cannot be
// used as a field.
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
        auto n = read_number(r, expecting);
        // Any number the reader classed as F64 is a type error for an integer field, whatever its
        // value.
        if (n.kind == json::TextReader::Number::F64)
            r.fail("invalid type: " + json::describe_double(n.f) + ", expected " + std::string(expecting));
        std::string err;
        // A number read as I64 takes the signed range check; U64 takes the unsigned one.
        out = from_parts(n.kind == json::TextReader::Number::I64, n.u, n.i, err);
        if (!err.empty()) r.fail(err);
    }
    static void read_tree(const json::Value& v, T& out) {
        std::string err;
        // Unsigned and nonnegative signed tree numbers are both checked as unsigned. Example: an
        // i32 field accepts 5 from either kind, but 3000000000 fails because it is above
        // 2147483647.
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
        // Widens to the 64-bit type of the same signedness, so an unsigned field stays unsigned in
        // the tree.
        if constexpr (std::is_signed_v<T>) return static_cast<std::int64_t>(v);
        else return static_cast<std::uint64_t>(v);
    }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expecting = "f64";
    static void read(json::TextReader& r, double& out) {
        // Any number form is accepted for a double. Integers are converted, so a u64 above 2^53
        // can lose its low digits.
        auto n = read_number(r, expecting);
        out = n.kind == json::TextReader::Number::F64 ? n.f
              : n.kind == json::TextReader::Number::U64 ? static_cast<double>(n.u)
                                                       : static_cast<double>(n.i);
    }
    static void read_tree(const json::Value& v, double& out) {
        if (!v.is_number()) throw_tree_invalid_type(v, expecting);
        out = v.get<double>();
    }
    static void write(json::Writer& w, double v) { w.double_value(v); }
    // NaN and the infinities have no JSON number form, so the tree stores null for them; read_tree
    // does not accept that null back, because null is not a number.
    static json::Value to_tree(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }
};

// Any JSON value, kept whole (used where a record carries free-form data).
template <>
struct Codec<json::Value> {
    // The whole value is parsed or copied as it is, so no input is a type error here and no
    // expecting text exists.
    static void read(json::TextReader& r, json::Value& out) { r.read_value(out); }
    static void read_tree(const json::Value& v, json::Value& out) { out = v; }
    static void write(json::Writer& w, const json::Value& v) { w.tree_value(v); }
    static json::Value to_tree(const json::Value& v) { return v; }
};

template <class U>
struct Codec<std::optional<U>> {
    static void read(json::TextReader& r, std::optional<U>& out) {
        // Only a leading 'n' means absent, and parse_ident must then find "ull". Any other start
        // emplaces a default U and leaves the errors to Codec<U>, so an optional i32 given a
        // string reports "i32" as the expectation.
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
        // `out` is cleared only after the '[' is found, so an input that is not an array leaves it
        // untouched. next_element(first) steps through the elements and returns false at the end
        // of the array, and end_seq then closes it.
        enter_container(r, '[', expecting);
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
        // The tree knows its element count, so the list is reserved once at the exact size.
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
        // One key buffer is reused across entries. When next_key reports no more keys, the closing
        // brace is eaten below, before leave_nested.
        enter_container(r, '{', expecting);
        out.clear();
        bool first = true;
        std::string key;
        while (r.next_key(first)) {
            r.read_string_body(key);
            r.expect_colon();
            // Each value is read into a fresh default U and then moved into the map.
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
        // out[k] creates a default entry that the element codec then fills in place.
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
    // Built on first use, once per enumeration, and reused by every unknown-name error.
    static const std::string& expected_list() {
        static const std::string list =
            expected_names(EnumTraits<E>::accepted.data(), EnumTraits<E>::accepted.size());
        return list;
    }
    // Names are tried first, by position, and the position in `names` becomes the enumerator. So
    // `names` must list the enumerators from value 0 upward, which enum_name also relies on.
    // Aliases are tried next and map to their stated value, so a spelling found in both resolves
    // through `names`.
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
        return unknown_variant_text(s, expected_list());
    }
    static void read_name(json::TextReader& r, E& out) {
        std::string s;
        r.read_string_body(s);
        if (!match(s, out)) r.fail(unknown(s));
    }
    // Two forms name a value: a plain string, or an object with one key whose value is null.
    // Example: "fast" and {"fast": null} read the same enumerator. {"fast": 1} fails expecting
    // unit, and {"fast": null, "x": null} fails with "expected value" because only '}' may follow
    // the null.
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
            if (k != '"') fail_unexpected(r, k, "variant identifier");
            r.eat();
            read_name(r, out);
            r.expect_colon();
            int u = r.peek_ws();
            if (u != 'n') fail_unexpected(r, u, "unit");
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
        // Any start other than a quote or a brace fails here, numbers and booleans included, and
        // the message names no expected kind.
        if (c < 0) r.fail_peek("EOF while parsing a value");
        r.fail_peek("expected value");
    }
    static void read_tree(const json::Value& v, E& out) {
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (!match(s, out)) throw_tree_error(unknown(s));
            return;
        }
        // An object counts only if it has exactly one member. Empty or larger objects fall through
        // to the "string or map" type error.
        if (v.is_object() && v.size() == 1) {
            const auto& [k, val] = *v.items().begin();
            if (!match(k, out)) throw_tree_error(unknown(k));
            if (!val.is_null()) throw_tree_invalid_type(val, "unit");
            return;
        }
        throw_tree_invalid_type(v, "string or map");
    }
    // Output always uses the name from `names`, never an alias, so a value read through an alias
    // is written back under its canonical name.
    static void write(json::Writer& w, E v) { w.string_value(enum_name(v)); }
    static json::Value to_tree(E v) { return std::string(enum_name(v)); }
};

}  // namespace velkin::model
