#pragma once
// Everything velkin-invoke writes but its help goes out through these two.
// Replies and rejections quote servers' replies, certificate names and the
// names in packages, so neither form lets a text act on the terminal or
// start a line of its own.

#include <cstdio>
#include <string_view>

#include "model/json.hpp"

namespace velkin::invoke {

// A plain text (a rejection, a note) as one line, escaped by
// text::escape_controls, then a line break; written at once and flushed.
// The form is for reading: a byte 0xE9 and the text \xE9 print alike.
void print_text(std::FILE* to, std::string_view text);

// A JSON text (a reply, an event; compact or pretty) and a line break,
// written at once and flushed. JSON escapes the C0 controls itself; what
// else text::must_escape names (DEL, the C1 controls, U+2028 and U+2029, the
// bidirectional controls) is written as a \u escape, which reads back to the
// same value, and a byte that is no UTF-8 as \udcHH, the lone surrogate
// U+DC80 to U+DCFF standing for byte 0xHH (json::controls_escaped; Python's
// json.loads and then os.fsencode give the bytes back). Every line is valid
// UTF-8 and every value keeps its own text: "a\udce9" is the byte 0xE9 after
// an a, "a\\xE9" the five characters a\xE9.
void print_json(std::FILE* to, std::string_view json_text);

// JSON-ARGS, and the arguments on a --session line, read as print_json
// writes values, so that a value printed can be passed back: a lone
// \udc80 to \udcff is the byte 0x80 to 0xFF. Any other lone surrogate, and
// text that is not UTF-8, is refused as the program's reader refuses it;
// throws json::ReadError with its positioned text.
json::Value read_args(std::string_view json_text);

}  // namespace velkin::invoke
