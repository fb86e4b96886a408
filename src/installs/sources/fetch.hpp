#pragma once
// The engine's view of one HTTP GET: the response head after redirects, and
// a body read in pieces. Backed by the platform HTTP layer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/registries.hpp"
#include "model/error.hpp"

namespace velkin::installs {

struct FetchOptions {
    std::optional<std::string> user_agent;  // none: no User-Agent header
    CancelFlag cancel;                      // a set flag ends a stalled read at once
};

class FetchResponse {
public:
    virtual ~FetchResponse() = default;
    virtual long status() const = 0;
    // The address after redirects, as the original hosts name it.
    virtual const std::string& final_url() const = 0;
    // The raw value of a header (case-insensitive name), if sent.
    virtual std::optional<std::string> header(std::string_view name) const = 0;
    virtual std::optional<std::uint64_t> content_length() const = 0;
    // Up to `capacity` bytes; 0 at the end of the body; an I/O error on failure.
    virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
    // Reads after `limit` from now fail as a time limit does.
    virtual void limit_body_time(std::chrono::milliseconds limit) = 0;
};

// Sends the GET and waits for the final response head. Network errors for
// addresses that do not parse, failed connections, time limits, more than 10
// redirects, and (unless the work began on loopback) plain http after the
// first address or any local or private address. The status is not judged here.
// `origin` is where the work began (a resource page followed link by link);
// empty: `url`. Only work that began at a loopback address may use plain
// http or reach local and private addresses.
Result<std::unique_ptr<FetchResponse>> fetch(const std::string& url, const FetchOptions& options,
                                             const std::string& origin = {});

// "HTTP status client error (404 Not Found) for url (...)" style text.
std::string status_error_text(long status, const std::string& url);

}  // namespace velkin::installs
