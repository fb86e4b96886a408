#pragma once
// Following an official resource page to a package: download-redirect
// headers, GitHub blob pages rewritten to the raw file, and the links of HTML
// pages, until a response is a package the engine can install.

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installs/sources/fetch.hpp"
#include "installs/sources/page_links.hpp"
#include "model/error.hpp"

namespace velkin::installs {

inline constexpr std::size_t kMaxResolutionDepth = 8;
// One resolution requests at most this many addresses.
inline constexpr std::size_t kMaxPagesPerResolution = 20;
inline constexpr std::uint64_t kMaxPageBytes = 5ull << 20;
// One page tries at most this many of its links.
inline constexpr std::size_t kMaxLinksPerPage = 50;
inline constexpr std::string_view kNoDirectPackage =
    "The official resource page did not expose a direct downloadable package for one-click install.";
inline constexpr std::string_view kPageTooLarge = "The official download page was too large to read.";

struct ResolvedResourcePackage {
    std::unique_ptr<FetchResponse> download;
    std::string fileName;  // safe, one plain name
    ResourcePackageKind kind = ResourcePackageKind::Zip;
};

struct ResolutionState {
    std::set<std::string> visited;
    std::size_t requests = 0;
    std::string origin;  // the first address; set by the first call
    // An HTML page must arrive whole within this time.
    std::chrono::milliseconds page_read_limit{30000};
};

// Tries a page's links in order through `attempt` until one gives a package.
// A link the resolution has visited is passed over and not counted; at most
// kMaxLinksPerPage are tried, and none once the resolution has used its
// requests. `state` is read afresh before each link, as each try visits and
// requests more. The last try's failure, or kNoDirectPackage when none ran.
template <typename Attempt>
Result<ResolvedResourcePackage> try_page_links(const std::vector<std::string>& links, const ResolutionState& state,
                                               Attempt&& attempt) {
    std::optional<AppError> last;
    std::size_t tried = 0;
    for (const auto& link : links) {
        if (state.visited.count(link)) continue;
        if (tried == kMaxLinksPerPage || state.requests >= kMaxPagesPerResolution) break;
        ++tried;
        Result<ResolvedResourcePackage> r = attempt(link);
        if (r) return r;
        last = r.error();
    }
    if (last) return *last;
    return AppError::message(std::string(kNoDirectPackage));
}

Result<ResolvedResourcePackage> resolve_resource_page_package(const FetchOptions& client, const std::string& address,
                                                              const std::string& fallback_name, std::size_t depth,
                                                              ResolutionState& state);

}  // namespace velkin::installs
