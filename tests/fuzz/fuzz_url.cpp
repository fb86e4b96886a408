// The URL parser: any input, alone or against a base, parses or is refused;
// a parsed address reads back to itself from its own text, and its host is
// free of the code points a host may not hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url.hpp"

using velkin::platform::parse_url;
using velkin::platform::Url;

namespace {

void check(const Url& url, std::string_view input) {
    const std::string href = url.href();
    auto again = parse_url(href);
    if (!again || again->href() != href) {
        std::fprintf(stderr, "href does not read back: input %.*s\n  href  %s\n  again %s\n",
                     static_cast<int>(input.size()), input.data(), href.c_str(), again ? again->href().c_str() : "<none>");
        std::abort();
    }
    for (char c : url.host) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '%' || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            std::fprintf(stderr, "host holds byte 0x%02x: %s\n", b, href.c_str());
            std::abort();
        }
    }
    (void)velkin::platform::url_path_segments(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Text before the first line feed is the base, the rest the input.
    auto nl = text.find('\n');
    if (auto u = parse_url(text)) check(*u, text);
    if (nl != std::string_view::npos) {
        auto base = parse_url(text.substr(0, nl));
        if (base) {
            auto input = text.substr(nl + 1);
            if (auto u = parse_url(input, &*base)) check(*u, input);
        }
    }
    return 0;
}
