#pragma once
// libcurl, loaded on the first request rather than linked: with the libraries
// it pulls in it is most of a process's start-up time, and most commands
// never go on the network.

#include <curl/curl.h>

#include <string>

namespace velkin::platform::http::detail {

struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_escape) easy_escape = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_version_info) version_info = nullptr;
    std::string failure;  // why it could not be loaded; empty when loaded
};

// The GnuTLS build, for every request but those through an https proxy: the
// OpenSSL one would set up OpenSSL beside the GnuTLS that the window's own
// libraries already load (about 1.5 MB more in the window).
const CurlApi& curl();

// The OpenSSL build, for requests through an https proxy only: the GnuTLS
// build of curl 7.88 never reads a reply that comes back through TLS inside
// TLS (an https address through an https proxy), so it is loaded the first
// time a request needs it.
const CurlApi& curl_openssl();

}  // namespace velkin::platform::http::detail
