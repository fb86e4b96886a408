/*
 * Follows one address toward an installable package, recursing through download-redirect headers,
 * GitHub blob pages and HTML links while sharing one ResolutionState. Each call checks depth,
 * loops and the request budget, fetches with the resolution's first address as origin, and then
 * returns the unread response with a safe file name, hops to another address, or reads the page
 * and hands its links to try_page_links, which calls back into this function one link at a time.
 * Every hop raises depth by one and counts against the same visited set and request count.
 */
#include "installs/sources/resource_page.hpp"

#include "installs/sources/download_links.hpp"
#include "installs/sources/file_names.hpp"
#include "platform/http.hpp"
#include "installs/package/inspect.hpp"
#include "model/text.hpp"
#include "platform/url.hpp"

namespace velkin::installs {

namespace hosts = platform::http::hosts;
using platform::parse_url;
using platform::Url;
using platform::url_path_segments;

using text::ends_with;

namespace {

// Header values the rules accept: tabs and visible ASCII only.
std::optional<std::string> visible_ascii(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    for (char c : *v) {
        auto b = static_cast<unsigned char>(c);
        // One byte outside tab and 0x20 to 0x7E drops the whole value, so a header holding UTF-8
        // or control bytes counts as absent.
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    return v;
}

// Takes the first ';'-separated part that, trimmed, starts with the exact lower-case "filename=";
// quotes are stripped from both ends, so attachment; filename="tool.zip" gives tool.zip,
// "filename*=" parts never match, and filename="" yields an empty name.
std::optional<std::string> disposition_name(const std::optional<std::string>& header) {
    auto value = visible_ascii(header);
    if (!value) return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        auto semi = value->find(';', start);
        std::string part(text::trim_ascii(std::string_view(*value).substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
        if (part.size() >= 9 && part.rfind("filename=", 0) == 0) {
            std::string name = part.substr(9);
            while (!name.empty() && name.front() == '"') name.erase(0, 1);
            while (!name.empty() && name.back() == '"') name.pop_back();
            return name;
        }
        if (semi == std::string::npos) return std::nullopt;
        start = semi + 1;
    }
}

// Rewrites a path /o/r/blob/main/a/b.lua on the web host to /o/r/main/a/b.lua on the raw host;
// only the first "blob" segment is examined, and it needs owner and repository before it and a ref
// plus at least one path segment after, else nullopt.
std::optional<std::string> raw_blob_address(const std::string& final_url) {
    auto url = parse_url(final_url);
    if (!url || url->host != hosts::github_web) return std::nullopt;
    auto seg = url_path_segments(*url);
    for (std::size_t i = 0; i < seg.size(); ++i) {
        if (seg[i] != "blob") continue;
        if (i < 2 || seg.size() < i + 3) return std::nullopt;
        std::string out = "https://" + std::string(hosts::github_raw) + "/" + seg[0] + "/" + seg[1] + "/" + seg[i + 1];
        for (std::size_t k = i + 2; k < seg.size(); ++k) out += "/" + seg[k];
        return out;
    }
    return std::nullopt;
}

}  // namespace

Result<ResolvedResourcePackage> resolve_resource_page_package(const FetchOptions& client, const std::string& address,
                                                              const std::string& fallback_name, std::size_t depth,
                                                              ResolutionState& state) {
    if (depth > kMaxResolutionDepth)
        return AppError::message("The official resource page linked through too many intermediate pages to resolve safely.");
    // The address is marked visited before the budget check, and the request is counted before it
    // is sent, so a fetch that fails still uses one of the resolution's requests.
    if (!state.visited.insert(address).second)
        return AppError::message("A download page redirected in a loop before exposing a package.");
    if (state.requests >= kMaxPagesPerResolution) return AppError::message(std::string(kNoDirectPackage));
    ++state.requests;
    // Only the first call of a resolution sets the origin, and every later hop is fetched with it.
    if (state.origin.empty()) state.origin = address;

    // Links from a remote page are held to the remote rules, wherever they point.
    auto fetched = fetch(address, client, state.origin);
    if (!fetched) return fetched.error();
    std::unique_ptr<FetchResponse> response = std::move(fetched.value());
    long status = response->status();
    if (status >= 400 && status <= 599) return AppError::network(status_error_text(status, response->final_url()));
    const std::string final_url = response->final_url();

    // A download-redirect header is followed only when it names an address other than where the
    // request ended; the current response is dropped before the next request.
    if (auto raw = visible_ascii(response->header("x-raw-download")); raw && *raw != final_url) {
        response.reset();
        return resolve_resource_page_package(client, *raw, fallback_name, depth + 1, state);
    }
    auto content_type = visible_ascii(response->header("content-type"));
    // A blob address is rewritten only when it came back as HTML; a blob address already serving a
    // package is classified as it is.
    if (auto raw = raw_blob_address(final_url); raw && content_type && content_type->rfind("text/html", 0) == 0) {
        response.reset();
        return resolve_resource_page_package(client, *raw, fallback_name, depth + 1, state);
    }

    // The name comes from Content-Disposition when usable, else the last piece of the final
    // address, else fallback_name when that piece is empty, as for an address ending in '/'.
    std::string raw_name;
    if (auto d = disposition_name(response->header("content-disposition"))) {
        raw_name = *d;
    } else {
        auto slash = final_url.rfind('/');
        raw_name = slash == std::string::npos ? final_url : final_url.substr(slash + 1);
        if (raw_name.empty()) raw_name = fallback_name;
    }
    std::string decoded = decode_download_file_name(raw_name);
    auto kind = classify_resource_package(decoded, content_type);
    // A recognised package is returned with its body unread, for the caller to read.
    if (kind != ResourcePackageKind::Unrecognised)
        return ResolvedResourcePackage{std::move(response), safe_file_name(decoded, fallback_name), kind};

    // Anything unrecognised that is not text/html stops here, naming the decoded file name.
    if (!content_type || content_type->size() < 9 || content_type->rfind("text/html", 0) != 0)
        return AppError::message("Velkin does not support the downloaded format for " + text::escape_controls(decoded) +
                                 " yet.");

    // An HTML page: read it whole (bounded), then try its links.
    if (auto len = response->content_length(); len && *len > kMaxPageBytes)
        return AppError::message(std::string(kPageTooLarge));
    // Only the page: the same exchange may carry a package, which has no total limit.
    response->limit_body_time(state.page_read_limit);
    // A stated Content-Length above kMaxPageBytes (5 << 20, 5 MiB) was refused before reading;
    // this running check covers pages with no or a wrong length, failing as soon as the body
    // passes the limit after any 64 KiB read.
    std::string body;
    std::vector<char> buf(65536);
    for (;;) {
        auto n = response->read(buf.data(), buf.size());
        // A failed read ends this call as a network error carrying the read's detail.
        if (!n) return AppError::network(n.error().detail());
        if (n.value() == 0) break;
        body.append(buf.data(), n.value());
        if (body.size() > kMaxPageBytes) return AppError::message(std::string(kPageTooLarge));
    }
    // The response is dropped once the page is in memory, before any link is tried.
    response.reset();
    auto page = parse_url(final_url);
    if (!page) return AppError::message(std::string(kNoDirectPackage));
    // Links are tried at depth + 1 with the shared state, so visits and requests used by one
    // link's attempts reduce what later links may use.
    return try_page_links(collect_page_links(*page, body), state, [&](const std::string& link) {
        return resolve_resource_page_package(client, link, fallback_name, depth + 1, state);
    });
}

}  // namespace velkin::installs
