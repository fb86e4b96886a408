#pragma once
// JSON text reading and writing for the program's records.
//
// The reader is our own: record files and service replies must fail with
// exact, positioned error texts ("missing field `id` at line 3 column 1"),
// which no library gives. Value trees (command arguments, exports) use
// nlohmann::json, whose objects keep keys in ascending byte order.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkin::json {

using Value = nlohmann::json;

// A failed read. `text()` is the full message, with " at line L column C"
// for text reads; what() ends at a NUL byte, which a name quoted from the
// input (an unknown variant) may hold.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const std::string& text) : std::runtime_error(text), text_(text) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// ---- writing -------------------------------------------------------------

// Appends `s` as a JSON string. Bytes that are not valid UTF-8 are passed
// through unchanged so that no path is altered on its way out.
void append_quoted(std::string& out, std::string_view s);

// The same JSON text with every non-ASCII character written as a \u escape
// (surrogate pairs above U+FFFF); it reads back to the same value. Bytes
// that are not valid UTF-8 stay as they are. A page decodes and parses
// all-ASCII text several times faster than text with even a few other
// characters in it.
std::string ascii_escaped(std::string_view json_text);

// The same JSON text with every character text::must_escape names that
// JSON writes as it is (DEL, the C1 controls, the line and paragraph
// separators, the bidirectional controls) written as a \u escape, which
// reads back to the same value, and every byte that is no UTF-8 (0x80 to
// 0xFF) as the escape \udcHH of the lone surrogate U+DC80 to U+DCFF, as
// Python reads file names (json.loads, then os.fsencode gives the byte
// back). The result is valid UTF-8, and two values never give one text: a
// value holding the four characters \xE9 is written "\\xE9". Readers that
// refuse a lone surrogate must map those escapes to their bytes first (as
// TextReader does with LoneSurrogates::BytesDc80ToDcff).
std::string controls_escaped(std::string_view json_text);

// Shortest text that reads back to the same double: decimal notation for
// 1e-5 <= |x| < 1e16 with ".0" after whole values, otherwise an exponent
// ("1e-6", "1.5e300"). Not finite values are written as null.
void append_double(std::string& out, double v);
std::string format_double(double v);

// Writes either compact text or the two-space pretty layout.
class Writer {
public:
    explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // Starts a member: separator, indent, key and colon.
    void key(std::string_view k);
    // Starts an array element (separator and indent).
    void element() { separator(); }

    void null_value() { out_ += "null"; }
    void bool_value(bool b) { out_ += b ? "true" : "false"; }
    void uint_value(std::uint64_t v);
    void int_value(std::int64_t v);
    void double_value(double v) { append_double(out_, v); }
    void string_value(std::string_view s) { append_quoted(out_, s); }
    void tree_value(const Value& v);

    bool pretty() const { return pretty_; }
    std::string& out() { return out_; }

private:
    void open(char c);
    void close(char c);
    void separator();
    void newline_indent();
    void stack_push() { firsts_.push_back(first_); }
    void stack_pop() {
        first_ = firsts_.back();
        firsts_.pop_back();
    }

    std::string& out_;
    bool pretty_;
    int level_ = 0;
    bool first_ = true;      // no member/element written yet at this level
    std::vector<bool> firsts_;
};

// Writes a value tree, objects in ascending key order.
std::string write_tree(const Value& v, bool pretty = false);

// ---- describing values in error texts ------------------------------------

std::string describe_string(std::string_view s);  // string "..."
std::string describe_double(double v);            // floating point `2.0`
std::string describe_value(const Value& v);       // for value-tree errors

// ---- the text reader ---------------------------------------------------------

// How a \u escape of a lone low surrogate (U+DC00 to U+DFFF) reads. Refused:
// "lone leading surrogate in hex escape", as for every record, the bridge
// and service replies. BytesDc80ToDcff: \udc80 to \udcff each reads as the
// byte 0x80 to 0xFF, as controls_escaped writes a byte that is no UTF-8, so
// that a value velkin-invoke printed can be given back to it; \udc00 to
// \udc7f, which no writer makes, are still refused.
enum class LoneSurrogates { Refused, BytesDc80ToDcff };

// A pull reader over one JSON text with positioned error texts. Record
// readers drive it directly, so no intermediate tree is built.
class TextReader {
public:
    // `check_utf8`: strings that are read (not skipped) must be valid UTF-8,
    // as for bytes that arrive from a service; with byte escapes, the text
    // written between their escapes must be.
    explicit TextReader(std::string_view text, bool check_utf8 = true,
                        LoneSurrogates lone = LoneSurrogates::Refused)
        : s_(text), check_utf8_(check_utf8), byte_escapes_(lone == LoneSurrogates::BytesDc80ToDcff) {}

    // Skips whitespace; returns the next byte or -1 at the end.
    int peek_ws() {
        if (i_ < s_.size()) {
            char c = s_[i_];
            if (c > ' ') return static_cast<unsigned char>(c);
            // One blank, as after ": " in indented text.
            if (c == ' ' && i_ + 1 < s_.size() && s_[i_ + 1] > ' ') return static_cast<unsigned char>(s_[++i_]);
        }
        return skip_ws();
    }
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    void eat() { ++i_; }
    std::size_t index() const { return i_; }
    std::string_view text() const { return s_; }

    [[noreturn]] void fail(std::string_view msg) const;       // at the last byte consumed
    [[noreturn]] void fail_peek(std::string_view msg) const;  // at the byte looked at
    // A value of the wrong kind starts here: consumes scalars, then fails
    // with "invalid type: ..., expected <exp>" (or a syntax error).
    [[noreturn]] void fail_invalid_type(std::string_view expecting);

    // Consumes the rest of a literal, e.g. "ull" after 'n'.
    void parse_ident(const char* rest);

    // Reads a string whose opening quote was just consumed.
    void read_string_body(std::string& out);
    // Same, for keys: returns a view into the input or into `scratch`.
    std::string_view read_key_body(std::string& scratch);

    struct Number {
        enum Kind { U64, I64, F64 } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    // After an optional '-' has been consumed.
    Number parse_number(bool positive);

    // Skips one whole value without recursion (unknown keys).
    void skip_value();
    // Reads any value into a tree, strings and numbers checked as for typed
    // fields; each "[" or "{" counts against the nesting limit.
    void read_value(Value& out);

    // Nesting of typed values.
    void enter_nested();
    void leave_nested() { ++depth_left_; }

    // ":" between key and value.
    void expect_colon();
    // Nothing but whitespace may follow the top-level value.
    void expect_end();

    // Element access for sequences: returns false at ']'. `first` tracks state.
    bool next_element(bool& first);
    // Member access for objects: returns false at '}', else leaves the reader
    // after the key's opening quote.
    bool next_key(bool& first);
    // Closes a sequence after its last expected element.
    void end_seq();

    std::string position_suffix(std::size_t index) const;

private:
    int skip_ws();
    [[noreturn]] void fail_at(std::string_view msg, std::size_t index) const;
    void parse_escape(std::string* out, bool validate);
    std::uint16_t decode_hex();
    double parse_decimal(bool positive, std::uint64_t significand, int exponent);
    double parse_exponent(bool positive, std::uint64_t significand, int exponent);
    double parse_long_integer(bool positive, std::uint64_t significand);
    double f64_from_parts(bool positive, int exponent);
    void skip_number();
    void skip_string_body();

    std::string_view s_;
    std::size_t i_ = 0;
    std::size_t number_start_ = 0;  // after any '-'
    int depth_left_ = 128;
    bool check_utf8_;
    bool byte_escapes_;
};

// Decodes the UTF-8 sequence at s[i] into `cp`: its length (1 for ASCII),
// or 0 when the bytes there are not one (overlong, surrogate, out of range
// or cut short).
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp);
// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);
bool valid_utf8(std::string_view s);
// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

}  // namespace velkin::json
