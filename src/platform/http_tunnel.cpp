// Tunnels through an http proxy: the proxy read from its variable, the
// CONNECT request, and the proxy's answer, where interim 1xx heads are passed
// over and only the final status decides.

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/http.hpp"
#include "platform/http_detail.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http::detail {

namespace {

using Clock = std::chrono::steady_clock;

// The whole answer, interim heads included; curl allows about as much.
constexpr std::size_t kMaxAnswer = 100 * 1024;

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// An open socket that closes unless released.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

enum class Wait { Ready, TimedOut, Canceled };

// Waits for `events` on `fd` in short slices, so a cancel is seen soon.
Wait wait_for(int fd, short events, const TunnelRequest& r) {
    for (;;) {
        if (r.canceled && r.canceled()) return Wait::Canceled;
        auto now = Clock::now();
        if (now >= r.deadline) return Wait::TimedOut;
        auto slice = std::min<Clock::duration>(r.deadline - now, std::chrono::milliseconds(50));
        pollfd p{fd, events, 0};
        int ms = std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (::poll(&p, 1, ms) > 0) return Wait::Ready;
    }
}

AppError waited(Wait w, const TunnelRequest& r) {
    if (w == Wait::Canceled) return AppError::canceled(kCanceledText);
    return AppError::network("operation timed out waiting for the response from " + r.where);
}

AppError failed(const std::string& why, const TunnelRequest& r) {
    return AppError::network(why + " (" + r.where + ")");
}

Result<Tunnel> connect_proxy(const TunnelRequest& r) {
    const ProxyAddress& p = *r.proxy;
    std::string name = p.host;
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), std::to_string(p.port).c_str(), &hints, &found) != 0 || !found)
        return failed("could not resolve the proxy's host", r);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    int last_error = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
        Socket s{::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol)};
        if (s.fd < 0) {
            last_error = errno;
            continue;
        }
        if (::connect(s.fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last_error = errno;
                continue;
            }
            if (auto w = wait_for(s.fd, POLLOUT, r); w != Wait::Ready) return waited(w, r);
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err != 0) {
                last_error = err;
                continue;
            }
        }
        char ip[NI_MAXHOST] = {};
        ::getnameinfo(a->ai_addr, a->ai_addrlen, ip, sizeof ip, nullptr, 0, NI_NUMERICHOST);
        return Tunnel{s.release(), ip};
    }
    return failed("could not connect to the proxy: " + std::string(std::strerror(last_error)), r);
}

std::optional<AppError> send_all(int fd, const std::string& bytes, const TunnelRequest& r) {
    for (std::size_t off = 0; off < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (auto w = wait_for(fd, POLLOUT, r); w != Wait::Ready) return waited(w, r);
        } else {
            return failed("could not send the tunnel request to the proxy: " + std::string(std::strerror(errno)), r);
        }
    }
    return std::nullopt;
}

// Reads the proxy's answer a byte at a time, so nothing the tunnel carries
// after it is taken from curl. The final status, or the failure.
Result<int> read_answer(int fd, const TunnelRequest& r) {
    std::string line;
    std::size_t total = 0;
    int status = 0;  // of the head being read; 0 before its status line
    for (;;) {
        char c = 0;
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (auto w = wait_for(fd, POLLIN, r); w != Wait::Ready) return waited(w, r);
            continue;
        }
        if (n < 0) return failed("could not read the proxy's answer: " + std::string(std::strerror(errno)), r);
        if (n == 0) return failed("the proxy closed the connection without a final answer to the tunnel request", r);
        if (++total > kMaxAnswer) return failed("the proxy's answer to the tunnel request is too large", r);
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (status == 0) {
            auto read = read_status_line(line);
            if (!read || *read < 100) return failed("the proxy's answer to the tunnel request is not an HTTP reply", r);
            status = *read;
        } else if (line.empty()) {
            if (status >= 200) return status;
            status = 0;  // an interim head: the final one follows
        }
        line.clear();
    }
}

}  // namespace

std::optional<ProxyAddress> read_proxy(std::string_view proxy) {
    ProxyAddress out;
    out.scheme = "http";
    if (auto sep = proxy.find("://"); sep != std::string_view::npos) {
        out.scheme = text::ascii_lower(proxy.substr(0, sep));
        proxy.remove_prefix(sep + 3);
    }
    proxy = proxy.substr(0, proxy.find_first_of("/?#"));
    if (auto at = proxy.rfind('@'); at != std::string_view::npos) {
        const std::string_view user_info = proxy.substr(0, at);
        const auto colon = user_info.find(':');
        out.user = percent_decode(user_info.substr(0, colon));
        if (colon != std::string_view::npos) out.password = percent_decode(user_info.substr(colon + 1));
        proxy.remove_prefix(at + 1);
    }
    std::string_view host = proxy;
    std::string_view port;
    if (proxy.starts_with('[')) {
        const auto close = proxy.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = proxy.substr(0, close + 1);
        std::string_view rest = proxy.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else if (auto colon = proxy.rfind(':'); colon != std::string_view::npos) {
        host = proxy.substr(0, colon);
        port = proxy.substr(colon + 1);
    }
    auto parsed = parse_url("http://" + std::string(host) + "/");
    if (!parsed || host.empty()) return std::nullopt;
    out.host = parsed->host;
    if (port.empty()) {
        out.port = out.scheme == "https" ? 443 : 1080;
    } else {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        const unsigned long number = std::stoul(std::string(port));
        if (number == 0 || number > 65535) return std::nullopt;
        out.port = static_cast<std::uint16_t>(number);
    }
    return out;
}

std::string refusal_text(const std::string& proxy_at, std::string_view host, int status) {
    const auto phrase = reason_phrase(status);
    return "The proxy" + (proxy_at.empty() ? std::string() : " at " + proxy_at) + " refused the connection to " +
           std::string(host) + ": " + std::to_string(status) + (phrase ? " " + std::string(*phrase) : std::string());
}

Result<Tunnel> open_tunnel(const TunnelRequest& r) {
    auto connected = connect_proxy(r);
    if (!connected) return connected.error();
    Socket s{connected.value().fd};

    std::string ask = "CONNECT " + r.authority + " HTTP/1.1\r\nHost: " + r.authority + "\r\n";
    if (!r.proxy->user.empty())
        ask += "Proxy-Authorization: Basic " + base64(r.proxy->user + ":" + r.proxy->password) + "\r\n";
    if (r.user_agent) ask += "User-Agent: " + *r.user_agent + "\r\n";
    ask += "\r\n";
    if (auto error = send_all(s.fd, ask, r)) return *error;

    auto status = read_answer(s.fd, r);
    if (!status) return status.error();
    if (status.value() > 299) return AppError::network(refusal_text(r.proxy->shown(), r.host, status.value()));
    return Tunnel{s.release(), connected.value().ip};
}

}  // namespace velkin::platform::http::detail
