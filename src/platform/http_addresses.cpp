// Which addresses count as local, and the host overrides tests and tools
// send requests through.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/env.hpp"
#include "platform/http.hpp"
#include "platform/http_detail.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http {

namespace {

bool in_v4(std::uint32_t a, std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); }

bool local_v4(std::uint32_t a) {
    return in_v4(a, 0x7F000000, 8) || in_v4(a, 0x00000000, 8) || in_v4(a, 0x0A000000, 8) ||
           in_v4(a, 0xAC100000, 12) || in_v4(a, 0xC0A80000, 16) || in_v4(a, 0xA9FE0000, 16);
}

std::uint32_t v4_at(const unsigned char* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool mapped_v4(const unsigned char* b) {
    static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(b, prefix, 12) == 0;
}

bool local_v6(const unsigned char* b) {
    static constexpr unsigned char zero[16] = {};
    if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
    if ((b[0] & 0xFE) == 0xFC) return true;                                         // fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;                          // fe80::/10
    return mapped_v4(b) && local_v4(v4_at(b + 12));
}

// `host` as the URL parser serialises it.
bool loopback_host(std::string_view host) {
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[') {
        unsigned char b[16];
        std::string inner(host.substr(1, host.size() - 2));
        if (inet_pton(AF_INET6, inner.c_str(), b) != 1) return false;
        static constexpr unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(b, one, 16) == 0 || (mapped_v4(b) && b[12] == 127);
    }
    in_addr v4{};
    return inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

namespace detail {

bool local_sockaddr(const sockaddr* a) {
    if (a->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(a);
        return local_v4(ntohl(in->sin_addr.s_addr));
    }
    if (a->sa_family == AF_INET6)
        return local_v6(reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr.s6_addr);
    return true;  // nothing else is a web address
}

std::vector<Override> read_overrides() {
    std::vector<Override> out;
    auto text = env_var("VELKIN_HOST_OVERRIDES");
    if (!text) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string_view pair = trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        auto base = parse_url(trim(pair.substr(eq + 1)));
        if (!base) continue;
        Override o;
        o.host = lower_ascii(trim(pair.substr(0, eq)));
        o.scheme = base->scheme;
        o.host_to = base->host;
        o.port = base->port;
        if (!o.host.empty()) out.push_back(std::move(o));
    }
    return out;
}

const Override* override_for(const std::vector<Override>& overrides, std::string_view host) {
    for (const auto& o : overrides)
        if (o.host == host) return &o;
    return nullptr;
}

std::string wire_address(Url u, const Override* o) {
    if (o) {
        u.scheme = o->scheme;
        u.host = o->host_to;
        u.port = o->port;
    }
    return u.href();
}

}  // namespace detail

using namespace detail;

bool is_secure_or_loopback(std::string_view url) {
    auto u = parse_url(url);
    return u && (u->scheme == "https" || loopback_host(u->host));
}

bool is_loopback_address(std::string_view url) {
    auto u = parse_url(url);
    return u && loopback_host(u->host);
}

bool is_local_host(std::string_view host) {
    if (host == "localhost") return true;  // other names are judged where they connect
    if (host.size() > 2 && host.front() == '[') {
        unsigned char b[16];
        std::string inner(host.substr(1, host.size() - 2));
        return inet_pton(AF_INET6, inner.c_str(), b) == 1 && local_v6(b);
    }
    in_addr v4{};
    return inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1 && local_v4(ntohl(v4.s_addr));
}

std::string apply_host_override(std::string_view url) {
    auto overrides = read_overrides();
    if (overrides.empty()) return std::string(url);
    auto u = parse_url(url);
    if (!u) return std::string(url);
    const Override* o = override_for(overrides, u->host);
    return o ? wire_address(*u, o) : std::string(url);
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
    auto b = parse_url(base);
    if (!b) return std::nullopt;
    auto u = parse_url(location, &*b);
    if (!u) return std::nullopt;
    return u->href();
}

}  // namespace velkin::platform::http
