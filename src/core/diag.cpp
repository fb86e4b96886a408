/*
 * Each line is escaped with text::escape_controls and given its line break, then all of it goes to
 * standard error in one fwrite followed by a flush.
 */
#include "core/diag.hpp"

#include <cstdio>

#include "model/text.hpp"

namespace velkin {

namespace {

void write_to_stderr(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void diag_line(std::string_view line) {
    std::string out = text::escape_controls(line);
    out += '\n';
    write_to_stderr(out);
}

void diag_lines(std::span<const std::string> lines) {
    std::string out;
    for (const auto& line : lines) {
        out += text::escape_controls(line);
        out += '\n';
    }
    write_to_stderr(out);
}

}  // namespace velkin
