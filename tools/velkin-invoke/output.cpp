#include "output.hpp"

#include <string>

#include "model/json.hpp"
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

void print_json(std::FILE* to, std::string_view json_text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(json_text.size());
    for (std::size_t i = 0; i < json_text.size();) {
        char32_t cp = static_cast<unsigned char>(json_text[i]);
        const std::size_t n = cp < 0x80 ? 1 : json::utf8_decode(json_text, i, cp);
        // Outside strings JSON is ASCII with no DEL, so what is escaped here sits
        // in a string. A byte that is no UTF-8 has no JSON form: it stays.
        if (n != 0 && cp >= 0x7F && text::must_escape(cp)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
        } else {
            out.append(json_text.substr(i, n == 0 ? 1 : n));
        }
        i += n == 0 ? 1 : n;
    }
    write_line(to, std::move(out));
}

}  // namespace velkin::invoke
