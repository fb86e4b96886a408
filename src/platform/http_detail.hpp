#pragma once
// What the HTTP client's sources share: the check of the address a
// connection reaches, and the host overrides.

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/text.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http::detail {

// A loopback, private or link-local address: where requests from outside
// content must not reach.
bool local_sockaddr(const sockaddr* a);

// The proxy to hand curl for one address, from the environment as curl
// itself reads it (<scheme>_proxy, then its upper-case form except for http,
// then all_proxy/ALL_PROXY; no_proxy/NO_PROXY lists the hosts reached
// directly); empty for a direct connection.
std::string proxy_for(const Url& target);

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

}  // namespace velkin::platform::http::detail
