#pragma once
// The project's text rules, each written once: trimming by the Unicode
// White_Space property, as the service requests and the environment settings
// need it (no-break and ideographic spaces included), and by ASCII white space
// for protocol and file texts; ASCII case folding and hex digits for names,
// schemes, hosts and escapes; joining texts for messages and log lines; and
// the one escape of control characters for what is shown as a line.

#include <string>
#include <string_view>
#include <vector>

namespace velkin::text {

// The text without leading and trailing White_Space characters (UTF-8). Only
// whole, well-formed characters are removed: bytes that are not UTF-8
// (overlong forms included) stay, and trimming stops at them.
std::string_view trim(std::string_view s);
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// The text without leading and trailing ASCII white space (" \t\n\v\f\r").
constexpr std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view space = " \t\n\v\f\r";
    while (!s.empty() && space.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && space.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// ASCII letters folded to lower case; every other byte, UTF-8 included, stays.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}
constexpr bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The value of a hex digit of either case, or -1.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

constexpr bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
constexpr bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The characters no text that is shown may hold as they are: the C0
// controls, DEL, the C1 controls (U+0080 to U+009F, which terminals may act
// on as on ESC), the line and paragraph separators (U+2028, U+2029, line
// breaks to Unicode's readers) and the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), with which a name
// could turn around what follows it ("x\u202Etxt.exe" reads "xexe.txt").
constexpr bool must_escape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A text as one line of a log, a terminal, a message or a page, whatever it
// holds: well-formed UTF-8 stays as it is ("café", "→"), but for the
// characters must_escape names. Line feed, carriage return and tab are
// written \n, \r and \t; every other byte of those (each byte of a longer
// one) and every byte that is not part of well-formed UTF-8 are written
// \xHH, upper-case hex. A backslash stays as it is: the form is for reading,
// so no text can start a line, act on a terminal or turn the text around,
// but it does not read back to its bytes. What it gives is its own escape,
// so a text escaped twice reads as escaped once.
std::string escape_controls(std::string_view text);

// The parts with `sep` between them.
inline std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace velkin::text
