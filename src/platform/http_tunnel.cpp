// Tunnels through an http proxy: the lookup of its name, the CONNECT request,
// and the proxy's answer, where interim 1xx heads are passed over and only
// the final status decides.

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/http_detail.hpp"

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

// The lookup of the proxy's name. getaddrinfo cannot be stopped, and a name
// server that never answers holds it for the resolver's whole timeout, so it
// runs on a thread of its own that a cancel or the deadline leaves behind;
// whichever side lets go last frees the list.
struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = EAI_FAIL;
    addrinfo* list = nullptr;
    ~Lookup() {
        if (list) ::freeaddrinfo(list);
    }
};

Result<std::shared_ptr<Lookup>> look_up(const ProxyAddress& p, const TunnelRequest& r) {
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name = std::string(unbracketed(p.host)), port = std::to_string(p.port)] {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const int rc = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &found);
            std::lock_guard lk(lookup->m);
            lookup->rc = rc;
            lookup->list = rc == 0 ? found : nullptr;
            lookup->done = true;
            lookup->cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return failed(std::string("could not look up the proxy's host: ") + e.what(), r);
    }
    std::unique_lock lk(lookup->m);
    while (!lookup->done) {
        if (r.canceled && r.canceled()) return waited(Wait::Canceled, r);
        const auto now = Clock::now();
        if (now >= r.deadline) return waited(Wait::TimedOut, r);
        lookup->cv.wait_for(lk, std::min<Clock::duration>(r.deadline - now, std::chrono::milliseconds(50)));
    }
    if (lookup->rc != 0 || !lookup->list) return failed("could not resolve the proxy's host", r);
    return lookup;
}

Result<Tunnel> connect_proxy(const TunnelRequest& r) {
    auto lookup = look_up(*r.proxy, r);
    if (!lookup) return lookup.error();
    const addrinfo* found = lookup.value()->list;
    int last_error = ECONNREFUSED;
    for (const addrinfo* a = found; a; a = a->ai_next) {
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

Result<Tunnel> open_tunnel(const TunnelRequest& r) {
    auto connected = connect_proxy(r);
    if (!connected) return connected.error();
    Socket s{connected.value().fd};

    std::string ask = "CONNECT " + r.authority + " HTTP/1.1\r\nHost: " + r.authority + "\r\n";
    if (r.proxy->has_credentials())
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
