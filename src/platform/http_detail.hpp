#pragma once
// What the HTTP client's sources share: the check of the address a
// connection reaches, the host overrides, the status line and the tunnels
// opened through http proxies.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/error.hpp"
#include "model/text.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http::detail {

inline constexpr const char* kCanceledText = "The request was canceled.";

// A loopback, private or link-local address: where requests from outside
// content must not reach.
bool local_sockaddr(const sockaddr* a);

// A host sent elsewhere (VELKIN_HOST_OVERRIDES: "host=scheme://host:port,...").
struct Override {
    std::string host;
    std::string scheme;
    std::string host_to;
    std::optional<std::uint16_t> port;
};

// Read at each request so tests and tools can set it at any time.
std::vector<Override> read_overrides();
const Override* override_for(const std::vector<Override>& overrides, std::string_view host);
// The address to hand to curl: the parsed form, so curl connects where our
// checks looked, with the override's scheme, host and port when one applies.
Url wire_url(Url u, const Override* o);
inline std::string wire_address(Url u, const Override* o) { return wire_url(std::move(u), o).href(); }

// The status of a status line, "HTTP/<version> <three digits>" and then a
// space or the line's end (its line break may be included); nullopt for
// anything else. The name is case-sensitive, as HTTP has it.
constexpr std::optional<int> read_status_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto digits = [&](std::size_t at) {
        std::size_t end = at;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        return end - at;
    };
    if (!line.starts_with("HTTP/")) return std::nullopt;
    std::size_t at = 5;
    std::size_t n = digits(at);
    if (n == 0) return std::nullopt;
    at += n;
    if (at < line.size() && line[at] == '.') {
        n = digits(++at);
        if (n == 0) return std::nullopt;
        at += n;
    }
    if (at >= line.size() || line[at] != ' ' || digits(at + 1) != 3) return std::nullopt;
    at += 1;
    if (at + 3 < line.size() && line[at + 3] != ' ') return std::nullopt;
    return (line[at] - '0') * 100 + (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
}

// A proxy as curl reads the variable: [scheme://][user[:password]@]host[:port].
struct ProxyAddress {
    std::string scheme;  // lower-case; "http" when none is written
    std::string host;    // the URL parser's form ("[::1]" for IPv6)
    std::uint16_t port = 0;  // as written, else the scheme's default as curl has it
    std::string user;        // percent-decoded; never shown
    std::string password;
    bool scheme_guessed = false;  // none written: curl's guess from the host ("ftp." reads as ftp)
    // "host:port", the form every message names the proxy by.
    std::string shown() const { return host + ":" + std::to_string(port); }
    // What curl is given: the credentials go apart, so no text of curl's can quote them.
    std::string address() const { return scheme + "://" + shown(); }
    bool has_credentials() const { return !user.empty() || !password.empty(); }
};
// Why a value is refused, so the message can name the rule it breaks.
enum class ProxyFault {
    Unreadable,       // not [scheme://][user[:password]@]host[:port] as curl's parser reads it
    Host,             // no name of letters, digits, '-', '.' and '_' of at most 253 characters, nor an IPv6 address
    ZoneId,           // an IPv6 address with a zone id
    Port,             // port 0
    NulInCredentials  // a %00 in the user name or password
};
// Read as curl reads the variable, with its own URL parser (so the scheme,
// host, port and credentials are the ones curl would use), and nullopt where
// it would not connect. Refused beyond that: a raw '/', '?' or '#' before an
// '@' (the credentials cannot be told from the address), an IPv6 zone id,
// port 0, a '%' left in the host after the parser's decode, a host that is
// no name of letters, digits, '-', '.' and '_' (nor an IPv6 address) or is
// over 253 characters, and a %00 in the user name or password (curl's
// copy would end there). A value curl's parser refuses whose host, as
// written, breaks the host rule is refused for its host.
std::optional<ProxyAddress> read_proxy(std::string_view proxy, ProxyFault* fault = nullptr);

// The proxy for one address, from the environment as curl itself reads it
// (<scheme>_proxy, then its upper-case form except for http, then
// all_proxy/ALL_PROXY; no_proxy/NO_PROXY lists the hosts reached directly).
struct ProxyChoice {
    std::string variable;                 // where it was read, named in messages
    std::optional<ProxyAddress> address;  // nullopt: the value cannot be used
    std::string refusal;                  // then why, naming the variable and never its value
};
// nullopt for a direct connection.
std::optional<ProxyChoice> proxy_for(const Url& target);

// The inside of an IPv6 host's brackets ("::1" for "[::1]"); any other host as it is.
constexpr std::string_view unbracketed(std::string_view host) {
    return host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

// curl 7.88 takes a 1xx answer to CONNECT for the proxy's last word and
// fails the tunnel, so tunnels through an http proxy are opened here and the
// connected socket handed to curl.
struct TunnelRequest {
    const ProxyAddress* proxy = nullptr;
    std::string authority;  // "host:port" the tunnel leads to
    std::string host;       // named in a refusal
    std::string where;      // the address and the proxy, for other failures
    std::optional<std::string> user_agent;
    std::chrono::steady_clock::time_point deadline;
    std::function<bool()> canceled;
};
struct Tunnel {
    int fd = -1;     // connected, the proxy's answer read; the caller owns it
    std::string ip;  // the proxy's numeric address
};
Result<Tunnel> open_tunnel(const TunnelRequest& request);

// The text of a refused tunnel, which callers may rely on.
std::string refusal_text(const std::string& proxy_at, std::string_view host, int status);

}  // namespace velkin::platform::http::detail
