#include "model/json.hpp"

#include "model/text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

// Writing values as JSON text: quoting, numbers in their shortest round-trip form, compact and pretty layouts.

namespace velkin::json {

// ---- writing -------------------------------------------------------------

namespace {

void append_u_escape(std::string& out, unsigned unit) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: append_u_escape(out, c);
        }
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

std::string ascii_escaped(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < json_text.size();) {
        char32_t cp = 0;
        // ASCII bytes and bytes that begin no valid UTF-8 sequence (decode length 0) stay as they
        // are.
        std::size_t len = static_cast<unsigned char>(json_text[i]) < 0x80 ? 0 : utf8_decode(json_text, i, cp);
        if (len == 0) {
            ++i;
            continue;
        }
        // Outside strings JSON text is ASCII, so every such sequence sits in a string.
        out.append(json_text.data() + start, i - start);
        if (cp > 0xffff) {
            append_u_escape(out, 0xd800 + ((cp - 0x10000) >> 10));
            append_u_escape(out, 0xdc00 + ((cp - 0x10000) & 0x3ff));
        } else {
            append_u_escape(out, cp);
        }
        i += len;
        start = i;
    }
    out.append(json_text.data() + start, json_text.size() - start);
    return out;
}

std::string controls_escaped(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size());
    for (std::size_t i = 0; i < json_text.size();) {
        const auto byte = static_cast<unsigned char>(json_text[i]);
        char32_t cp = byte;
        const std::size_t len = byte < 0x80 ? 1 : utf8_decode(json_text, i, cp);
        // Outside strings JSON text is ASCII with no DEL, so what is escaped
        // here sits in a string. A byte that is no UTF-8 has no character of
        // its own: it is written as the lone surrogate U+DC80 to U+DCFF that
        // stands for it (the convention file names use), which no UTF-8 text
        // holds, so no two values are written alike.
        if (len == 0) {
            append_u_escape(out, 0xDC00u + byte);
            ++i;
            continue;
        }
        // Only DEL and decoded non-ASCII characters are tested; ASCII below 0x7F is copied.
        if (byte >= 0x7F && text::must_escape(cp)) append_u_escape(out, cp);
        else out.append(json_text.substr(i, len));
        i += len;
    }
    return out;
}

// Infinities and NaN have no JSON form and are written as null. Finite values take their digits
// from to_chars in scientific form, the shortest that reads back to the same double, and are laid
// out by the decimal exponent kk. For example, 123.45 (digits 12345, kk 3) stays 123.45, 100
// (digits 1, k 2) becomes 100.0, 0.001 (kk -2) stays 0.001, and 1e20 (kk 21) and 1.5e-7 (kk -6)
// are written 1e20 and 1.5e-7.
void append_double(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out += '-';
        pos = 1;
    }
    std::size_t epos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < epos; ++i)
        if (sci[i] != '.') digits += sci[i];
    int e = 0;
    // from_chars accepts no leading plus, so a "+" after the e is skipped.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), e);
    const int n = static_cast<int>(digits.size());
    const int k = e - (n - 1);  // value = digits * 10^k
    const int kk = n + k;       // 10^(kk-1) <= value < 10^kk
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

std::string format_double(double v) {
    std::string s;
    append_double(s, v);
    return s;
}

void Writer::newline_indent() {
    out_ += '\n';
    // Two spaces per nesting level.
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
}

void Writer::separator() {
    // Every entry but the first in a container is preceded by a comma; open resets first_.
    if (!first_) out_ += ',';
    first_ = false;
    if (pretty_) newline_indent();
}

void Writer::open(char c) {
    out_ += c;
    ++level_;
    stack_push();
    first_ = true;
}

void Writer::close(char c) {
    // The level drops before indenting so the close lines up with its opener. An empty container
    // stays on one line as [] or {}, since first_ is still true.
    --level_;
    if (!first_ && pretty_) newline_indent();
    out_ += c;
    stack_pop();
}

void Writer::key(std::string_view k) {
    separator();
    append_quoted(out_, k);
    out_ += pretty_ ? ": " : ":";
}

void Writer::uint_value(std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::int_value(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::tree_value(const Value& v) {
    // Discarded and binary values are written as null.
    switch (v.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded: null_value(); break;
        case Value::value_t::boolean: bool_value(v.get<bool>()); break;
        case Value::value_t::number_unsigned: uint_value(v.get<std::uint64_t>()); break;
        case Value::value_t::number_integer: int_value(v.get<std::int64_t>()); break;
        case Value::value_t::number_float: double_value(v.get<double>()); break;
        case Value::value_t::string: string_value(v.get_ref<const std::string&>()); break;
        case Value::value_t::array:
            begin_array();
            for (const auto& e : v) {
                element();
                tree_value(e);
            }
            end_array();
            break;
        case Value::value_t::object:
            begin_object();
            for (const auto& [k, e] : v.items()) {
                key(k);
                tree_value(e);
            }
            end_object();
            break;
        case Value::value_t::binary: null_value(); break;
    }
}

std::string write_tree(const Value& v, bool pretty) {
    std::string out;
    out.reserve(128);
    Writer w(out, pretty);
    w.tree_value(v);
    return out;
}

}  // namespace velkin::json
