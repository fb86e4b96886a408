/*
 * Builds the requests that ask the update service for a newer build. update_base_url,
 * update_target_context and resolve_update_channel gather the address, the running build's
 * description and the channel. fetch_update_metadata turns these into one GET with form-encoded
 * query pairs and decodes the JSON reply. updater_endpoint produces the templated URL that
 * fill_endpoint in the updater later completes, and parse_absolute_url normalises every address
 * through the platform URL parser first.
 */
#include "self_update/service_client.hpp"

#include <cctype>
#include <cstdlib>
#include <curl/curl.h>

#include "state/store.hpp"
#include "config/app_config.hpp"
#include "core/log.hpp"
#include "model/json.hpp"
#include "model/record.hpp"
#include "model/text.hpp"
#include "platform/env.hpp"
#include "platform/http.hpp"
#include "platform/url.hpp"
#include "self_update/updater_host.hpp"

namespace velkin::self_update {

namespace {

std::string strip_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string update_base_url() {
    auto base = platform::env_setting("TAURI_UPDATE_BASE_URL", config::kServiceOrigin);
    return strip_trailing_slashes(base.value_or(std::string(config::kServiceOrigin)));
}

// Only bundleType can come from the environment; target and arch are fixed by kThisBuild at
// compile time.
UpdateTargetContext update_target_context(const AppContext& app) {
    UpdateTargetContext c;
    c.currentVersion = app.info.version;
    c.target = std::string(kThisBuild.target);
    c.arch = std::string(kThisBuild.arch);
    c.bundleType = platform::env_setting("TAURI_UPDATE_BUNDLE_TYPE", kThisBuild.default_bundle_type)
                       .value_or(std::string(kThisBuild.default_bundle_type));
    return c;
}

// A state that fails to load counts as stable, so unreadable settings never select beta builds.
std::string resolve_update_channel(const AppContext& app) {
    auto state = state::load_persisted_state(app);
    return state.ok() && state->settings.betaUpdates ? "beta" : "stable";
}

// ASCII letters and digits and '*', '-', '.', '_' pass through, space becomes '+', and every other
// byte becomes %XX in upper-case hex, e.g. "a b&c" gives "a+b%26c". The c < 0x80 test keeps a
// locale-dependent isalnum from passing non-ASCII bytes.
std::string form_urlencode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
        else if (c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Result<std::string> parse_absolute_url(std::string_view text) {
    auto parsed = platform::parse_url_reporting(text);
    // Success returns the parser's normalised href rather than the text as given.
    if (parsed.url) return parsed.url->href();
    // Another scheme is refused later with the client's own https text.
    if (parsed.fault == platform::kUnsupportedScheme) return std::string(text);
    // Any other fault becomes the error, with the parser's fault text as its message.
    return AppError::message(std::string(parsed.fault));
}

Result<model::UpdateMetadataResponse> fetch_update_metadata(const std::string& base_url,
                                                            const UpdateTargetContext& context,
                                                            const std::string& channel) {
    auto parsed = parse_absolute_url(base_url + "/api/update");
    if (!parsed) return AppError::message("Could not parse update metadata URL: " + parsed.error().detail());

    std::string url = *parsed;
    std::string fragment;
    // The fragment is set aside so the query goes before it, then appended again at the end.
    if (auto hash = url.find('#'); hash != std::string::npos) {
        fragment = url.substr(hash);
        url.resize(hash);
    }
    std::string query;
    // The pairs go out in this fixed order, each key and value form-encoded.
    for (auto [key, value] : {std::pair<const char*, const std::string*>{"currentVersion", &context.currentVersion},
                              {"target", &context.target},
                              {"arch", &context.arch},
                              {"bundleType", &context.bundleType},
                              {"channel", &channel}}) {
        if (!query.empty()) query += '&';
        query += form_urlencode(key) + "=" + form_urlencode(*value);
    }
    auto q = url.find('?');
    // Joins with "?" when there is no query, with nothing when the URL already ends in "?", and
    // with "&" otherwise, e.g. ".../api/update?x=1" continues with "&currentVersion=…".
    url += q == std::string::npos ? "?" : (q + 1 == url.size() ? "" : "&");
    url += query + fragment;

    if (log::enabled(log::Level::Info))
        log::info(kLogTarget, "updater metadata request: url=" + url + " current_version=" + context.currentVersion +
                                  " target=" + context.target + " arch=" + context.arch +
                                  " bundle_type=" + context.bundleType + " channel=" + channel);

    // Plain http only for a service on this machine (tests).
    if (!platform::http::is_secure_or_loopback(url))
        return AppError::network("the update service must be reached over https: " + url);

    platform::http::Request req;
    req.url = url;
    req.https_only = true;
    // One 20-second limit covers the headers, each read and the whole exchange.
    req.head_timeout = req.read_timeout = req.total_timeout = std::chrono::seconds(20);
    auto t = platform::http::open(std::move(req));
    if (!t) return AppError::network(t.error().detail());
    int status = (*t)->response().status;
    // The body is read before the status is judged so a failed request can quote the service's
    // reply; reads stop with an error past 16 MiB.
    auto body = (*t)->read_all(16 * 1024 * 1024, "the update metadata reply is too large");
    if (status >= 200 && status <= 299) {
        // Named by the host asked (the address as written, never an override's).
        const auto asked = platform::parse_url(url);
        const std::string from = "the update metadata from " + (asked ? asked->host : url);
        if (!body) return AppError::network(from + " could not be read: " + body.error().detail());
        auto decoded = model::read_text<model::UpdateMetadataResponse>(*body);
        if (!decoded) return AppError::network(from + " does not read: " + text::escape_controls(decoded.error().detail()));
        return std::move(decoded.value());
    }
    // A non-2xx status gives the number, its reason phrase or "<unknown status code>", and the
    // body with controls escaped; an unreadable body is omitted.
    auto reason = platform::http::reason_phrase(status);
    return AppError::message("Update metadata request failed with status " + std::to_string(status) + " " +
                             std::string(reason ? *reason : "<unknown status code>") + ". " +
                             (body ? text::escape_controls(*body) : std::string()));
}

Result<std::string> updater_endpoint(const std::string& base_url, const std::string& channel) {
    // The channel is placed into the query text before parsing.
    auto parsed = parse_absolute_url(base_url + "/api/update/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}?channel=" +
                                     channel);
    if (!parsed) return AppError::message("Could not parse updater endpoint: " + parsed.error().detail());
    // The parser escapes braces in a path; the placeholders stay as written.
    std::string endpoint = std::move(parsed.value());
    // Each name's first escaped occurrence is turned back, e.g. "%7B%7Btarget%7D%7D" becomes
    // "{{target}}" again, so fill_endpoint can substitute it.
    for (std::string_view name : {"target", "arch", "bundle_type", "current_version"}) {
        const std::string escaped = "%7B%7B" + std::string(name) + "%7D%7D";
        if (auto at = endpoint.find(escaped); at != std::string::npos)
            endpoint.replace(at, escaped.size(), "{{" + std::string(name) + "}}");
    }
    return endpoint;
}

std::optional<std::string> updater_public_key() {
    const UpdaterHost host = updater_host();
    auto key = text::trim(host.public_key);
    // A key that is only whitespace counts as absent.
    if (key.empty()) return std::nullopt;
    return std::string(key);
}

}  // namespace velkin::self_update
