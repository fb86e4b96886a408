#pragma once
// The one HTTP client, on libcurl. It follows redirects itself so that host
// overrides apply on every hop while the caller only ever sees the original
// addresses, reads bodies in pieces so a download never sits whole in memory,
// and checks a cancel test while it waits so a stalled transfer stops at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/error.hpp"

namespace velkin::platform::http {

// The real hosts the program talks to; tests point them elsewhere through
// VELKIN_HOST_OVERRIDES, never by changing these.
namespace hosts {
inline constexpr std::string_view github_api = "api.github.com";
inline constexpr std::string_view github_web = "github.com";
inline constexpr std::string_view github_raw = "raw.githubusercontent.com";
inline constexpr std::string_view github_release_assets = "objects.githubusercontent.com";
inline constexpr std::string_view github_release_assets_new = "release-assets.githubusercontent.com";
inline constexpr std::string_view github_codeload = "codeload.github.com";
inline constexpr std::string_view obs_project = "obsproject.com";
inline constexpr std::string_view sourceforge = "sourceforge.net";
}  // namespace hosts

inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr int kDefaultMaxRedirects = 10;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url{};
    Headers headers{};                      // sent as given; "Accept: */*" unless one is given
    std::optional<std::string> body{};        // sent with its length when present
    std::optional<std::string> user_agent{};  // no User-Agent header when absent
    int max_redirects = kDefaultMaxRedirects;  // 0: a redirect is returned as the response
    bool https_only = false;  // the first address and every hop must be https (http on loopback allowed)
    // For addresses that remote pages and services name (add-on packages,
    // resource pages, release lookups): an http first address is asked over
    // https, every later hop must be https, and no hop may reach a loopback,
    // private or link-local address, neither as written nor as connected.
    // None of this applies when the work began at a loopback address (local
    // services): `origin` names where it began, the request's own address
    // when empty. Hosts listed in VELKIN_HOST_OVERRIDES skip the connected
    // check, as their override is the test set-up.
    bool public_https_only = false;
    std::string origin{};
    std::chrono::milliseconds head_timeout{30000};   // from sending until the response head
    std::chrono::milliseconds read_timeout{30000};   // longest wait for the next piece of body
    std::chrono::milliseconds total_timeout{0};      // whole exchange, body included; 0: none
    std::function<bool()> canceled{};                // polled while waiting; true stops the transfer
};

struct Response {
    int status = 0;
    std::string final_url;  // the original form of the last hop's address
    Headers headers;        // names as received, in order
    std::optional<std::uint64_t> content_length;

    // The first header of that name, compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
};

// An open transfer: the response head is in, the body is read in pieces.
class Transfer {
public:
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const Response& response() const { return response_; }

    // The next piece of the body, at most kChunkSize bytes; empty at the end.
    // A failure (time limit, dropped connection, cancel) is an I/O error, a
    // cancel the canceled kind; a connection that broke off names the peer
    // and how, the proxy beside it when one is used. A body whose head
    // declares no length ends with its connection: over TLS only at the
    // peer's close_notify (a close with none cut it short), and a peer's
    // alert at either level ends it as that peer's.
    Result<std::string> read();
    // The same into the caller's buffer, without a copy of its own: bytes
    // written (at most `capacity`), 0 at the end.
    Result<std::size_t> read_into(char* buffer, std::size_t capacity);

    // Ends the body at `deadline` (replacing an earlier one): a read past it
    // fails as a time limit would.
    void set_deadline(std::chrono::steady_clock::time_point deadline);

    // The rest of the body; refused with `too_large` (an I/O error) past `limit` bytes.
    Result<std::string> read_all(std::uint64_t limit, std::string_view too_large = "The response body is too large.");

    struct Impl;

private:
    friend Result<std::unique_ptr<Transfer>> open(Request request);
    explicit Transfer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    Response response_;
};

// Sends the request and follows redirects until a response head that is not
// a followed redirect arrives; its status, headers and body are always the
// origin's, never a tunnelling proxy's, and its status is a final one
// (200-599) read from a status line "HTTP/<version> <three digits>", after
// any interim 1xx heads. Failures before the head (bad address, no
// connection, a proxy refusing the tunnel, TLS, time limit, too many
// redirects, a refused hop) and a reply without such a status are network
// errors naming the address, and the proxy as host:port when one is used; a
// cancel is the canceled kind.
Result<std::unique_ptr<Transfer>> open(Request request);

struct FullResponse {
    Response head;
    std::string body;
};

// open() and read_all(); a failure reading the body is an I/O error.
Result<FullResponse> fetch(Request request, std::uint64_t body_limit = 64ull * 1024 * 1024);

// The standard reason phrase of a status ("Not Found" for 404), nullopt for
// a code that has none.
std::optional<std::string_view> reason_phrase(int status);

// The proxy schemes a request can go through, as a user writes them and
// messages list them ("http://, https://, ... or socks5h://").
std::string proxy_schemes_text();

// True for an https address, or an http one whose host is a loopback address.
bool is_secure_or_loopback(std::string_view url);

// True when the address's host (as the URL parser normalises it) is a
// loopback address or "localhost".
bool is_loopback_address(std::string_view url);

// True for a loopback, unspecified, private or link-local host, in the URL
// parser's serialised form ("10.0.0.1", "[fe80::1]", "localhost").
bool is_local_host(std::string_view host);

// The VELKIN_HOST_OVERRIDES mapping applied to one address: the address to
// connect to. Unlisted hosts and unparsable addresses come back unchanged.
std::string apply_host_override(std::string_view url);

// Resolves a redirect target against the address it came from; nullopt when
// the target is not UTF-8 or the result is not an absolute http or https
// address.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

}  // namespace velkin::platform::http
