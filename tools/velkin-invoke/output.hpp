#pragma once
// Everything velkin-invoke writes but its help goes out through these two.
// Replies and rejections quote servers' replies, certificate names and the
// names in packages, so neither form lets a text act on the terminal or
// start a line of its own.

#include <cstdio>
#include <string_view>

namespace velkin::invoke {

// A plain text (a rejection, a note) as one line, escaped by
// text::escape_controls, then a line break; written at once and flushed.
void print_text(std::FILE* to, std::string_view text);

// A JSON text (a reply, an event; compact or pretty) and a line break,
// written at once and flushed. JSON escapes the C0 controls itself; what
// else text::must_escape names (DEL, the C1 controls, U+2028 and U+2029, the
// bidirectional controls) is written as a \u escape, which reads back to the
// same value, and a byte that is no UTF-8 as the text \xHH
// (json::controls_escaped): every line is valid UTF-8.
void print_json(std::FILE* to, std::string_view json_text);

}  // namespace velkin::invoke
