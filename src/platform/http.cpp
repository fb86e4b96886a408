#include "platform/http.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/http_curl.hpp"
#include "platform/http_detail.hpp"
#include "platform/http_tls.hpp"
#include "platform/url.hpp"

namespace velkin::platform::http {

using namespace detail;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::iequals_ascii(k, name)) return v;
    return std::nullopt;
}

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

    static size_t on_header(char* data, size_t size, size_t n, void* self_) {
        auto* self = static_cast<Impl*>(self_);
        std::string_view line(data, size * n);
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
        if (!self->head_done) {
            self->bad_head = true;  // what follows a head that was not final is no body
            return 0;
        }
        self->pending.append(data, size * n);
        return size * n;
    }

    // Lets a cancel stop curl even inside a long perform.
    static int on_progress(void* self_, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(self_);
        return self->canceled && self->canceled() ? 1 : 0;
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
    // end read or reset (a look that takes nothing from it).
    bool peer_closed() const {
        const int saved = errno;
        bool closed = false;
        for (int fd : sockets) {
            char c;
            const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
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

    // On the GnuTLS build, which shows no records: what its session received,
    // and whether the peer had closed, read at each line libcurl writes while
    // it performs, the last being its failure.
    static int on_debug(CURL*, curl_infotype type, char*, size_t, void* self_) {
        auto* self = static_cast<Impl*>(self_);
        if (type == CURLINFO_TEXT && self->performing) {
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
            if (ready()) return Wait::Ready;
            if (done) return result == CURLE_ABORTED_BY_CALLBACK && !refused_here ? Wait::Canceled : Wait::Done;
            auto now = Clock::now();
            if (now >= deadline) return Wait::TimedOut;
            auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50));
            int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
            api->multi_poll(multi, nullptr, 0, std::max(ms, 1), nullptr);
        }
    }
};

Transfer::Transfer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transfer::~Transfer() = default;

namespace {

std::optional<std::uint64_t> parse_length(const std::optional<std::string>& v) {
    if (!v || v->empty() || v->size() > 19 || v->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(*v);
}

// Percent-encoded; the proxy reader refuses a NUL in credentials.
std::string escaped(const CurlApi& api, const std::string& text) {
    char* out = api.easy_escape(nullptr, text.c_str(), 0);
    std::string copy = out ? out : "";
    api.free(out);
    return copy;
}

Result<std::unique_ptr<Transfer::Impl>> start_hop(const Request& req, const std::string& method,
                                                   const std::optional<std::string>& body,
                                                   const std::string& target, const ProxyAddress* proxy,
                                                   std::optional<Clock::time_point> total_deadline,
                                                   std::optional<Tunnel> tunnel, const std::string& tunnel_host) {
    // Only an https proxy has the hop run on the other build (no tunnel of ours goes there).
    const bool openssl = proxy && proxy->scheme == "https";
    const CurlApi& api = openssl ? curl_openssl() : curl();
    if (!api.failure.empty()) return AppError::network("could not load the HTTP library: " + api.failure);
    auto impl = std::make_unique<Transfer::Impl>();
    impl->api = &api;
    if (tunnel) impl->tunnel_fd = tunnel->fd;  // owned from here on
    impl->multi = api.multi_init();
    impl->easy = api.easy_init();
    if (!impl->multi || !impl->easy) return AppError::network("could not create an HTTP client");
    impl->body = body;
    impl->canceled = req.canceled;
    impl->read_timeout = req.read_timeout;
    impl->total_deadline = total_deadline;

    CURL* e = impl->easy;
    api.easy_setopt(e, CURLOPT_URL, target.c_str());
    api.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // The proxy is chosen above, so the connection check knows where curl goes;
    // curl reads no variable itself ("" is a direct connection). It is given
    // the proxy's address and its credentials apart, never the variable's
    // text, so none of its messages can quote a password.
    api.easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->address().c_str() : "");
    api.easy_setopt(e, CURLOPT_NOPROXY, "");
    if (proxy && proxy->has_credentials()) {
        // Handed as one "user:password", each part percent-encoded: every
        // libcurl decodes this option once, where the separate user and
        // password options are decoded by 7.88 and taken as given from 8.8 on.
        const std::string userpwd = escaped(api, proxy->user) + ":" + escaped(api, proxy->password);
        if (api.easy_setopt(e, CURLOPT_PROXYUSERPWD, userpwd.c_str()) != CURLE_OK)
            return AppError::network("could not hand the proxy's credentials to the HTTP library");
    }
    // Left unfinished, a name lookup is left behind rather than waited for
    // when the handle goes: curl would otherwise join its resolver thread,
    // holding a cancel or a timed-out head for as long as the name server.
    api.easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    // A tunnelling proxy's own reply stays out of the origin's head; its
    // status is read apart when the tunnel is refused.
    api.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    api.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // hops are followed above, with overrides
    api.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(e, CURLOPT_ERRORBUFFER, impl->error_buf);
    api.easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkSize));
    api.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.head_timeout.count()));
    api.easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::Impl::on_header);
    api.easy_setopt(e, CURLOPT_HEADERDATA, impl.get());
    api.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::Impl::on_body);
    api.easy_setopt(e, CURLOPT_WRITEDATA, impl.get());
    api.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::Impl::on_progress);
    api.easy_setopt(e, CURLOPT_XFERINFODATA, impl.get());
    api.easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Transfer::Impl::on_open_socket);
    api.easy_setopt(e, CURLOPT_OPENSOCKETDATA, impl.get());
    api.easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::Impl::on_close_socket);
    api.easy_setopt(e, CURLOPT_CLOSESOCKETDATA, impl.get());
    if (tunnel) {
        // curl connects "directly" to the origin over the open tunnel: the
        // socket is handed over already connected, and the origin's name is
        // given the proxy's address so that no lookup is made. (curl 7.88
        // still calls connect() on it, which Linux answers with success for
        // a socket whose own non-blocking connect has completed.)
        api.easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Transfer::Impl::on_socket_options);
        api.easy_setopt(e, CURLOPT_SOCKOPTDATA, impl.get());
        if (!tunnel_host.empty()) {
            const bool v6 = tunnel->ip.find(':') != std::string::npos;
            impl->resolve_list = api.slist_append(
                impl->resolve_list, (tunnel_host + ":" + (v6 ? "[" + tunnel->ip + "]" : tunnel->ip)).c_str());
            api.easy_setopt(e, CURLOPT_RESOLVE, impl->resolve_list);
        }
    }
    if (openssl) {
        api.easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::Impl::on_ssl_context);
        api.easy_setopt(e, CURLOPT_SSL_CTX_DATA, impl.get());
    } else if (target.starts_with("https:")) {
        // libcurl's lines only go to the debug function with verbose on.
        api.easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::Impl::on_debug);
        api.easy_setopt(e, CURLOPT_DEBUGDATA, impl.get());
        api.easy_setopt(e, CURLOPT_VERBOSE, 1L);
        api.easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::Impl::on_prerequest);
        api.easy_setopt(e, CURLOPT_PREREQDATA, impl.get());
    }
    if (req.user_agent) api.easy_setopt(e, CURLOPT_USERAGENT, req.user_agent->c_str());

    bool has_accept = false;
    for (const auto& [k, v] : req.headers) {
        if (text::iequals_ascii(k, "Accept")) has_accept = true;
        impl->header_list = api.slist_append(impl->header_list, (k + ": " + v).c_str());
    }
    if (!has_accept) impl->header_list = api.slist_append(impl->header_list, "Accept: */*");
    impl->header_list = api.slist_append(impl->header_list, "Expect:");
    api.easy_setopt(e, CURLOPT_HTTPHEADER, impl->header_list);

    if (impl->body) {
        api.easy_setopt(e, CURLOPT_POSTFIELDS, impl->body->data());
        api.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(impl->body->size()));
        if (method != "POST") api.easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        api.easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        api.easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    api.multi_add_handle(impl->multi, e);
    return impl;
}

constexpr const char* kPrivateRefusal = "refusing a private or local address: ";

// A peer's certificate that was checked and refused.
bool certificate_failure(CURLcode code) { return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR; }

// How a TLS handshake ended the hop, if one did: whose certificate was
// refused, or which peer ended it. Through an https proxy both ends may speak
// TLS: the origin's once the proxy has answered the CONNECT, unless the
// proxy's own TLS connection ended it then; else the proxy's. Elsewhere TLS
// is only ever the origin's (an http proxy relays the bytes of its tunnel),
// on the GnuTLS build.
std::optional<std::string> hop_tls_failure(Transfer::Impl& impl, const Url& wire, const std::string& host,
                                           bool https_proxy) {
    // A certificate is checked against the host connected to, which an
    // override may have changed: the words name that one.
    const std::string peer = impl.overridden ? std::string(unbracketed(wire.host)) : host;
    if (https_proxy) {
        long connect_code = 0;
        impl.api->easy_getinfo(impl.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        const bool origin =
            wire.scheme == "https" && connect_code != 0 && !proxy_ended_tunnel(impl.proxy_tls, impl.origin_tls);
        return tls_failure(origin ? impl.origin_tls : impl.proxy_tls, certificate_failure(impl.result), origin, peer);
    }
    if (impl.api != &curl()) return std::nullopt;
    // libcurl fails a chain GnuTLS will not verify with a bare connect error.
    if (impl.refused_here || certificate_failure(impl.result) || impl.gnutls_seen.chain_too_long())
        return certificate_refusal("the certificate of " + peer, impl.gnutls_seen.fault(), impl.gnutls_seen.certificate,
                                   impl.gnutls_seen.host);
    if (impl.result == CURLE_SSL_CONNECT_ERROR) return gnutls_failure(impl.error_buf, peer, impl.gnutls_seen);
    return std::nullopt;
}

// How the hop's connections broke off the reply once their handshakes were
// done, if they did, in the same words on every path and build: libcurl's
// code says a read failed, or that the stream ended early
// (CURLE_PARTIAL_FILE; in the head libcurl takes a clean end for the
// reply's, so CURLE_OK), and what each TLS connection showed says how.
// Through an https proxy both connections are asked (tunnel_reply_failure).
std::optional<ReplyEnd> reply_failure(const Transfer::Impl& impl) {
    const CURLcode r = impl.result;
    if (r != CURLE_OK && r != CURLE_RECV_ERROR && r != CURLE_PARTIAL_FILE) return std::nullopt;
    const bool ended = r != CURLE_RECV_ERROR;
    if (impl.https_proxy) return tunnel_reply_failure(impl.proxy_tls, impl.origin_tls, impl.tls_hop, ended, impl.peer);
    // A plain connection's end, or a TLS one's: GnuTLS ends a stream without
    // an error only after the peer's close_notify.
    if (ended) return ReplyEnd{impl.peer, ReplyBreak::Closed};
    if (!impl.tls_hop || impl.api != &curl()) return std::nullopt;
    return gnutls_reply_failure(impl.error_buf, impl.peer, impl.gnutls_seen);
}

// The text of a proxy's refusal, in a tunnel curl opened, to open it to
// `host`; nullopt when the failure was not one. An interim status is no
// refusal: curl takes it for the proxy's answer.
std::optional<std::string> tunnel_refusal(Transfer::Impl& impl, const std::string& proxy_at, const std::string& host) {
    long code = 0;
    impl.api->easy_getinfo(impl.easy, CURLINFO_HTTP_CONNECTCODE, &code);
    if (code < 300 || code > 999) return std::nullopt;
    return refusal_text(proxy_at, host, static_cast<int>(code));
}

// Why a hop's reply ended before its final head: its address refused, a
// head that does not read, a proxy's refusal, a TLS handshake, a reply
// broken off after it, else libcurl's words. A close, with a close_notify or
// none, is the reply's end, as libcurl takes a clean one.
AppError head_failure(Transfer::Impl& impl, const Url& wire, const std::string& host, const std::string& shown,
                      const std::string& where, const ProxyAddress* proxy, bool tunnel) {
    if (impl.refused_connection && impl.result != CURLE_OK) return AppError::network(kPrivateRefusal + shown);
    if (impl.bad_head) return AppError::network("no valid final HTTP status in the reply from " + where);
    if (impl.result != CURLE_OK) {
        if (proxy && !tunnel)
            if (auto refusal = tunnel_refusal(impl, proxy->shown(), host)) return AppError::network(*refusal);
        if (auto ended = hop_tls_failure(impl, wire, host, proxy && proxy->scheme == "https"))
            return AppError::network(*ended + " (" + where + ")");
    }
    const std::string ended_early = "the reply from " + where + " ended before a final HTTP status";
    if (auto broke = reply_failure(impl))
        return AppError::network(broke->how == ReplyBreak::Closed ? ended_early : broke->text() + " (" + where + ")");
    if (impl.result != CURLE_OK) return AppError::network(text::escape_controls(impl.failure_text()) + " (" + where + ")");
    return AppError::network(ended_early);
}

}  // namespace

Result<std::unique_ptr<Transfer>> open(Request req) {
    if (!curl().failure.empty()) return AppError::network("could not load the HTTP library: " + curl().failure);
    std::optional<Clock::time_point> total_deadline;
    if (req.total_timeout.count() > 0) total_deadline = Clock::now() + req.total_timeout;

    // The rules read the original addresses; overrides only change where a hop goes.
    const bool guarded = req.public_https_only && !is_loopback_address(req.origin.empty() ? req.url : req.origin);
    const auto overrides = read_overrides();
    std::string address = req.url;  // the original form; what callers see
    std::string method = req.method;
    std::optional<std::string> body = req.body;
    for (int hop = 0;; ++hop) {
        auto parsed = parse_url(address);
        if (!parsed)
            return AppError::network("builder error: not an absolute http or https URL: " +
                                     text::escape_controls(address));
        if (guarded && parsed->scheme != "https") {
            if (hop > 0) return AppError::network("refusing a non-https address: " + text::escape_controls(address));
            // A link written with http is asked for over https.
            parsed->scheme = "https";
            if (parsed->port == 443) parsed->port.reset();
            address = parsed->href();
        }
        // The address may be a release's or a page's link as written there.
        const std::string shown = text::escape_controls(address);
        if (guarded && is_local_host(parsed->host)) return AppError::network(kPrivateRefusal + shown);
        if (req.https_only && !is_secure_or_loopback(address))
            return AppError::network("refusing a non-https address: " + shown);

        const Override* o = override_for(overrides, parsed->host);
        parsed->fragment.reset();
        const Url wire = wire_url(*parsed, o);
        // Every failure through a proxy names it as host:port beside the
        // address, never with its user name or password; one that cannot be
        // used is refused naming its variable alone.
        const auto choice = proxy_for(wire);
        if (choice && !choice->address) return AppError::network(choice->refusal + " (" + shown + ")");
        const ProxyAddress* proxy = choice ? &*choice->address : nullptr;
        const std::string proxy_at = proxy ? proxy->shown() : std::string();
        const std::string where = shown + (proxy ? " through the proxy at " + proxy_at : "");
        const auto head_deadline = Clock::now() + req.head_timeout;

        std::optional<Tunnel> tunnel;
        const std::string authority = wire.host + ":" + std::to_string(wire.port.value_or(443));
        if (proxy && proxy->scheme == "http" && wire.scheme == "https") {
            auto opened = open_tunnel({.proxy = proxy,
                                       .authority = authority,
                                       .host = parsed->host,
                                       .where = where,
                                       .user_agent = req.user_agent,
                                       .deadline = total_deadline ? std::min(head_deadline, *total_deadline) : head_deadline,
                                       .canceled = req.canceled});
            if (!opened) return opened.error();
            tunnel = opened.value();
        }
        // An IPv6 address needs no lookup (and curl's list takes no brackets there).
        auto started = start_hop(req, method, body, wire.href(), tunnel ? nullptr : proxy, total_deadline, tunnel,
                                 wire.host.starts_with('[') ? std::string() : authority);
        if (!started) return started.error();
        std::unique_ptr<Transfer::Impl> impl = std::move(started.value());
        impl->overridden = o != nullptr;
        if (proxy) impl->proxy_note = " (" + where + ")";
        // What each peer's certificate is checked against: the host connected to.
        impl->gnutls_seen.host = impl->origin_tls.host = std::string(unbracketed(wire.host));
        impl->peer = o ? std::string(unbracketed(wire.host)) : parsed->host;
        impl->tls_hop = wire.scheme == "https";
        impl->https_proxy = proxy && proxy->scheme == "https";
        if (proxy) impl->proxy_tls.host = std::string(unbracketed(proxy->host));
        // Through a proxy every connection goes to the proxy the user set;
        // the written host was checked above.
        impl->check_connection = guarded && !o && !proxy;

        auto wait = impl->drive([&] { return impl->head_done; }, head_deadline);
        if (wait == Transfer::Impl::Wait::Canceled) return AppError::canceled(kCanceledText);
        if (wait == Transfer::Impl::Wait::TimedOut)
            return AppError::network("operation timed out waiting for the response from " + where);
        if (!impl->head_done) return head_failure(*impl, wire, parsed->host, shown, where, proxy, tunnel.has_value());

        // Every caller judges a real, final status: one curl read otherwise
        // than the status line says is no HTTP reply.
        long code = 0;
        impl->api->easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code != impl->final_status || code < 200 || code > 599)
            return AppError::network("no valid HTTP status (" + std::to_string(impl->final_status) +
                                     ") in the reply from " + where);
        Response resp;
        resp.status = static_cast<int>(code);
        resp.final_url = address;
        resp.headers = impl->headers;
        resp.content_length = parse_length(resp.header("Content-Length"));

        bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        auto location = resp.header("Location");
        if (redirect && location && req.max_redirects > 0) {
            if (hop >= req.max_redirects) return AppError::network("too many redirects (" + where + ")");
            auto next = resolve_location(address, *location);
            if (!next)
                return AppError::network("invalid redirect location: " + text::escape_controls(*location) +
                                         impl->proxy_note);
            if (code == 303 || ((code == 301 || code == 302) && method == "POST")) {
                method = "GET";
                body.reset();
            }
            address = *next;
            continue;
        }
        std::unique_ptr<Transfer> t(new Transfer(std::move(impl)));
        t->response_ = std::move(resp);
        return t;
    }
}

void Transfer::set_deadline(Clock::time_point deadline) {
    impl_->total_deadline = deadline;
}

Result<std::string> Transfer::read() {
    std::string chunk(kChunkSize, '\0');
    auto n = read_into(chunk.data(), chunk.size());
    if (!n) return n.error();
    chunk.resize(n.value());
    return chunk;
}

Result<std::size_t> Transfer::read_into(char* buffer, std::size_t capacity) {
    Impl& s = *impl_;
    if (s.pending_off >= s.pending.size()) {
        s.pending.clear();
        s.pending_off = 0;
        auto wait = s.drive([&] { return !s.pending.empty(); }, Clock::now() + s.read_timeout);
        if (wait == Impl::Wait::Canceled) return AppError::canceled(kCanceledText);
        if (wait == Impl::Wait::TimedOut)
            return AppError::io("operation timed out reading the response body" + s.proxy_note);
        if (wait == Impl::Wait::Done) {
            if (s.result == CURLE_OK) return std::size_t{0};
            if (auto broke = reply_failure(s)) return AppError::io(broke->text() + s.proxy_note);
            return AppError::io(text::escape_controls(s.failure_text()) + s.proxy_note);
        }
    }
    std::size_t n = std::min({kChunkSize, capacity, s.pending.size() - s.pending_off});
    std::memcpy(buffer, s.pending.data() + s.pending_off, n);
    s.pending_off += n;
    return n;
}

Result<std::string> Transfer::read_all(std::uint64_t limit, std::string_view too_large) {
    std::string out;
    if (response_.content_length && *response_.content_length > limit) return AppError::io(std::string(too_large));
    for (;;) {
        const std::size_t had = out.size();
        out.resize(had + kChunkSize);
        auto n = read_into(out.data() + had, kChunkSize);
        if (!n) return n.error();
        out.resize(had + n.value());
        if (n.value() == 0) return out;
        if (out.size() > limit) return AppError::io(std::string(too_large));
    }
}

Result<FullResponse> fetch(Request request, std::uint64_t body_limit) {
    auto t = open(std::move(request));
    if (!t) return t.error();
    auto body = (*t)->read_all(body_limit);
    if (!body) return body.error();
    return FullResponse{(*t)->response(), std::move(body.value())};
}

}  // namespace velkin::platform::http
