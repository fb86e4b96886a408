#include "platform/http_curl.hpp"

#include "platform/dynlib.hpp"

namespace velkin::platform::http::detail {

namespace {

CurlApi load(const char* soname) {
    CurlApi a;
    DynLib lib(soname);
    const bool bound = lib.bind(
        "curl_global_init", a.global_init, "curl_easy_init", a.easy_init, "curl_easy_cleanup", a.easy_cleanup,
        "curl_easy_setopt", a.easy_setopt, "curl_easy_getinfo", a.easy_getinfo, "curl_easy_strerror",
        a.easy_strerror, "curl_easy_escape", a.easy_escape, "curl_multi_init", a.multi_init, "curl_multi_cleanup",
        a.multi_cleanup, "curl_multi_add_handle", a.multi_add_handle, "curl_multi_remove_handle",
        a.multi_remove_handle, "curl_multi_perform", a.multi_perform, "curl_multi_poll", a.multi_poll,
        "curl_multi_info_read", a.multi_info_read, "curl_slist_append", a.slist_append, "curl_slist_free_all",
        a.slist_free_all, "curl_url", a.url, "curl_url_cleanup", a.url_cleanup, "curl_url_set", a.url_set,
        "curl_url_get", a.url_get, "curl_free", a.free, "curl_version_info", a.version_info);
    if (!bound) {
        a.failure = lib.failure();
        return a;
    }
    // libcurl's set-up sets up libssh2, which starts OpenSSL's crypto (about
    // 1.5 MB of its pages, and its heap, in every process that makes a
    // request). Requests here are HTTP(S) only: libssh2 is set up first
    // without it, which makes libcurl's call a no-op.
    DynLib ssh2("libssh2.so.1", /*only_if_loaded=*/true);
    int (*ssh2_init)(int) = nullptr;
    constexpr int kSsh2NoCrypto = 0x0001;
    if (ssh2.bind("libssh2_init", ssh2_init)) (void)ssh2_init(kSsh2NoCrypto);
    a.global_init(CURL_GLOBAL_DEFAULT);
    return a;
}

}  // namespace

const CurlApi& curl() {
    static const CurlApi api = load("libcurl-gnutls.so.4");
    return api;
}

const CurlApi& curl_openssl() {
    static const CurlApi api = load("libcurl.so.4");
    return api;
}

}  // namespace velkin::platform::http::detail
