#pragma once
// One hop of the HTTP client, shared by its sources: the curl handles and
// what their callbacks note (http.cpp drives it), the setting up of a hop
// (http_hop.cpp) and the telling of how it failed (http_failures.cpp).

#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.hpp"
#include "platform/http_curl.hpp"
#include "platform/http_detail.hpp"
#include "platform/http_tls.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http {

using namespace detail;
using Clock = std::chrono::steady_clock;

// One hop: a curl easy handle driven by its own multi handle, so the caller
// decides when to wait for more and can stop between polls.
struct Transfer::Impl {
    const CurlApi* api = nullptr;  // the build this hop runs on, set first
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    curl_slist* resolve_list = nullptr;
    char error_buf[CURL_ERROR_SIZE] = {};
    int tunnel_fd = -1;         // opened through the proxy here; curl's once handed over
    bool tunnel_handed = false;
    std::vector<int> sockets;   // handed to curl and not yet closed by it
    std::string proxy_note;     // " (address through the proxy at host:port)" when proxied
    // What each TLS connection of the hop sent and received: through an
    // https proxy, the proxy's own and the origin's inside its tunnel.
    TlsRecords proxy_tls, origin_tls;
    GnutlsSeen gnutls_seen;     // on the GnuTLS build, what its session received as the handshake went
    // Named in the words for a reply that broke off: the host connected to
    // (the address as written, else an override's), whether the hop speaks
    // TLS to it, and whether it goes through an https proxy.
    std::string peer;
    bool tls_hop = false;
    bool https_proxy = false;
    bool performing = false;    // inside libcurl's perform, where its TLS session is whole
    bool refused_here = false;  // the GnuTLS build's hop stopped here, its certificate refused by our checks
    bool reset = false;         // a read or write of libcurl's found the connection reset by the peer

    std::optional<std::string> body;
    bool overridden = false;  // sent elsewhere than the address callers see
    bool check_connection = false;  // refuse a connection to a local or private address
    bool refused_connection = false;
    std::function<bool()> canceled;
    std::chrono::milliseconds read_timeout{0};
    std::optional<Clock::time_point> total_deadline;

    std::string pending;
    std::size_t pending_off = 0;
    Headers headers;
    // The head as read here: curl takes a malformed status line for a 200
    // and an unasked-for 101 for the final head, so the status is ours.
    bool at_status_line = true;
    int block_status = 0;   // of the head being read
    int final_status = 0;   // set with head_done
    bool bad_head = false;  // a status line that does not read, or a body before a final head
    bool head_done = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    ~Impl() {
        if (multi && easy) api->multi_remove_handle(multi, easy);
        if (easy) api->easy_cleanup(easy);
        if (multi) api->multi_cleanup(multi);
        api->slist_free_all(header_list);
        api->slist_free_all(resolve_list);
        if (tunnel_fd >= 0 && !tunnel_handed) ::close(tunnel_fd);
    }

    // On the OpenSSL build, a peer's alert after its handshake that OpenSSL
    // reads on after (a TLS 1.2 warning, a user_canceled) ends the reply
    // here, as GnuTLS ends it on the other build: nothing after it is taken,
    // and the transfer stops.
    bool alert_ended() const {
        return origin_tls.alert_after_handshake.has_value() || proxy_tls.alert_after_handshake.has_value();
    }

    static size_t on_header(char* data, size_t size, size_t n, void* self_) {
        auto* self = static_cast<Impl*>(self_);
        std::string_view line(data, size * n);
        if (self->alert_ended()) return 0;
        if (self->head_done) return size * n;  // trailers
        const bool blank = text::trim_ascii(line).empty();
        if (self->at_status_line) {
            if (blank) return size * n;  // what curl may pass of a proxy's suppressed CONNECT answer
            auto status = read_status_line(line);
            if (!status || *status < 100) {
                self->bad_head = true;
                return 0;  // stops the transfer
            }
            self->headers.clear();
            self->block_status = *status;
            self->at_status_line = false;
        } else if (blank) {
            // Only a final head ends the wait: another head follows a 1xx.
            if (self->block_status >= 200) {
                self->final_status = self->block_status;
                self->head_done = true;
            } else {
                self->at_status_line = true;
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            self->headers.emplace_back(std::string(text::trim_ascii(line.substr(0, colon))),
                                       std::string(text::trim_ascii(line.substr(colon + 1))));
        }
        return size * n;
    }

    static size_t on_body(char* data, size_t size, size_t n, void* self_) {
        auto* self = static_cast<Impl*>(self_);
        if (self->alert_ended()) return 0;
        if (!self->head_done) {
            self->bad_head = true;  // what follows a head that was not final is no body
            return 0;
        }
        self->pending.append(data, size * n);
        return size * n;
    }

    // Lets a cancel, or a peer's alert, stop curl even inside a long perform.
    static int on_progress(void* self_, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(self_);
        return self->is_canceled() || self->alert_ended() ? 1 : 0;
    }

    // Checks the address curl is about to connect to: a name can resolve to
    // the user's own machine or network.
    static curl_socket_t on_open_socket(void* self_, curlsocktype, curl_sockaddr* address) {
        auto* self = static_cast<Impl*>(self_);
        if (self->tunnel_fd >= 0) {
            if (self->tunnel_handed) return CURL_SOCKET_BAD;  // the tunnel is one connection
            self->tunnel_handed = true;
            self->sockets.push_back(self->tunnel_fd);
            return self->tunnel_fd;
        }
        if (self->check_connection && local_sockaddr(&address->addr)) {
            self->refused_connection = true;
            return CURL_SOCKET_BAD;
        }
        const int fd = ::socket(address->family, address->socktype, address->protocol);
        if (fd >= 0) self->sockets.push_back(fd);
        return fd;
    }

    static int on_close_socket(void* self_, curl_socket_t fd) {
        auto* self = static_cast<Impl*>(self_);
        std::erase(self->sockets, fd);
        return ::close(fd);
    }

    // Whether a connection of the hop has ended from the peer's side, its
    // end read or reset (a look that takes no byte from it). A reset is
    // noted here: the look takes the socket's pending error, so libcurl's
    // next read finds a plain end instead.
    bool peer_closed() {
        const int saved = errno;
        bool closed = false;
        for (int fd : sockets) {
            char c;
            const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && errno == ECONNRESET) mark_reset();
            if (n == 0 || (n < 0 && errno == ECONNRESET)) closed = true;
        }
        errno = saved;
        return closed;
    }

    static int on_socket_options(void* self_, curl_socket_t fd, curlsocktype) {
        auto* self = static_cast<Impl*>(self_);
        return fd == self->tunnel_fd ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
    }

    // On the OpenSSL build (https proxies): each TLS connection's records
    // and the bytes it read, told apart by whether the proxy has answered
    // the CONNECT, since the origin's handshake only begins then. libcurl answers a peer's
    // certificate alert with the code of a refused certificate, and the
    // origin's inside the tunnel with a bare connect error.
    static CURLcode on_ssl_context(CURL* easy, void* ssl_ctx, void* self_) {
        auto* self = static_cast<Impl*>(self_);
        long connect_code = 0;
        self->api->easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        TlsRecords* records = connect_code != 0 ? &self->origin_tls : &self->proxy_tls;
        watch_tls_records(ssl_ctx, records);
        check_certificates_here(ssl_ctx, records);
        return CURLE_OK;
    }

    // At each line libcurl writes while it performs, its failures among
    // them: whether a read or write of its found the connection reset; and
    // on the GnuTLS build, which shows no records, what its session
    // received and whether the peer had closed.
    static int on_debug(CURL*, curl_infotype type, char*, size_t, void* self_) {
        auto* self = static_cast<Impl*>(self_);
        if (type == CURLINFO_TEXT && self->performing) {
            self->note_reset();
            if (self->api != &curl() || !self->tls_hop) return 0;
            self->note_gnutls_session();
            self->gnutls_seen.peer_closed = self->peer_closed();
        }
        return 0;
    }

    void note_gnutls_session() {
        curl_tlssessioninfo* info = nullptr;
        if (api->easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
            info->backend == CURLSSLBACKEND_GNUTLS && info->internals)
            gnutls_seen.note(info->internals);
    }

    // On the GnuTLS build, once its handshake is done and before the
    // request goes: a certificate libcurl let pass is refused here where the
    // rules the other build is held to refuse it (its chain's length, its
    // use by a server, the host it is for).
    static int on_prerequest(void* self_, char*, char*, int, int) {
        auto* self = static_cast<Impl*>(self_);
        self->note_gnutls_session();
        if (!self->gnutls_seen.refused_here()) return CURL_PREREQFUNC_OK;
        self->refused_here = true;
        return CURL_PREREQFUNC_ABORT;
    }

    bool is_canceled() const { return canceled && canceled(); }

    // Whether libcurl's read or write found the connection reset: the
    // errno it keeps of its last failed one, read at the line that follows
    // (closing a TLS connection writes to it, and may leave another).
    // Through an https proxy the connection is the proxy's own; on the
    // GnuTLS build the origin's TLS one.
    void note_reset() {
        long os_errno = 0;
        if (api->easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno) != CURLE_OK || os_errno != ECONNRESET) return;
        mark_reset();
    }
    void mark_reset() {
        reset = true;
        (https_proxy ? proxy_tls.reset : gnutls_seen.reset) = true;
    }

    // On the OpenSSL build, a stream that libcurl ended cleanly though the
    // TLS connection that carried the body's end ended with no close_notify
    // (libcurl takes OpenSSL's report of it for a clean end): a body of no
    // declared length cut short. Through a tunnel that is the origin's.
    bool ended_without_close_notify() const {
        if (!https_proxy) return false;
        const TlsRecords& carrier = tls_hop ? origin_tls : proxy_tls;
        return carrier.read_ended && !carrier.closed_by_peer();
    }

    std::string failure_text() const {
        // curl's own text names the host it connected to; with an override that
        // is not the address the caller knows, so only the generic text is used.
        return error_buf[0] && !overridden ? std::string(error_buf) : std::string(api->easy_strerror(result));
    }

    enum class Wait { Ready, Done, TimedOut, Canceled };

    // Drives the transfer until `ready` holds, it ends, the deadline passes or a cancel.
    template <class Pred>
    Wait drive(Pred ready, Clock::time_point deadline) {
        if (total_deadline) deadline = std::min(deadline, *total_deadline);
        for (;;) {
            if (ready()) return Wait::Ready;
            if (done) return Wait::Done;
            if (is_canceled()) return Wait::Canceled;
            int running = 0;
            performing = true;
            api->multi_perform(multi, &running);
            performing = false;
            int left = 0;
            while (CURLMsg* msg = api->multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) {
                    done = true;
                    result = msg->data.result;
                }
            }
            // A peer's alert that OpenSSL read on after, with nothing since.
            if (!done && alert_ended()) {
                done = true;
                result = CURLE_RECV_ERROR;
            }
            if (ready()) return Wait::Ready;
            // Stopped here, not by a cancel: a certificate refused, a peer's alert.
            const bool stopped_here = refused_here || (alert_ended() && !is_canceled());
            if (done) return result == CURLE_ABORTED_BY_CALLBACK && !stopped_here ? Wait::Canceled : Wait::Done;
            auto now = Clock::now();
            if (now >= deadline) return Wait::TimedOut;
            auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50));
            int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
            api->multi_poll(multi, nullptr, 0, std::max(ms, 1), nullptr);
        }
    }
};

namespace detail {

inline constexpr const char* kPrivateRefusal = "refusing a private or local address: ";

// A hop's handles, set up and added to their multi handle: on the OpenSSL
// build for an https proxy, else on the GnuTLS one.
Result<std::unique_ptr<Transfer::Impl>> start_hop(const Request& req, const std::string& method,
                                                   const std::optional<std::string>& body,
                                                   const std::string& target, const ProxyAddress* proxy,
                                                   std::optional<Clock::time_point> total_deadline,
                                                   std::optional<Tunnel> tunnel, const std::string& tunnel_host);

// How the hop's connections broke off the reply once their handshakes were done, if they did.
std::optional<ReplyEnd> reply_failure(const Transfer::Impl& impl);

// Why a hop's reply ended before its final head.
AppError head_failure(Transfer::Impl& impl, const std::string& host, const std::string& shown,
                      const std::string& where, const ProxyAddress* proxy, bool tunnel);

}  // namespace detail
}  // namespace velkin::platform::http
