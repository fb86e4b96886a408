// velkin-invoke's output, as its own functions write it: any bytes as a text
// inside a JSON reply or event (a key and a value, compact), as a session's
// rejection (error: and a JSON string) and as a plain text (a one-shot
// rejection or note). Every line is one line of valid UTF-8 holding nothing
// text::must_escape names; a JSON line reads, by the form the tool documents
// (a byte that is not UTF-8 as \udcHH), back to the very bytes it was given,
// so two values never print alike. The diagnostics export's indented form
// goes through the same rule. The line reader and its UTF-8 table are the
// tests' own, written apart from the writer.
//
// Input: a first byte N, then the text A (the next N bytes) and the text B
// (the rest); A, B and A followed by B are each printed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fixtures/invoke_json.hpp"
#include "fixtures/utf8_model.hpp"
#include "model/json.hpp"
#include "model/text.hpp"
#include "velkin-invoke/output.hpp"

using namespace velkin;

namespace {

std::string_view g_input;

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s\n  output:", what);
    for (char c : detail) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n  input:");
    for (char c : g_input) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fputc('\n', stderr);
    std::abort();
}

// What one of the output functions wrote to its stream.
template <class Print>
std::string written(Print&& print) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (!stream) std::abort();
    print(stream);
    std::fclose(stream);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// Valid UTF-8 (by the tests' own table) holding no character
// text::must_escape names: nothing ends the line early or acts on a terminal.
void expect_plain(std::string_view text, std::string_view line) {
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = test_support::well_formed_utf8_at(text, i, cp);
        if (n == 0) broken("a byte that is not UTF-8", line);
        if (text::must_escape(cp)) broken("a character that must be escaped, written raw", line);
        i += n;
    }
}

// The text before the one line break at its end.
std::string_view one_line(const std::string& out) {
    if (out.empty() || out.back() != '\n') broken("no line break at the end", out);
    const std::string_view line(out.data(), out.size() - 1);
    expect_plain(line, out);
    return line;
}

std::string quoted(std::string_view value) {
    std::string out;
    json::append_quoted(out, value);
    return out;
}

// `value` as a key and in a value, printed as a reply: the line, which
// reads back to the same value.
std::string reply_line(std::string_view value) {
    const std::string text = "{" + quoted(value) + ":[" + quoted(value) + ",1]}";
    const std::string out = written([&](std::FILE* f) { invoke::print_json(f, text); });
    const std::string_view line = one_line(out);
    const auto read = test_support::read_invoke_json(line);
    if (!read || !read->is_object() || read->size() != 1) broken("a reply line that is not the reply's JSON", out);
    const auto member = read->begin();
    if (member.key() != value) broken("a key that does not read back to its bytes", out);
    if (member.value() != json::Value::array({json::Value(std::string(value)), 1}))
        broken("a value that does not read back to its bytes", out);
    return std::string(line);
}

// A session's rejection: error: and the text as a JSON string.
void check_rejection_line(std::string_view value) {
    const std::string out = written([&](std::FILE* f) { invoke::print_json(f, "error: " + quoted(value)); });
    const std::string_view line = one_line(out);
    if (!line.starts_with("error: ")) broken("a rejection line without its word", out);
    const auto read = test_support::read_invoke_json(line.substr(7));
    if (!read || !read->is_string() || read->get<std::string>() != value)
        broken("a rejection that does not read back to its bytes", out);
}

// A plain text is escaped for reading; it need not read back.
void check_text_line(std::string_view value) {
    const std::string out = written([&](std::FILE* f) { invoke::print_text(f, value); });
    if (one_line(out) != text::escape_controls(value)) broken("a plain text not in its escaped form", out);
}

// The export's indented form: several lines, each plain, the whole reading
// back to the value.
void check_export(std::string_view value) {
    json::Value body = json::Value::object();
    body["name"] = std::string(value);
    body["files"] = json::Value::array({std::string(value)});
    const std::string text = json::controls_escaped(json::write_tree(body, /*pretty=*/true));
    for (std::size_t start = 0, nl; start <= text.size(); start = nl + 1) {
        nl = std::min(text.find('\n', start), text.size());
        expect_plain(std::string_view(text).substr(start, nl - start), text);
    }
    const auto read = test_support::read_invoke_json(text);
    if (!read || *read != body) broken("an export that does not read back to its values", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_input = std::string_view(reinterpret_cast<const char*>(data), size);
    if (size == 0) return 0;
    const std::string_view rest = g_input.substr(1);
    const std::string_view a = rest.substr(0, std::min<std::size_t>(static_cast<unsigned char>(g_input[0]), rest.size()));
    const std::string_view b = rest.substr(a.size());
    for (std::string_view value : {a, b, rest}) {
        check_rejection_line(value);
        check_text_line(value);
        check_export(value);
    }
    // Each line reads back to its value, so this holds already; said outright
    // since it is the point.
    if (a != b && reply_line(a) == reply_line(b)) broken("two values printed as one line", reply_line(a));
    reply_line(rest);
    return 0;
}
