/*
 * Derives a record's whole JSON codec from its RecordTraits field table at compile time. Table
 * turns the field tuple into arrays of function pointers indexed by field position, so a reader
 * can reach a field's codec at run time from a KeyIndex lookup or from an array position. After
 * reading, each field that did not occur goes to fill_missing, which applies its Presence rule or
 * reports it missing. Writing folds over the tuple directly and emits each field under its primary
 * key in table order.
 */
#pragma once
// The codec of a record, from its field table alone: reads the object form
// (keys in any order, aliases, unknown keys skipped) and the array form
// (fields by position), fills what did not occur by its presence rule, and
// writes every field by its key. Callers include record.hpp.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/json.hpp"
#include "model/record_codecs.hpp"
#include "model/record_fields.hpp"

namespace velkin::model {

namespace detail {

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(RecordTraits<R>::fields)>>;

template <class R, std::size_t I>
constexpr const auto& field() {
    return std::get<I>(RecordTraits<R>::fields);
}

// Callers compare lengths before calling this. The memcpy loads put no alignment demand on either
// pointer.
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
    // Empty keys and keys longer than kMaxLen are never indexed, and find reports them as unknown.
    static constexpr std::size_t kMaxLen = 48;
    std::vector<Entry> entries;  // grouped by length
    // Each length's keys occupy entries[begin[len]] up to entries[end[len]]. The offsets are
    // uint16_t, so the table can hold at most 65535 entries.
    std::array<std::uint16_t, kMaxLen + 1> begin{};
    std::array<std::uint16_t, kMaxLen + 1> end{};

    // Makes one pass over `all` for each length from 0 to kMaxLen, so keys of equal length end up
    // together, in the order add produced them.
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
    // Every primary key is added before any alias, so within one length a key is found ahead of an
    // alias with the same spelling.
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
    // Example: a missing Optional field in object form is reset to an empty value, but a short
    // array cannot skip it, so false is returned and the array reader reports the length. A
    // Defaulted field copies from a default-constructed R that is built once per field, so the
    // record's member initializer supplies the default.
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
    // All four arrays follow the order of RecordTraits<R>::fields, so one index picks the same
    // field in each.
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
        // Built once per record type, on first use.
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
        } else {
            fail_unexpected(r, c, expecting());
        }
    }

    static void read_object(json::TextReader& r, R& out) {
        const auto& index = detail::KeyIndex<R>::get();
        // `seen` records which fields occurred. It serves the duplicate check and the fill pass
        // after the object closes.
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
            // After a key matches field idx, the next key is guessed to be field idx + 1. An
            // unknown key gives idx = -1, which becomes 0 after the size_t cast and the + 1, so
            // the guess restarts at the first field. Example: keys sent in declaration order each
            // match the fast comparison and never call find.
            expect = static_cast<std::size_t>(idx) + 1;
            // An unknown key is read together with its value and then ignored.
            if (idx < 0) {
                r.expect_colon();
                r.skip_value();
                continue;
            }
            // A key and its alias both present count as the same field, and the error names the
            // primary key.
            if (seen[static_cast<std::size_t>(idx)]) {
                if (r.peek_ws() == '}') r.eat();
                r.fail("duplicate field `" + std::string(T::key[static_cast<std::size_t>(idx)]) + "`");
            }
            seen[static_cast<std::size_t>(idx)] = true;
            r.expect_colon();
            T::read_text[static_cast<std::size_t>(idx)](r, out);
        }
        r.eat();  // '}'
        // Absent fields are filled or reported only after the closing brace, so the error names
        // the first absent required field in declaration order.
        for (std::size_t k = 0; k < T::N; ++k) {
            if (!seen[k] && !T::fill[k](out, false))
                r.fail("missing field `" + std::string(T::key[k]) + "`");
        }
    }

    // Fields are read by position, in declaration order. If the array ends early at position k,
    // every remaining field must be fillable in array form, and the first that is not gives
    // "invalid length j". Example with three fields, the last OptionalDefaulted: [1, 2] fills the
    // third with T{}; if the second were Required, [1] fails with "invalid length 1".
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
            // Unlike the text path, every key goes through find here, with no guess from field
            // order.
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
                // Short arrays are filled as in the text path. Extra elements are rejected only
                // after all N fields have been read.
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

    // Every field is written, absent optionals included, and their codec writes them as null.
    // Aliases are never written.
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

}  // namespace velkin::model
