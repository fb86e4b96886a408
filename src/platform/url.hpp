#pragma once
// Web addresses as browsers read them (the WHATWG URL rules), for the two
// schemes the engine fetches: http and https. Written here because no Debian
// library parses and resolves relative links the way the page links we follow
// expect; libidn2 maps non-ASCII host names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::platform {

struct Url {
    std::string scheme;  // "http" or "https"
    std::string username;
    std::string password;
    std::string host;    // serialized: lower-case domain, dotted IPv4 or "[v6]"
    std::optional<std::uint16_t> port;  // none for the scheme's default port
    std::vector<std::string> path;      // segments, percent-encoded as serialized
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string href() const;
    // The path as serialized, beginning with "/".
    std::string pathname() const;
};

// `s` with each %XX escape turned into its byte; a % without two hex digits
// stays as written.
std::string percent_decode(std::string_view s);

// Parses `input`, resolved against `base` when given. nullopt when it does not
// parse, or when the result is not an http or https address.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// parse_url with the reason when it fails, for callers that show it:
// "relative URL without a base", "empty host", "invalid host", "invalid port
// number", kUnsupportedScheme (a scheme other than http and https, which
// callers may judge by their own rules) or "invalid URL".
inline constexpr std::string_view kUnsupportedScheme = "unsupported scheme";
struct UrlParse {
    std::optional<Url> url;
    std::string_view fault;  // empty when `url` is set
};
UrlParse parse_url_reporting(std::string_view input, const Url* base = nullptr);

// Path segments of a parsed address (its path without the leading "/", split
// at every "/"; empty segments kept, escapes as written).
std::vector<std::string> url_path_segments(const Url& url);

}  // namespace velkin::platform
