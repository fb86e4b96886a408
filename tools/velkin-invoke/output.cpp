/*
 * Each line goes out through one helper that appends the line break, writes it in one call and
 * flushes; read_args reads back what print_json writes, with the same lone-surrogate rule.
 */
#include "output.hpp"

#include <string>

#include "model/text.hpp"

namespace velkin::invoke {

namespace {

void write_line(std::FILE* to, std::string line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), to);
    std::fflush(to);
}

}  // namespace

void print_text(std::FILE* to, std::string_view text) { write_line(to, text::escape_controls(text)); }

void print_json(std::FILE* to, std::string_view json_text) { write_line(to, json::controls_escaped(json_text)); }

json::Value read_args(std::string_view json_text) {
    json::TextReader reader(json_text, /*check_utf8=*/true, json::LoneSurrogates::BytesDc80ToDcff);
    json::Value args;
    reader.read_value(args);
    // Text after the value is refused, so one argument string holds exactly one value.
    reader.expect_end();
    return args;
}

}  // namespace velkin::invoke
