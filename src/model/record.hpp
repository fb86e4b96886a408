#pragma once
// Records are declared once, as a table of fields (key, alias, member,
// presence rule); a defaulted field takes the value of the record's member
// initializer. The shared code reads every record from JSON text or from a
// value tree, and writes it in the compact, pretty and value-tree forms, from
// that table alone. This is the header callers include: the table's parts are
// in record_fields.hpp, the codecs of values in record_codecs.hpp and of
// records in record_table.hpp.

#include <string>
#include <string_view>

#include "model/error.hpp"
#include "model/json.hpp"
#include "model/record_codecs.hpp"
#include "model/record_fields.hpp"
#include "model/record_table.hpp"

namespace velkin::model {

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
        return AppError::json(e.text());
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
        return AppError::json(e.text());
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
