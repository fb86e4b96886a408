/*
 * Builds a capture body from an analytics event request and posts it to the host the request
 * names. Events with no usable key, host, event name or distinct id are dropped silently and still
 * count as success. Failures are written to standard error with an "[analytics]" prefix and
 * returned as plain messages; a 2xx status ends the call without reading the reply.
 */
#include "support/analytics.hpp"

#include "core/diag.hpp"
#include "model/json.hpp"
#include "model/text.hpp"
#include "platform/http.hpp"

namespace velkin::support {

namespace http = platform::http;

std::optional<std::string> normalize_api_host(const std::string& host) {
    std::string out(text::trim(host));
    while (!out.empty() && out.back() == '/') out.pop_back();
    // A host that is blank or only slashes gives nullopt, which makes the caller skip the event.
    if (out.empty()) return std::nullopt;
    return out;
}

std::string analytics_capture_body(const model::AnalyticsEventRequest& r) {
    std::string distinct_id(text::trim(r.distinctId));
    json::Value properties = r.properties.is_object() ? r.properties : json::Value::object();
    // A distinct_id already in the page's properties wins over the request's trimmed one; the
    // top-level distinct_id is always the trimmed one.
    if (!properties.contains("distinct_id")) properties["distinct_id"] = distinct_id;
    json::Value body = json::Value::object();
    body["api_key"] = std::string(text::trim(r.apiKey));
    body["distinct_id"] = distinct_id;
    body["event"] = std::string(text::trim(r.eventName));
    if (r.personProfiles && !text::is_blank(*r.personProfiles)) body["person_profiles"] = *r.personProfiles;
    body["properties"] = std::move(properties);
    if (r.timestamp && !text::is_blank(*r.timestamp)) body["timestamp"] = *r.timestamp;
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing
    // while dumping.
    return body.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

namespace {

AppError report(std::string message) {
    diag_line("[analytics] " + message);
    return AppError::message(std::move(message));
}

}  // namespace

Result<void> capture_analytics_event(const model::AnalyticsEventRequest& r) {
    auto key = text::trim(r.apiKey);
    // A missing key, or the literal placeholder key, means nothing is sent, and the call still
    // succeeds.
    if (key.empty() || key == "POSTHOG_PROJECT_KEY") return {};
    auto host = normalize_api_host(r.apiHost);
    if (!host) return {};
    if (text::is_blank(r.eventName) || text::is_blank(r.distinctId)) return {};

    std::string url = *host + "/capture/";
    // Only https (or a service on this machine), and never a redirect: the
    // event's key must not be carried anywhere else.
    if (!http::is_secure_or_loopback(url))
        return report("Could not send analytics event: refusing to send to a non-https address: " + url);

    http::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = analytics_capture_body(r);
    req.max_redirects = 0;
    req.https_only = true;
    req.head_timeout = req.read_timeout = req.total_timeout = std::chrono::seconds(10);
    auto t = http::open(std::move(req));
    if (!t) return report("Could not send analytics event: " + t.error().detail());
    int status = (*t)->response().status;
    if (status >= 200 && status <= 299) return {};
    // The body is read, capped at 1 MiB, only to explain a rejection; a failed read leaves the
    // message without it.
    auto body = (*t)->read_all(1024 * 1024);
    auto reason = http::reason_phrase(status);
    return report("PostHog rejected event with status " + std::to_string(status) + " " +
                  std::string(reason ? *reason : "<unknown status code>") + ": " +
                  (body ? text::escape_controls(*body) : std::string()));
}

}  // namespace velkin::support
