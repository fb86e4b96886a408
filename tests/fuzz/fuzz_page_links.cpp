// The page-link scanner and the page's candidate links: every link found is
// a piece of the text starting with "http://" or "https://" that holds no
// delimiter (blank, quote, "<", ">"); candidates are web addresses.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installs/sources/download_links.hpp"
#include "installs/sources/file_names.hpp"
#include "installs/sources/page_links.hpp"

using namespace velkin;

namespace {

[[noreturn]] void broken(const char* what, const std::string& link) {
    std::fprintf(stderr, "%s: %s\n", what, link.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& link : installs::extract_http_links(text)) {
        if (link.rfind("https://", 0) != 0 && link.rfind("http://", 0) != 0) broken("link without a scheme", link);
        if (text.find(link) == std::string_view::npos) broken("link not in the text", link);
        if (link.find_first_of(" \t\n\r\f\v\"'<>") != std::string::npos) broken("link holds a delimiter", link);
    }
    static const auto page = platform::parse_url("https://example.com/dir/page.html?x=1");
    auto links = installs::collect_page_links(*page, text);
    if (links.size() > installs::kMaxLinksPerPage) broken("too many links", std::to_string(links.size()));
    for (const auto& link : links) {
        if (link.rfind("https://", 0) != 0 && link.rfind("http://", 0) != 0) broken("candidate is no web address", link);
    }
    // The download name of the text as the end of an address.
    auto name = installs::safe_file_name(installs::decode_download_file_name(text), "fallback-1.0");
    if (name.empty() || name[0] == '.' || name[0] == ' ' || name.size() > installs::kMaxFileNameBytes ||
        !installs::join_file_name("/tmp", name))
        broken("unsafe file name", name);
    return 0;
}
