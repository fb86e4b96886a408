// The page-link scanner and the page's candidate links: every link found is
// a piece of the text starting with "http://" or "https://" that holds no
// delimiter (blank, quote, "<", ">"); candidates are web addresses. A page
// may offer any number of them: the resolution tries at most
// kMaxLinksPerPage, the ones it has not visited, in order.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "installs/sources/download_links.hpp"
#include "installs/sources/file_names.hpp"
#include "installs/sources/page_links.hpp"
#include "installs/sources/resource_page.hpp"

using namespace velkin;

namespace {

[[noreturn]] void broken(const char* what, const std::string& link) {
    std::fprintf(stderr, "%s: %s\n", what, link.c_str());
    std::abort();
}

// The page's links as the resolution tries them. The input's bytes decide
// what each try does, as following a link would: visit a later link of the
// page, or use up one of the resolution's requests (rarely, so the cap on
// tries is what ends long pages).
void check_tries(const std::vector<std::string>& links, const std::uint8_t* data, std::size_t size) {
    installs::ResolutionState state;
    std::size_t tries = 0, last_index = 0;
    using Tried = Result<installs::ResolvedResourcePackage>;
    (void)installs::try_page_links(links, state, [&](const std::string& link) -> Tried {
        ++tries;
        if (tries > installs::kMaxLinksPerPage) broken("too many tries", std::to_string(tries));
        std::size_t index = last_index;
        while (index < links.size() && links[index] != link) ++index;
        if (index == links.size()) broken("tried out of order or not on the page", link);
        for (std::size_t i = last_index; i < index; ++i)
            if (!state.visited.count(links[i])) broken("link passed over", links[i]);
        if (state.visited.count(link)) broken("visited link tried again", link);
        last_index = index + 1;
        state.visited.insert(link);
        const std::uint8_t b = size ? data[(tries * 7) % size] : 0;
        if (b & 0x10) {
            if (auto later = index + 1 + (b & 0x7); later < links.size()) state.visited.insert(links[later]);
        }
        if ((b & 0xE0) == 0xE0) ++state.requests;
        return AppError::message("not a package");
    });
    // Ended early only at the cap or with the requests used up.
    if (tries < installs::kMaxLinksPerPage && state.requests < installs::kMaxPagesPerResolution)
        for (std::size_t i = last_index; i < links.size(); ++i)
            if (!state.visited.count(links[i])) broken("link left untried", links[i]);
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
    for (const auto& link : links) {
        if (link.rfind("https://", 0) != 0 && link.rfind("http://", 0) != 0) broken("candidate is no web address", link);
    }
    check_tries(links, data, size);
    // The download name of the text as the end of an address.
    auto name = installs::safe_file_name(installs::decode_download_file_name(text), "fallback-1.0");
    if (name.empty() || name[0] == '.' || name[0] == ' ' || name.size() > installs::kMaxFileNameBytes ||
        !installs::join_file_name("/tmp", name))
        broken("unsafe file name", name);
    return 0;
}
