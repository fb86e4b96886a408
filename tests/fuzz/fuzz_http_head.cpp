// The HTTP client's reading of a reply: a loopback server sends the input as
// its whole answer to one request, then closes. The first byte picks who
// answers: even, the origin of an http address, read by the real client and
// libcurl; odd, an http proxy asked for a tunnel, read by the client's own
// tunnel opener (what follows an open tunnel is curl's TLS, slow to set up
// under the sanitizers and no part of the head).
//
// Whatever the bytes, a caller gets a network error or a reply whose status
// is final (200-599) and stands on a status line of the input (by the rule,
// not by the client's reader): never a 1xx, never a 200 the server did not
// send. A tunnel opens only on a 2xx status
// line of the input, a refusal quotes a final status the input holds, and
// every other failure names the proxy.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http.hpp"
#include "platform/http_curl.hpp"
#include "platform/http_detail.hpp"

namespace http = velkin::platform::http;

namespace {

int listener = -1;
int port = 0;
std::mutex reply_lock;
std::string reply;

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads the request head, answers with the current reply and closes.
void serve() {
    for (;;) {
        int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lk(reply_lock);
            send_all(c, reply);
        }
        ::shutdown(c, SHUT_WR);
        // Lets the client read it all before the close, which could reset it.
        for (pollfd p{c, POLLIN, 0}; ::poll(&p, 1, 100) > 0 && ::recv(c, buf, sizeof buf, 0) > 0;) {
        }
        ::close(c);
    }
}

void start() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("loopback server");
        std::abort();
    }
    port = ntohs(a.sin_port);
    std::thread(serve).detach();
}

// The status line's rule, written apart from the client's reader so that a
// lax reader is found: "HTTP/", digits, optionally a dot and digits, a
// space, exactly three digits, then a space or the line's end. The status,
// or -1.
int rule_status(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!line.starts_with("HTTP/")) return -1;
    const std::size_t space = line.find(' ', 5);
    if (space == std::string_view::npos) return -1;
    const std::string_view version = line.substr(5, space - 5);
    const std::size_t dot = version.find('.');
    auto all_digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!all_digits(version.substr(0, dot))) return -1;
    if (dot != std::string_view::npos && !all_digits(version.substr(dot + 1))) return -1;
    const std::string_view code = line.substr(space + 1, 3);
    const std::string_view rest = line.substr(std::min(line.size(), space + 4));
    if (code.size() != 3 || !all_digits(code) || !(rest.empty() || rest.front() == ' ')) return -1;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// True when a line of `bytes` is a status line whose status `wanted` accepts.
template <class Pred>
bool says_status(std::string_view bytes, Pred wanted) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        const int status = rule_status(bytes.substr(at, end - at));
        if (status >= 0 && wanted(status)) return true;
        at = end + 1;
    }
    return false;
}

bool says_status(std::string_view bytes, int status) {
    return says_status(bytes, [&](int s) { return s == status; });
}

[[noreturn]] void fail(const char* what, const std::string& detail, std::string_view input) {
    std::fprintf(stderr, "%s: %s\ninput (%zu bytes): %.*s\n", what, detail.c_str(), input.size(),
                 static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "VELKIN_HOST_OVERRIDES"})
        ::unsetenv(name);
    // Which libcurl a run reads with (LD_LIBRARY_PATH may put another first).
    if (const auto& api = http::detail::curl(); api.failure.empty())
        std::fprintf(stderr, "libcurl %s\n", api.version_info(CURLVERSION_NOW)->version);
    start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool proxied = data[0] & 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        std::lock_guard lk(reply_lock);
        reply.assign(input);
    }
    const std::string at = "127.0.0.1:" + std::to_string(port);
    if (proxied) {
        const auto proxy = http::detail::read_proxy("http://" + at);
        const std::string where = "https://pub.test/pkg.zip through the proxy at " + at;
        auto tunnel = http::detail::open_tunnel({.proxy = &*proxy,
                                                 .authority = "pub.test:443",
                                                 .host = "pub.test",
                                                 .where = where,
                                                 .user_agent = std::nullopt,
                                                 .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                                 .canceled = nullptr});
        if (tunnel.ok()) {
            ::close(tunnel.value().fd);
            if (!says_status(input, [](int s) { return s >= 200 && s <= 299; }))
                fail("a tunnel opened on no 2xx status line", "", input);
            return 0;
        }
        const std::string text = tunnel.error().display();
        const std::string refused = "Network error: The proxy at " + at + " refused the connection to pub.test: ";
        if (text.starts_with(refused)) {
            const int status = std::atoi(text.c_str() + refused.size());
            if (status < 300 || !says_status(input, status)) fail("a refusal that quotes no final status", text, input);
        } else if (text.find(where) == std::string::npos) {
            fail("a failure that does not name the proxy", text, input);
        }
        return 0;
    }

    const std::string url = "http://" + at + "/pkg.zip";
    http::Request request;
    request.url = url;
    request.max_redirects = 0;
    request.head_timeout = std::chrono::seconds(10);
    request.read_timeout = std::chrono::seconds(10);
    auto got = http::fetch(std::move(request), 1 << 20);
    if (got.ok()) {
        const int status = got.value().head.status;
        if (status < 200 || status > 599) fail("a status that is not final", std::to_string(status), input);
        if (!says_status(input, status)) fail("a status no status line says", std::to_string(status), input);
    } else if (got.error().kind() == velkin::AppError::Kind::Network &&
               got.error().display().find(url) == std::string::npos) {
        fail("a network error that does not name the address", got.error().display(), input);
    }
    return 0;
}
