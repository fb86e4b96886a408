// Which addresses count as local, and the host overrides tests and tools
// send requests through.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/json.hpp"
#include "platform/env.hpp"
#include "platform/http.hpp"
#include "platform/http_curl.hpp"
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
    if (host.starts_with('[')) {
        unsigned char b[16];
        if (inet_pton(AF_INET6, std::string(detail::unbracketed(host)).c_str(), b) != 1) return false;
        static constexpr unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(b, one, 16) == 0 || (mapped_v4(b) && b[12] == 127);
    }
    in_addr v4{};
    return inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// A no_proxy entry for an address: exact, or a network as "addr/bits".
bool address_in(std::string_view entry, int family, const unsigned char* address) {
    const std::size_t size = family == AF_INET ? 4 : 16;
    std::string net(entry);
    std::size_t bits = size * 8;
    if (auto slash = net.find('/'); slash != std::string::npos) {
        const std::string count = net.substr(slash + 1);
        net.resize(slash);
        if (count.empty() || count.size() > 3 || count.find_first_not_of("0123456789") != std::string::npos) return false;
        bits = std::stoul(count);
        if (bits == 0) bits = size * 8;  // as curl reads "/0"
        if (bits > size * 8) return false;
    }
    if (family == AF_INET6) net = std::string(detail::unbracketed(net));
    unsigned char want[16];
    if (inet_pton(family, net.c_str(), want) != 1) return false;
    for (std::size_t i = 0; i < size && bits > 0; ++i, bits = bits > 8 ? bits - 8 : 0) {
        const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
        if ((address[i] & mask) != (want[i] & mask)) return false;
    }
    return true;
}

bool name_matches(std::string_view entry, std::string_view name) {
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.empty() || entry.size() > name.size()) return false;
    const std::string_view tail = name.substr(name.size() - entry.size());
    if (!text::iequals_ascii(tail, entry)) return false;
    return entry.size() == name.size() || name[name.size() - entry.size() - 1] == '.';
}

// True when the no_proxy list names `host` (the URL parser's form).
bool bypasses_proxy(std::string_view list, std::string_view host) {
    if (text::trim_ascii(list) == "*") return true;
    unsigned char address[16];
    int family = 0;
    std::string name(detail::unbracketed(host));
    if (host.starts_with('[')) {
        if (inet_pton(AF_INET6, name.c_str(), address) == 1) family = AF_INET6;
    } else if (inet_pton(AF_INET, name.c_str(), address) == 1) {
        family = AF_INET;
    } else if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find_first_of(", \t", at), list.size());
        const std::string_view entry = list.substr(at, end - at);
        at = end + 1;
        if (entry.empty()) continue;
        if (family ? address_in(entry, family, address) : name_matches(entry, name)) return true;
    }
    return false;
}

// The proxy kinds curl 7.88 connects through.
constexpr std::string_view kProxySchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

// A scheme as URLs write it: a letter, then letters, digits, '+', '-' or '.'.
bool plain_scheme(std::string_view s) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return !s.empty() && letter(s.front()) && std::all_of(s.begin(), s.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

using CurlUrl = std::unique_ptr<CURLU, void (*)(CURLU*)>;

// libcurl's own reading of `text`, empty where it refuses it.
CurlUrl curl_parse(const detail::CurlApi& api, const std::string& text, unsigned flags) {
    CurlUrl u(api.url(), api.url_cleanup);
    if (u && api.url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) u.reset();
    return u;
}

std::optional<std::string> curl_part(const detail::CurlApi& api, CURLU* u, CURLUPart which) {
    char* got = nullptr;
    if (api.url_get(u, which, &got, 0) != CURLUE_OK || !got) return std::nullopt;
    std::string copy(got);
    api.free(got);
    return copy;
}

// A character a name may have under the host rule.
bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// The host rule, on a host as curl connects to it: a name of letters,
// digits, '-', '.' and '_' of at most 253 characters (longer ones are no DNS
// names, and one would be looked up and quoted whole), or an IPv6 address.
bool keeps_host_rule(std::string_view host) {
    const bool v6 = host.starts_with('[');
    std::string_view name = detail::unbracketed(host);
    if (!std::all_of(name.begin(), name.end(), [&](char c) {
            return v6 ? std::string_view("0123456789abcdef:.").find(c) != std::string_view::npos : name_char(c);
        }))
        return false;
    if (name.ends_with('.')) name.remove_suffix(1);
    return !name.empty() && name.size() <= 253;
}

bool ascii_only(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Why curl's parser refused a value, as far as its host tells: the host is
// found as written (after the last '@' of the address, before its port) so
// that one breaking the host rule is refused for that, whichever check
// met it first; anything else is unreadable.
detail::ProxyFault refusal_of_host(std::string_view value, std::size_t authority) {
    using detail::ProxyFault;
    std::string_view rest = value.substr(authority);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest.substr(0, rest.find(':'));
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return ProxyFault::Unreadable;
        host = rest.substr(0, close + 1);
    }
    if (host.empty()) return ProxyFault::Unreadable;  // no host at all
    std::string decoded = percent_decode(host);
    if (host.starts_with('[')) {
        const std::string inside(detail::unbracketed(decoded));
        unsigned char b[16];
        const auto zone = inside.find('%');
        if (zone != std::string::npos && inet_pton(AF_INET6, inside.substr(0, zone).c_str(), b) == 1)
            return ProxyFault::ZoneId;
        return inet_pton(AF_INET6, inside.c_str(), b) == 1 ? ProxyFault::Unreadable : ProxyFault::Host;
    }
    if (!ascii_only(decoded)) {
        // An international name is judged by its ASCII form, and its ASCII
        // characters as written: the URL parser drops a tab or a line break
        // and ends the host at a backslash.
        if (!std::all_of(decoded.begin(), decoded.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x80 || name_char(c); }))
            return ProxyFault::Host;
        const auto parsed = parse_url("http://" + std::string(host) + "/");
        if (!parsed) return ProxyFault::Host;
        decoded = parsed->host;
    }
    return keeps_host_rule(text::ascii_lower(decoded)) ? ProxyFault::Unreadable : ProxyFault::Host;
}

}  // namespace

namespace detail {

std::optional<ProxyAddress> read_proxy(std::string_view proxy, ProxyFault* fault) {
    auto refused = [&](ProxyFault why) {
        if (fault) *fault = why;
        return std::nullopt;
    };
    const CurlApi& api = curl();
    if (!api.failure.empty()) return refused(ProxyFault::Unreadable);
    const std::string value(proxy);
    // Where curl's parser finds a scheme: letters, digits, '+', '-' or '.'
    // before ":/". Without one it guesses (http, or ftp for "ftp.corp:3128").
    std::size_t authority = 0;
    bool scheme_written = false;
    const std::size_t scheme_end = value.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (scheme_end != std::string::npos && scheme_end > 0 && value.compare(scheme_end, 2, ":/") == 0) {
        if (!plain_scheme(std::string_view(value).substr(0, scheme_end))) return refused(ProxyFault::Unreadable);
        scheme_written = true;
        authority = value.find_first_not_of('/', scheme_end + 1);
        if (authority == std::string::npos) return refused(ProxyFault::Unreadable);
    }
    // A raw '/', '?' or '#' ends the address: an '@' after it sits in a user
    // name or password, and reading on would take the credentials for the host.
    const std::size_t end = value.find_first_of("/?#", authority);
    if (end != std::string::npos && value.find('@', end) != std::string::npos) return refused(ProxyFault::Unreadable);

    const auto u = curl_parse(api, value, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
    if (!u) return refused(refusal_of_host(value, authority));
    auto part = [&](CURLUPart which) { return curl_part(api, u.get(), which); };
    ProxyAddress out;
    const auto scheme = part(CURLUPART_SCHEME);
    // The parser has decoded the name once and curl decodes it again where it
    // connects: a '%' left after the first is refused, so both agree.
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host) return refused(ProxyFault::Unreadable);
    if (part(CURLUPART_ZONEID)) return refused(ProxyFault::ZoneId);
    if (host->find('%') != std::string::npos) return refused(ProxyFault::Host);
    out.scheme = text::ascii_lower(*scheme);
    out.scheme_guessed = !scheme_written;
    if (ascii_only(*host)) {
        // The name as curl reads it where it connects ("0" is 0.0.0.0 there,
        // and "0x" stays a name where a browser's parser sees an address).
        // Lower-cased first: 8.x reads "0x0" as an address but "0X0" as a
        // name, and what curl is handed must read back to this same host.
        const auto again = curl_parse(api, "http://" + text::ascii_lower(*host) + "/", 0);
        host = again ? curl_part(api, again.get(), CURLUPART_HOST) : std::nullopt;
        if (!host) return refused(ProxyFault::Host);
        out.host = text::ascii_lower(*host);
    } else {
        // An international name: its ASCII form, as curl's connection gives it.
        auto parsed = parse_url("http://" + *host + "/");
        if (!parsed) return refused(ProxyFault::Host);
        out.host = parsed->host;
    }
    if (!keeps_host_rule(out.host)) return refused(ProxyFault::Host);
    if (const auto port = part(CURLUPART_PORT)) {
        const unsigned long number = std::strtoul(port->c_str(), nullptr, 10);
        if (number == 0 || number > 65535) return refused(ProxyFault::Port);
        out.port = static_cast<std::uint16_t>(number);
    } else {
        out.port = out.scheme == "https" ? 443 : 1080;
    }
    if (const auto user = part(CURLUPART_USER)) out.user = percent_decode(*user);
    if (const auto password = part(CURLUPART_PASSWORD)) out.password = percent_decode(*password);
    // curl cannot take a NUL there (its copy would end at it, or it refuses
    // the value), while a tunnel of ours would send what follows.
    if (out.user.find('\0') != std::string::npos || out.password.find('\0') != std::string::npos)
        return refused(ProxyFault::NulInCredentials);
    return out;
}

std::optional<ProxyChoice> proxy_for(const Url& target) {
    ProxyChoice choice;
    choice.variable = target.scheme + "_proxy";
    std::optional<std::string> value = env_var(choice.variable.c_str());
    // Like curl, no HTTP_PROXY: a CGI server sets it from a request header.
    if (!value && target.scheme != "http") {
        std::string upper = choice.variable;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if ((value = env_var(upper.c_str()))) choice.variable = upper;
    }
    for (const char* name : {"all_proxy", "ALL_PROXY"})
        if (!value && (value = env_var(name))) choice.variable = name;
    if (!value || value->empty()) return std::nullopt;
    auto bypass = env_var("no_proxy");
    if (!bypass) bypass = env_var("NO_PROXY");
    if (bypass && bypasses_proxy(*bypass, target.host)) return std::nullopt;

    // The value itself is never quoted: it may hold a password.
    ProxyFault fault = ProxyFault::Unreadable;
    choice.address = read_proxy(*value, &fault);
    const std::string named = "the proxy variable " + choice.variable;
    if (!choice.address) {
        switch (fault) {
        case ProxyFault::Unreadable:
            choice.refusal = named + " cannot be read as [scheme://][user[:password]@]host[:port] with a port from 1 "
                                     "to 65535; a '/', '?', '#' or '@' in its user name or password, and a ':' "
                                     "in its user name, must be percent-encoded";
            break;
        case ProxyFault::Host:
            choice.refusal = named + " names a host that is neither a name of letters, digits, '-', '.' and '_' "
                                     "of at most 253 characters nor an IPv6 address in brackets";
            break;
        case ProxyFault::ZoneId:
            choice.refusal = named + " names an IPv6 address with a zone id, which a proxy address cannot have";
            break;
        case ProxyFault::Port:
            choice.refusal = named + " names port 0; a proxy's port is from 1 to 65535";
            break;
        case ProxyFault::NulInCredentials:
            choice.refusal = named + " has a %00 in its user name or password, which cannot be sent to a proxy";
            break;
        }
    } else if (std::find(std::begin(kProxySchemes), std::end(kProxySchemes), choice.address->scheme) ==
               std::end(kProxySchemes)) {
        if (choice.address->scheme_guessed) {
            // As curl reads it: a host starting "ftp." with no scheme is an ftp address.
            choice.refusal = named + " has no scheme and its host starts with " + choice.address->scheme +
                             ".: that reads as the scheme " + choice.address->scheme +
                             ", which is not a proxy scheme; write " + proxy_schemes_text() + " before it";
        } else {
            choice.refusal = named + " names the scheme " + choice.address->scheme + ", which is not a proxy scheme (" +
                             proxy_schemes_text() + ")";
        }
        choice.address.reset();
    }
    return choice;
}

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
        std::string_view pair = text::trim_ascii(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        auto base = parse_url(text::trim_ascii(pair.substr(eq + 1)));
        if (!base) continue;
        Override o;
        o.host = text::ascii_lower(text::trim_ascii(pair.substr(0, eq)));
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

Url wire_url(Url u, const Override* o) {
    if (o) {
        u.scheme = o->scheme;
        u.host = o->host_to;
        u.port = o->port;
    }
    return u;
}

}  // namespace detail

using namespace detail;

std::string proxy_schemes_text() {
    std::string out;
    for (std::size_t i = 0; i < std::size(kProxySchemes); ++i)
        out += (i == 0 ? "" : i + 1 == std::size(kProxySchemes) ? " or " : ", ") + std::string(kProxySchemes[i]) + "://";
    return out;
}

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
    if (host.starts_with('[')) {
        unsigned char b[16];
        return inet_pton(AF_INET6, std::string(detail::unbracketed(host)).c_str(), b) == 1 && local_v6(b);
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
    // The URL rules read text: bytes that are not UTF-8 name no address
    // (each sent as its own %XX, they would ask for a path nobody wrote).
    if (!json::valid_utf8(location)) return std::nullopt;
    auto b = parse_url(base);
    if (!b) return std::nullopt;
    auto u = parse_url(location, &*b);
    if (!u) return std::nullopt;
    return u->href();
}

}  // namespace velkin::platform::http
