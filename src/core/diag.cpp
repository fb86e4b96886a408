#include "core/diag.hpp"

#include <cstdio>

namespace velkin {

namespace {

void write_to_stderr(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void diag_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    write_to_stderr(text);
}

void diag_lines(std::span<const std::string> lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    write_to_stderr(text);
}

}  // namespace velkin
