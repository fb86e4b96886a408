// A proxy variable's value: read as libcurl's own URL parser reads it (the
// same scheme, host, port and credentials) or refused, never read as another
// proxy; what curl is then handed reads back to the same host and port.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_curl.hpp"
#include "platform/http_detail.hpp"
#include "platform/url.hpp"

namespace http = velkin::platform::http;
using http::detail::CurlApi;

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& ours, const std::string& curls) {
    std::fprintf(stderr, "%s\n  input %.*s\n  ours  %s\n  curl  %s\n", what, static_cast<int>(input.size()),
                 input.data(), ours.c_str(), curls.c_str());
    std::abort();
}

// The part as curl's parser has it, nullopt when it has none.
struct Parsed {
    std::optional<std::string> scheme, host, port, user, password;
};

std::optional<Parsed> curl_reads(const CurlApi& api, const std::string& value) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(api.url(), api.url_cleanup);
    if (api.url_set(u.get(), CURLUPART_URL, value.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME))
        return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* got = nullptr;
        if (api.url_get(u.get(), which, &got, 0) != CURLUE_OK || !got) return std::nullopt;
        std::string copy(got);
        api.free(got);
        return copy;
    };
    return Parsed{part(CURLUPART_SCHEME), part(CURLUPART_HOST), part(CURLUPART_PORT), part(CURLUPART_USER),
                  part(CURLUPART_PASSWORD)};
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

// Which libcurl a run reads with (LD_LIBRARY_PATH may put another first).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const CurlApi& api = http::detail::curl();
    if (api.failure.empty()) std::fprintf(stderr, "libcurl %s\n", api.version_info(CURLVERSION_NOW)->version);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.find('\0') != std::string::npos) return 0;  // an environment value holds none
    const CurlApi& api = http::detail::curl();
    if (!api.failure.empty()) {
        std::fprintf(stderr, "libcurl: %s\n", api.failure.c_str());
        std::abort();
    }
    const auto ours = http::detail::read_proxy(input);
    if (!ours) return 0;  // refusing is always sound
    const std::string read = ours->scheme + " " + ours->host + " " + std::to_string(ours->port);
    const auto curls = curl_reads(api, input);
    if (!curls) fail("read where curl's parser refuses", input, read, "refused");
    const std::string theirs = curls->scheme.value_or("") + " " + curls->host.value_or("") + " " +
                               curls->port.value_or("(default)");
    if (!curls->scheme || lower(*curls->scheme) != ours->scheme) fail("another scheme", input, read, theirs);
    const std::uint16_t port = curls->port ? static_cast<std::uint16_t>(std::atoi(curls->port->c_str()))
                                           : static_cast<std::uint16_t>(ours->scheme == "https" ? 443 : 1080);
    if (port != ours->port) fail("another port", input, read, theirs);
    // curl's parser keeps a name's case and leaves IDN names to the
    // connection, where a numeric name ("333", "0x7f.1") is an IPv4 address:
    // the host is that address, or the name itself. Names know no case, and
    // 8.x reads "0X0" as a name but "0x0" as 0.0.0.0, so the lower-cased
    // name is the one read.
    if (curls->host && ascii(*curls->host)) {
        const auto connected = curl_reads(api, "http://" + lower(*curls->host) + "/");
        if (lower(*curls->host) != ours->host && (!connected || lower(connected->host.value_or("")) != ours->host))
            fail("another host", input, read, theirs);
    }
    if (ours->host.size() > 255) fail("a host name over 253 characters", input, read, theirs);
    if (ours->user != velkin::platform::percent_decode(curls->user.value_or("")) ||
        ours->password != velkin::platform::percent_decode(curls->password.value_or("")))
        fail("other credentials", input, read + " " + ours->user + ":" + ours->password,
             theirs + " " + curls->user.value_or("") + ":" + curls->password.value_or(""));
    // curl would cut the credentials at a NUL while a tunnel of ours sends all of them.
    if (ours->user.find('\0') != std::string::npos || ours->password.find('\0') != std::string::npos)
        fail("credentials with a NUL", input, read, theirs);
    // What curl is handed names the same proxy.
    const auto handed = curl_reads(api, ours->address());
    if (!handed || lower(handed->host.value_or("")) != ours->host ||
        handed->port.value_or("") != std::to_string(ours->port))
        fail("the address handed to curl reads as another", input, ours->address(),
             handed ? handed->host.value_or("") + ":" + handed->port.value_or("") : "refused");
    return 0;
}
