/*
 * Sends a support form to the support service and turns its reply into a result, or into an error
 * whose message is a JSON error payload. The body holds trimmed fields, with blank optional ones
 * left out; the URL comes from the SUPPORT_API_BASE_URL setting or the configured origin. The
 * status and the decoded reply decide together: a 2xx without a readable reply still counts as
 * success.
 */
#include "support/support_request.hpp"

#include "config/app_config.hpp"
#include "model/json.hpp"
#include "model/record.hpp"
#include "model/text.hpp"
#include "platform/env.hpp"
#include "platform/http.hpp"

namespace velkin::support {

namespace http = platform::http;

std::string support_api_base_url() {
    // Example: a base of "X/" becomes "X/api/support", never "X//api/support".
    auto base = platform::env_setting("SUPPORT_API_BASE_URL").value_or(std::string(config::kServiceOrigin));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/api/support";
}

// Absent or blank text is left out of the body rather than sent as an empty string.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& t) {
    if (!t || text::is_blank(*t)) return std::nullopt;
    return std::string(text::trim(*t));
}

std::string support_submission_body(const model::SupportSubmissionRequest& r) {
    json::Value body = json::Value::object();
    body["appVersion"] = std::string(text::trim(r.appVersion));
    body["email"] = std::string(text::trim(r.email));
    body["installId"] = std::string(text::trim(r.installId));
    body["kind"] = std::string(text::trim(r.kind));
    body["message"] = std::string(text::trim(r.message));
    if (auto v = normalize_optional_text(r.obsVersion)) body["obsVersion"] = *v;
    body["platform"] = std::string(text::trim(r.platform));
    if (auto v = normalize_optional_text(r.pluginUrl)) body["pluginUrl"] = *v;
    if (auto v = normalize_optional_text(r.subject)) body["subject"] = *v;
    return body.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

namespace {

AppError refusal(const std::optional<model::SupportSubmissionResponse>& reply, std::string fallback) {
    // The error payload's message wins over the top-level message, which wins over the fallback
    // built by the caller.
    const model::SupportSubmissionErrorPayload* err = reply && reply->error ? &*reply->error : nullptr;
    // The service's own words are shown as the page shows every peer's text.
    std::string message = err && err->message     ? text::escape_controls(*err->message)
                          : reply && reply->message ? text::escape_controls(*reply->message)
                                                    : std::move(fallback);
    model::OptString field;
    // A blank field name is passed on as absent.
    if (err && err->field && !text::is_blank(*err->field)) field = err->field;
    return AppError::message(model::SupportSubmissionErrorPayload::to_json_string(
        std::move(message), field, err ? err->fallbackEmail : std::nullopt, err ? err->fallbackMailto : std::nullopt));
}

}  // namespace

Result<model::SupportSubmissionResult> submit_support_request(const model::SupportSubmissionRequest& r) {
    std::string body = support_submission_body(r);
    std::string url = support_api_base_url();

    http::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    req.body = std::move(body);
    // Only the configured origin receives the request: no redirects elsewhere.
    req.max_redirects = 0;
    req.head_timeout = req.read_timeout = req.total_timeout = std::chrono::seconds(15);
    auto t = http::open(std::move(req));
    // An unreachable service also yields the JSON payload, with no field or fallback contacts, so
    // every error from this call has the same shape.
    if (!t)
        return AppError::message(model::SupportSubmissionErrorPayload::to_json_string(
            "Support submission could not reach " + url + ". " + t.error().detail() +
                ". This is usually a network or support server configuration issue.",
            std::nullopt, std::nullopt, std::nullopt));

    int status = (*t)->response().status;
    // The body is read with a 4 MiB cap; a failed read or an undecodable body leaves reply empty,
    // and neither is an error by itself.
    auto text_body = (*t)->read_all(4 * 1024 * 1024);
    std::optional<model::SupportSubmissionResponse> reply;
    if (text_body) {
        auto decoded = model::read_text<model::SupportSubmissionResponse>(*text_body);
        if (decoded) reply = std::move(decoded.value());
    }

    // A non-2xx status is refused even when the body decoded, but the service's message and field
    // still take precedence over the status text.
    if (status < 200 || status > 299) {
        auto reason = http::reason_phrase(status);
        return refusal(reply, "Support request failed with status " + std::to_string(status) + " " +
                                  std::string(reason ? *reason : "<unknown status code>") + ".");
    }
    if (!reply) return model::SupportSubmissionResult{true, std::nullopt};
    // A decoded reply must say ok; otherwise the 2xx is reported as an invalid success response,
    // again preferring the service's own message.
    if (reply->ok)
        return model::SupportSubmissionResult{
            true, reply->message ? std::optional(text::escape_controls(*reply->message)) : std::nullopt};
    return refusal(reply, "Support request did not return a valid success response.");
}

}  // namespace velkin::support
