/*
 * Declares the records exchanged with the analytics relay and the support service, each paired
 * with a RecordTraits specialization listing its keys as required, optional or defaulted member
 * pointers. SupportSubmissionResponse nests a SupportSubmissionErrorPayload under its error key,
 * and the payload's static to_json_string builds that same object as text.
 */
#pragma once
// The analytics relay's event and the support request with its replies.

#include <string>
#include <tuple>

#include "model/json.hpp"
#include "model/record.hpp"

namespace velkin::model {

struct AnalyticsEventRequest {
    std::string apiKey;
    std::string apiHost;
    std::string eventName;
    std::string distinctId;
    OptString timestamp;
    OptString personProfiles;
    json::Value properties;  // any JSON value; null when missing
};

template <>
struct RecordTraits<AnalyticsEventRequest> {
    static constexpr std::string_view name = "AnalyticsEventRequest";
    using R = AnalyticsEventRequest;
    // properties is the only defaulted key; the other six are required or optional strings.
    static constexpr auto fields = std::make_tuple(
        required("apiKey", &R::apiKey), required("apiHost", &R::apiHost), required("eventName", &R::eventName),
        required("distinctId", &R::distinctId), optional("timestamp", &R::timestamp),
        optional("personProfiles", &R::personProfiles), defaulted("properties", &R::properties));
};

struct SupportSubmissionRequest {
    std::string kind;
    std::string email;
    OptString subject;
    std::string message;
    OptString pluginUrl;
    OptString obsVersion;
    std::string appVersion;
    std::string installId;
    std::string platform;
};

template <>
struct RecordTraits<SupportSubmissionRequest> {
    static constexpr std::string_view name = "SupportSubmissionRequest";
    using R = SupportSubmissionRequest;
    // subject, pluginUrl and obsVersion may be absent; the remaining six keys are required.
    static constexpr auto fields = std::make_tuple(
        required("kind", &R::kind), required("email", &R::email), optional("subject", &R::subject),
        required("message", &R::message), optional("pluginUrl", &R::pluginUrl), optional("obsVersion", &R::obsVersion),
        required("appVersion", &R::appVersion), required("installId", &R::installId), required("platform", &R::platform));
};

struct SupportSubmissionErrorPayload {
    // Every member is optional, so an empty object is a valid payload; to_json_string always fills
    // message.
    OptString message;
    OptString field;
    OptString fallbackEmail;
    OptString fallbackMailto;

    // Compact text of the error object, as the support command's rejection.
    static std::string to_json_string(std::string message, OptString field, OptString fallbackEmail,
                                      OptString fallbackMailto);
};

template <>
struct RecordTraits<SupportSubmissionErrorPayload> {
    static constexpr std::string_view name = "SupportSubmissionErrorPayload";
    using R = SupportSubmissionErrorPayload;
    static constexpr auto fields =
        std::make_tuple(optional("message", &R::message), optional("field", &R::field),
                        optional("fallbackEmail", &R::fallbackEmail), optional("fallbackMailto", &R::fallbackMailto));
};

struct SupportSubmissionResponse {
    // ok has an initializer but is a required key, so the false default holds only for values
    // built in code.
    bool ok = false;
    OptString message;
    // Optional: a response may carry no error key, and ok is its only required key.
    std::optional<SupportSubmissionErrorPayload> error;
};

template <>
struct RecordTraits<SupportSubmissionResponse> {
    static constexpr std::string_view name = "SupportSubmissionResponse";
    using R = SupportSubmissionResponse;
    static constexpr auto fields = std::make_tuple(required("ok", &R::ok), optional("message", &R::message),
                                                   optional("error", &R::error));
};

// The response without its error: the same ok and message keys, with ok required.
struct SupportSubmissionResult {
    bool ok = false;
    OptString message;
};

template <>
struct RecordTraits<SupportSubmissionResult> {
    static constexpr std::string_view name = "SupportSubmissionResult";
    using R = SupportSubmissionResult;
    static constexpr auto fields = std::make_tuple(required("ok", &R::ok), optional("message", &R::message));
};

}  // namespace velkin::model
