#include "core/diag.hpp"

#include <cstdio>
#include <string>

namespace velkin {

void diag_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace velkin
