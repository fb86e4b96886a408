/*
 * Runs HTTP exchanges on libcurl. open() follows the redirect chain one hop at a time, applying
 * the address checks, host overrides and proxy choice anew on each hop, and waits for each
 * response head. It then wraps the final hop's Impl and head in a Transfer. Each hop keeps
 * `address` in the caller's form and derives the wire address from it. Transfer's reads hand out
 * bytes from Impl's pending buffer and drive the transfer again only once it is drained; read_all
 * and fetch are built on read_into.
 */
#include "platform/http.hpp"

#include "platform/http_transfer.hpp"

namespace velkin::platform::http {

// A linear scan in received order, so the first match wins: header("content-length") finds
// "Content-Length".
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::iequals_ascii(k, name)) return v;
    return std::nullopt;
}

Transfer::Transfer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transfer::~Transfer() = default;

namespace {

// Only 1 to 19 plain digits pass, and these always fit in 64 bits, so stoull cannot throw. "+5", "
// 5" and an empty value give nullopt.
std::optional<std::uint64_t> parse_length(const std::optional<std::string>& v) {
    if (!v || v->empty() || v->size() > 19 || v->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(*v);
}

// A body that only the connection's end ends: neither a length nor chunks
// declared. Where those are, libcurl tells a body cut short itself.
bool close_delimited(const Response& head) {
    // The value is lower-cased so "Chunked" counts: "gzip, chunked" is not close-delimited, while
    // "gzip" alone is.
    if (const auto coding = head.header("Transfer-Encoding"))
        return text::ascii_lower(*coding).find("chunked") == std::string::npos;
    return !head.header("Content-Length");
}

}  // namespace

Result<std::unique_ptr<Transfer>> open(Request req) {
    if (!curl().failure.empty()) return AppError::network("could not load the HTTP library: " + curl().failure);
    std::optional<Clock::time_point> total_deadline;
    // One deadline covers all hops and the body; zero means none.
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
        // is_local_host judges only literal addresses and "localhost"; other names are checked
        // where they connect, through check_connection.
        if (guarded && is_local_host(parsed->host)) return AppError::network(kPrivateRefusal + shown);
        if (req.https_only && !is_secure_or_loopback(address))
            return AppError::network("refusing a non-https address: " + shown);

        // An override changes only the wire address's scheme, host and port, and the fragment is
        // never sent.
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
        // For an http proxy in front of an https address, the tunnel is opened first, under the
        // earlier of the head and total deadlines. curl is then given the tunnel instead of the
        // proxy.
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

        // drive waits until the head is complete, the deadline passes or the cancel test fires.
        auto wait = impl->drive([&] { return impl->head_done; }, head_deadline);
        if (wait == Transfer::Impl::Wait::Canceled) return AppError::canceled(kCanceledText);
        if (wait == Transfer::Impl::Wait::TimedOut)
            return AppError::network("operation timed out waiting for the response from " + where);
        if (!impl->head_done) return head_failure(*impl, parsed->host, shown, where, proxy, tunnel.has_value());

        // Every caller judges a real, final status: one curl read otherwise
        // than the status line says is no HTTP reply.
        long code = 0;
        impl->api->easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &code);
        // curl's code and final_status must match and lie in 200-599, so an interim 100 or a
        // mismatch is refused.
        if (code != impl->final_status || code < 200 || code > 599)
            return AppError::network("no valid HTTP status (" + std::to_string(impl->final_status) +
                                     ") in the reply from " + where);
        Response resp;
        resp.status = static_cast<int>(code);
        resp.final_url = address;
        resp.headers = impl->headers;
        // A transfer coding ends the body itself; a length beside it means nothing.
        if (!resp.header("Transfer-Encoding")) resp.content_length = parse_length(resp.header("Content-Length"));

        // Only these five codes are followed; 300 and 304, for instance, come back as responses.
        bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        auto location = resp.header("Location");
        if (redirect && location && req.max_redirects > 0) {
            // With max_redirects 10, hops 0 to 9 may redirect, and a redirect met on hop 10 fails,
            // so at most 10 are followed.
            if (hop >= req.max_redirects) return AppError::network("too many redirects (" + where + ")");
            auto next = resolve_location(address, *location);
            if (!next)
                return AppError::network("invalid redirect location: " + text::escape_controls(*location) +
                                         impl->proxy_note);
            // 303 always becomes a GET without a body, 301 and 302 only after a POST, and 307 and
            // 308 keep the method and body.
            if (code == 303 || ((code == 301 || code == 302) && method == "POST")) {
                method = "GET";
                body.reset();
            }
            address = *next;
            continue;
        }
        // The constructor is private and open() is a friend, hence new instead of make_unique.
        std::unique_ptr<Transfer> t(new Transfer(std::move(impl)));
        t->response_ = std::move(resp);
        return t;
    }
}

void Transfer::set_deadline(Clock::time_point deadline) {
    impl_->total_deadline = deadline;
}

Result<std::string> Transfer::read() {
    // Allocates a full chunk, lets read_into fill it, and shrinks it to the bytes written; the
    // result is empty at the end.
    std::string chunk(kChunkSize, '\0');
    auto n = read_into(chunk.data(), chunk.size());
    if (!n) return n.error();
    chunk.resize(n.value());
    return chunk;
}

Result<std::size_t> Transfer::read_into(char* buffer, std::size_t capacity) {
    Impl& s = *impl_;
    // Only when every pending byte has been handed out is the buffer reset and the transfer driven
    // again, with each wait bounded by read_timeout.
    if (s.pending_off >= s.pending.size()) {
        s.pending.clear();
        s.pending_off = 0;
        auto wait = s.drive([&] { return !s.pending.empty(); }, Clock::now() + s.read_timeout);
        if (wait == Impl::Wait::Canceled) return AppError::canceled(kCanceledText);
        if (wait == Impl::Wait::TimedOut)
            return AppError::io("operation timed out reading the response body" + s.proxy_note);
        if (wait == Impl::Wait::Done) {
            // A clean end returns 0, except for a close-delimited body whose connection ended
            // without close_notify, which counts as cut short.
            if (s.result == CURLE_OK && !(close_delimited(response_) && s.ended_without_close_notify()))
                return std::size_t{0};
            if (auto broke = reply_failure(s)) return AppError::io(broke->text() + s.proxy_note);
            return AppError::io(text::escape_controls(s.failure_text()) + s.proxy_note);
        }
    }
    // Leftover bytes stay for the next call: with 100000 pending and a large buffer, 65536 are
    // returned now and 34464 next time.
    std::size_t n = std::min({kChunkSize, capacity, s.pending.size() - s.pending_off});
    std::memcpy(buffer, s.pending.data() + s.pending_off, n);
    s.pending_off += n;
    return n;
}

Result<std::string> Transfer::read_all(std::uint64_t limit, std::string_view too_large) {
    std::string out;
    // A declared length over the limit is refused before any byte is read.
    if (response_.content_length && *response_.content_length > limit) return AppError::io(std::string(too_large));
    for (;;) {
        const std::size_t had = out.size();
        // The string grows by a chunk, read_into writes straight into it, and it is trimmed to
        // what arrived. The limit is checked after each piece, so at most the limit plus one chunk
        // is held.
        out.resize(had + kChunkSize);
        auto n = read_into(out.data() + had, kChunkSize);
        if (!n) return n.error();
        out.resize(had + n.value());
        if (n.value() == 0) return out;
        if (out.size() > limit) return AppError::io(std::string(too_large));
    }
}

// Any failure of open() comes back unchanged, and the Transfer is destroyed on return.
Result<FullResponse> fetch(Request request, std::uint64_t body_limit) {
    auto t = open(std::move(request));
    if (!t) return t.error();
    auto body = (*t)->read_all(body_limit);
    if (!body) return body.error();
    return FullResponse{(*t)->response(), std::move(body.value())};
}

}  // namespace velkin::platform::http
