/*
 * Parses the JSON text held in s_ by moving the cursor i_ forward, either building a Value tree
 * through read_value or walking past a value with skip_value. Small steps do the work. skip_ws
 * finds tokens, next_element or next_key drive each container's loop, expect_colon splits a key
 * from its value, and end_seq and expect_end check what follows. Every error throws ReadError, and
 * its text ends with the line and column of the cursor or of the byte after it. Nesting is bounded
 * by depth_left_, and check_utf8_ and byte_escapes_ decide how string contents are checked and
 * decoded.
 */
#include "model/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "model/text.hpp"

namespace velkin::json {

// ---- the text reader -----------------------------------------------------

std::string TextReader::position_suffix(std::size_t index) const {
    std::string_view head = s_.substr(0, index);
    std::size_t nl = head.rfind('\n');
    std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
    std::size_t line = 1;
    for (std::size_t k = 0; k < start_of_line; ++k)
        if (s_[k] == '\n') ++line;
    return " at line " + std::to_string(line) + " column " + std::to_string(index - start_of_line);
}

void TextReader::fail_at(std::string_view msg, std::size_t index) const {
    std::string text(msg);
    text += position_suffix(index);
    throw ReadError(text);
}

void TextReader::fail(std::string_view msg) const { fail_at(msg, i_); }
// fail reports the cursor and fail_peek reports the byte after it, as if the peeked byte had been
// read. Clamping keeps the position inside the text when the cursor is already at the end.
void TextReader::fail_peek(std::string_view msg) const { fail_at(msg, std::min(s_.size(), i_ + 1)); }

// Returns the next non-whitespace byte as 0 to 255 without consuming it, or -1 at the end of the
// text. Only space, tab, CR and LF count as whitespace.
int TextReader::skip_ws() {
    const char* data = s_.data();
    const std::size_t n = s_.size();
    while (i_ < n) {
        char c = data[i_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++i_;
        // A CR followed by LF is taken as one break, and c becomes LF so the indentation scan
        // below also runs after CRLF endings.
        if (c == '\r' && i_ < n && data[i_] == '\n') c = data[i_++];
        // Indentation after a line break: skip runs of spaces 16 at a time.
        if (c == '\n') {
            const __m128i space = _mm_set1_epi8(' ');
            while (i_ + 16 <= n) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i_));
                // Each of the 16 bytes that equals a space sets one mask bit, so 0xffff means all
                // are spaces and the run continues.
                int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, space));
                if (mask != 0xffff) {
                    // The lowest clear bit marks the first non-space: a mask of 0x000f (four
                    // spaces, then something else) moves the cursor by 4. With fewer than 16 bytes
                    // left, or at a tab, the byte loop above takes over.
                    i_ += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~mask)));
                    break;
                }
                i_ += 16;
            }
        }
    }
    return -1;
}

// rest holds the letters after the one the caller already ate. The cursor moves past a mismatching
// byte before failing, so the error points just after it.
void TextReader::parse_ident(const char* rest) {
    for (; *rest; ++rest) {
        if (i_ >= s_.size()) fail("EOF while parsing a value");
        if (s_[i_++] != *rest) fail("expected ident");
    }
}

// Always throws. The offending scalar is parsed and consumed so the message can name it, e.g.
// "invalid type: integer `5`, expected" plus the expecting text, reported after the 5. A sequence
// or map is named from its first byte and is not consumed. A malformed scalar throws its own parse
// error first.
void TextReader::fail_invalid_type(std::string_view expecting) {
    std::string found;
    int c = peek();
    switch (c) {
        case 'n':
            eat();
            parse_ident("ull");
            found = "null";
            break;
        case 't':
            eat();
            parse_ident("rue");
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            parse_ident("alse");
            found = "boolean `false`";
            break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            bool positive = c != '-';
            if (!positive) eat();
            Number n = parse_number(positive);
            if (n.kind == Number::U64) found = "integer `" + std::to_string(n.u) + "`";
            else if (n.kind == Number::I64) found = "integer `" + std::to_string(n.i) + "`";
            else found = describe_double(n.f);
            break;
        }
        case '"': {
            eat();
            std::string s;
            read_string_body(s);
            found = describe_string(s);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: fail_peek("expected value");
    }
    std::string msg = "invalid type: ";
    msg += found;
    msg += ", expected ";
    msg += expecting;
    fail(msg);
}

std::uint16_t TextReader::decode_hex() {
    // With fewer than four bytes left, the cursor is put at the end so the EOF error points there.
    if (s_.size() - i_ < 4) {
        i_ = s_.size();
        fail("EOF while parsing a string");
    }
    std::uint16_t n = 0;
    bool ok = true;
    // All four digits are read before any failure, so an invalid escape is reported after them;
    // "00e9" gives 0x00e9.
    for (int k = 0; k < 4; ++k) {
        char c = s_[i_ + k];
        int v = text::hex_digit(c);
        if (v < 0) {
            v = 0;
            ok = false;
        }
        n = static_cast<std::uint16_t>((n << 4) | v);
    }
    i_ += 4;
    if (!ok) fail("invalid escape");
    return n;
}

// The cursor is just past the backslash. With validate false only the escape's shape is checked
// and nothing is appended, and out may be null to validate without decoding.
void TextReader::parse_escape(std::string* out, bool validate) {
    if (i_ >= s_.size()) fail("EOF while parsing a string");
    char ch = s_[i_++];
    char plain;
    switch (ch) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            std::uint16_t n = decode_hex();
            if (!validate) return;  // skipping: any four hex digits will do
            if (n >= 0xdc00 && n <= 0xdfff) {
                if (!byte_escapes_ || n < 0xdc80 || n > 0xdcff) fail("lone leading surrogate in hex escape");
                if (out) out->push_back(static_cast<char>(n - 0xdc00));
                return;
            }
            // Any other non-surrogate unit is a code point of its own and is written out as UTF-8.
            if (n < 0xd800 || n > 0xdbff) {
                if (out) append_utf8(*out, n);
                return;
            }
            if (i_ >= s_.size()) fail("EOF while parsing a string");
            if (s_[i_++] != '\\') fail("unexpected end of hex escape");
            if (i_ >= s_.size()) fail("EOF while parsing a string");
            if (s_[i_++] != 'u') fail("unexpected end of hex escape");
            std::uint16_t n2 = decode_hex();
            if (n2 < 0xdc00 || n2 > 0xdfff) fail("lone leading surrogate in hex escape");
            char32_t cp = ((static_cast<char32_t>(n - 0xd800) << 10) | (n2 - 0xdc00)) + 0x10000;
            if (out) append_utf8(*out, cp);
            return;
        }
        default: fail("invalid escape");
    }
    if (out) *out += plain;
}

namespace {
// Bytes that end a run of plain string content.
inline bool string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// First index at or after `i` holding a quote, a backslash or a control
// byte; 16 bytes at a time, since strings are most of the catalogue's text.
inline std::size_t scan_plain(const char* data, std::size_t i, std::size_t n) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Flipping the top bit maps unsigned byte order onto the signed order the compare below uses,
    // so bytes under 0x20 land under 0x20 ^ 0x80. For example, 0x1f flips to 0x9f, below 0xa0,
    // while 0xc3 flips to 0x43 and is no hit.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                   _mm_cmplt_epi8(_mm_xor_si128(v, flip), limit));
        int mask = _mm_movemask_epi8(hit);
        // The lowest set mask bit is the first stop byte in the block.
        if (mask) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
    while (i < n && !string_stop(static_cast<unsigned char>(data[i]))) ++i;
    return i;
}
}  // namespace

// Reads from just after the opening quote to past the closing one, decoding escapes into out.
// Plain runs are appended in bulk, and start marks the first source byte not yet copied.
void TextReader::read_string_body(std::string& out) {
    out.clear();
    const std::size_t begin = i_;
    std::size_t start = i_;
    const char* data = s_.data();
    const std::size_t n = s_.size();
    for (;;) {
        i_ = scan_plain(data, i_, n);
        // Running out of text before any stop byte means the closing quote is missing.
        if (i_ == n) fail("EOF while parsing a string");
        char c = data[i_];
        if (c == '"') {
            out.append(data + start, i_ - start);
            ++i_;
            break;
        }
        if (c == '\\') {
            out.append(data + start, i_ - start);
            ++i_;
            parse_escape(&out, true);
            start = i_;
            continue;
        }
        ++i_;
        // The cursor steps past the control byte so the error points after it.
        fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // The bytes byte escapes stand for are no UTF-8; the text as written
    // (its escapes are ASCII) must be.
    if (check_utf8_ && !valid_utf8(byte_escapes_ ? s_.substr(begin, i_ - 1 - begin) : std::string_view(out)))
        fail("invalid unicode code point");
}

// A key with no escape is returned as a view into the source text, with no copy. Otherwise the key
// is decoded into scratch, and the returned view then refers to scratch and is valid only until
// scratch changes. Both paths leave the cursor past the closing quote.
std::string_view TextReader::read_key_body(std::string& scratch) {
    std::size_t start = i_;
    const char* data = s_.data();
    const std::size_t n = s_.size();
    i_ = scan_plain(data, i_, n);
    if (i_ < n && data[i_] == '"') {
        std::string_view key(data + start, i_ - start);
        ++i_;
        if (check_utf8_ && !valid_utf8(key)) fail("invalid unicode code point");
        return key;
    }
    // scan_plain stopped at a backslash, a control byte or the end. The cursor rewinds to the
    // key's start and read_string_body decodes or reports it.
    i_ = start;
    read_string_body(scratch);
    return scratch;
}

// ---- structure -------------------------------------------------------------

void TextReader::enter_nested() {
    // depth_left_ counts down for each opened container. The call that brings it to zero fails
    // before the bracket is eaten, so the error points just after the bracket.
    if (--depth_left_ == 0) fail_peek("recursion limit exceeded");
}

void TextReader::expect_colon() {
    int c = peek_ws();
    if (c == ':') {
        eat();
        return;
    }
    if (c < 0) fail_peek("EOF while parsing an object");
    fail_peek("expected `:`");
}

void TextReader::expect_end() {
    // Only whitespace may follow the top-level value.
    if (peek_ws() >= 0) fail_peek("trailing characters");
}

// Called before each element, with first true at the start of the sequence. It returns false at
// `]` without consuming it. Otherwise it consumes the comma required after the first element and
// leaves the cursor at the element's first byte. "[1,]" fails as a trailing comma and "[1 2]" as
// "expected `,` or `]`".
bool TextReader::next_element(bool& first) {
    int c = peek_ws();
    if (c == ']') return false;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c < 0) {
        fail_peek("EOF while parsing a list");
    } else if (first) {
        first = false;
    } else {
        fail_peek("expected `,` or `]`");
    }
    if (c == ']') fail_peek("trailing comma");
    if (c < 0) fail_peek("EOF while parsing a value");
    return true;
}

// Same protocol for objects, except that on true the key's opening quote has been consumed, so the
// caller reads the key body next. On false, the `}` is left for the caller to eat.
bool TextReader::next_key(bool& first) {
    int c = peek_ws();
    if (c == '}') return false;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (c < 0) {
        fail_peek("EOF while parsing an object");
    } else if (first) {
        first = false;
    } else {
        fail_peek("expected `,` or `}`");
    }
    if (c == '"') {
        eat();
        return true;
    }
    if (c == '}') fail_peek("trailing comma");
    if (c < 0) fail_peek("EOF while parsing a value");
    fail_peek("key must be a string");
}

// Accepts only the closing `]`. A comma here reports a trailing comma when `]` follows it, and
// trailing characters otherwise.
void TextReader::end_seq() {
    int c = peek_ws();
    if (c == ']') {
        eat();
        return;
    }
    if (c == ',') {
        eat();
        if (peek_ws() == ']') fail_peek("trailing comma");
        fail_peek("trailing characters");
    }
    if (c < 0) fail_peek("EOF while parsing a list");
    fail_peek("trailing characters");
}

// Skips a string whose opening quote was consumed. Escapes must be well
// formed, but the text is not decoded or checked for UTF-8.
void TextReader::skip_string_body() {
    for (;;) {
        i_ = scan_plain(s_.data(), i_, s_.size());
        if (i_ == s_.size()) fail("EOF while parsing a string");
        char c = s_[i_];
        if (c == '"') {
            ++i_;
            return;
        }
        if (c == '\\') {
            ++i_;
            parse_escape(nullptr, false);
            continue;
        }
        fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Skips one value with an explicit stack, so depth costs memory, not stack.
void TextReader::skip_value() {
    // The stack holds the opening bracket of each container entered but not yet closed. frame is
    // the container whose contents are being walked.
    std::vector<char> stack;
    for (;;) {
        int peek_c = peek_ws();
        if (peek_c < 0) fail_peek("EOF while parsing a value");
        char frame = 0;
        switch (peek_c) {
            case 'n': eat(); parse_ident("ull"); break;
            case 't': eat(); parse_ident("rue"); break;
            case 'f': eat(); parse_ident("alse"); break;
            case '-': eat(); skip_number(); break;
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9': skip_number(); break;
            case '"':
                eat();
                skip_string_body();
                break;
            case '[':
            case '{':
                frame = static_cast<char>(peek_c);
                eat();
                break;
            default: fail_peek("expected value");
        }
        bool accept_comma;
        // Right after an opening bracket, only its close or a first entry may follow. After a
        // scalar, the enclosing container is popped into frame and may take a comma or its close.
        if (frame) {
            accept_comma = false;
        } else {
            // A scalar at the top level is the whole value.
            if (stack.empty()) return;
            frame = stack.back();
            stack.pop_back();
            accept_comma = true;
        }
        for (;;) {
            int c = peek_ws();
            if (c == ',' && accept_comma) {
                eat();
                break;
            }
            // A matching close finishes that container. Unless it was the outermost, control
            // returns to its parent, which again may take a comma or its close.
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                eat();
                if (stack.empty()) return;
                frame = stack.back();
                stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (c < 0) fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            if (accept_comma) fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            // Just after an opening bracket, any other byte starts the first entry, so "[}" fails
            // as "expected value" once that entry is read.
            break;
        }
        // Each object entry needs a string key, skipped without decoding, and a colon before its
        // value.
        if (frame == '{') {
            int c = peek_ws();
            if (c == '"') {
                eat();
            } else if (c < 0) {
                fail_peek("EOF while parsing an object");
            } else {
                fail_peek("key must be a string");
            }
            skip_string_body();
            expect_colon();
        }
        // The current container goes back on the stack while its next entry is read.
        stack.push_back(frame);
    }
}

void TextReader::read_value(Value& out) {
    int c = peek_ws();
    switch (c) {
        // fail_peek throws, so this case never falls through.
        case -1: fail_peek("EOF while parsing a value");
        case 'n': eat(); parse_ident("ull"); out = nullptr; return;
        case 't': eat(); parse_ident("rue"); out = true; return;
        case 'f': eat(); parse_ident("alse"); out = false; return;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            bool positive = c != '-';
            if (!positive) eat();
            Number n = parse_number(positive);
            if (n.kind == Number::U64) out = n.u;
            else if (n.kind == Number::I64) out = n.i;
            else out = n.f;
            return;
        }
        case '"': {
            eat();
            std::string s;
            read_string_body(s);
            out = std::move(s);
            return;
        }
        case '[': {
            // Each container level recurses into read_value for its entries, so enter_nested
            // bounds the call depth.
            enter_nested();
            eat();
            out = Value::array();
            bool first = true;
            while (next_element(first)) {
                // Each element is read in place into a null slot appended first, rather than built
                // elsewhere and copied in.
                out.push_back(nullptr);
                read_value(out.back());
            }
            end_seq();
            leave_nested();
            return;
        }
        case '{': {
            enter_nested();
            eat();
            out = Value::object();
            bool first = true;
            std::string key;
            while (next_key(first)) {
                // next_key has consumed the key's opening quote, and one key buffer is reused
                // across entries.
                read_string_body(key);
                expect_colon();
                Value v;
                read_value(v);
                out[key] = std::move(v);  // a repeated key keeps the later value
            }
            // next_key returned false at `}` without consuming it.
            eat();
            leave_nested();
            return;
        }
        default: fail_peek("expected value");
    }
}

}  // namespace velkin::json
