// Setting up one hop of the HTTP client: its curl handles and options.

#include "platform/http_transfer.hpp"

namespace velkin::platform::http::detail {

namespace {

// Percent-encoded; the proxy reader refuses a NUL in credentials.
std::string escaped(const CurlApi& api, const std::string& text) {
    char* out = api.easy_escape(nullptr, text.c_str(), 0);
    std::string copy = out ? out : "";
    api.free(out);
    return copy;
}

}  // namespace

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
    // libcurl's lines only go to the debug function with verbose on.
    api.easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::Impl::on_debug);
    api.easy_setopt(e, CURLOPT_DEBUGDATA, impl.get());
    api.easy_setopt(e, CURLOPT_VERBOSE, 1L);
    if (openssl) {
        api.easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::Impl::on_ssl_context);
        api.easy_setopt(e, CURLOPT_SSL_CTX_DATA, impl.get());
    } else if (target.starts_with("https:")) {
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

}  // namespace velkin::platform::http::detail
