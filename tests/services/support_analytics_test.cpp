// The analytics relay and support requests through the dispatcher, against
// recording fakes on loopback.

#include <gtest/gtest.h>

#include <mutex>

#include "fixtures/command_fixture.hpp"
#include "support/analytics.hpp"
#include "fixtures/loopback_server.hpp"
#include "support/support_request.hpp"

namespace velkin::support {
namespace {

// Outreach fixture: a loopback HTTP server records every POST, under any path, into `seen` and
// answers with whatever `status`, `location` and `reply` currently hold, so a test scripts the
// fake's next answer by setting those fields before a dispatcher call.
class Outreach : public test_support::CommandTest {
protected:
    void SetUp() override {
        // The handler appends under `m`, the lock that guards `seen`; the test reads `seen` only
        // after the dispatcher call has returned.
        srv.server().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(m);
            seen.push_back(req);
            res.status = status;
            // A Location header is sent only when `location` is set; the 302 cases use it to offer
            // a redirect target.
            if (!location.empty()) res.set_header("Location", location);
            // An empty `reply` sends no body at all, which is how the empty-response cases are
            // made.
            if (!reply.empty()) res.set_content(reply, "application/json");
        });
        srv.start();
    }
    void TearDown() override { srv.stop(); }

    // Both helpers wrap the request under a "request" key and go through the dispatcher by command
    // name; the resulting Reply carries `ok` and the reply text in `body`.
    Reply analytics(json::Value request) { return call("capture_analytics_event", {{"request", std::move(request)}}); }
    Reply support(json::Value request) { return call("submit_support_request", {{"request", std::move(request)}}); }

    std::mutex m;
    std::vector<httplib::Request> seen;
    // Defaults to 200, so a test is on the success path unless it changes this.
    int status = 200;
    std::string reply, location;
    test_support::LoopbackServer srv;
};

// The inputs carry spaces, a tab and a U+00A0 around the values, plus trailing slashes on apiHost;
// the request must still land on "/capture/".
TEST_F(Outreach, AnalyticsBodyByteForByte) {
    auto r = analytics({{"apiKey", " phc_key "},
                        {"apiHost", srv.base() + "//"},
                        {"eventName", " app_open\t"},
                        {"distinctId", "\u00a0id-1 "},
                        {"timestamp", " 2024-05-01T00:00:00Z"},
                        {"personProfiles", "identified_only"},
                        {"properties", {{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}}}});
    ASSERT_TRUE(r.ok) << r.body;
    // A sent event replies with JSON null, the same reply a skipped event gets below.
    EXPECT_EQ(r.body, "null");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/capture/");
    EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].get_header_value("Accept"), "*/*");
    EXPECT_FALSE(seen[0].has_header("User-Agent"));
    // The body is compared as exact text: keys are sorted at every level, apiKey, eventName and
    // distinctId are trimmed (the U+00A0 too), and distinct_id is copied into properties, but
    // timestamp keeps its leading space.
    EXPECT_EQ(seen[0].body,
              R"({"api_key":"phc_key","distinct_id":"id-1","event":"app_open","person_profiles":"identified_only",)"
              R"("properties":{"alpha":{"a":1,"b":2},"distinct_id":"id-1","zeta":1},"timestamp":" 2024-05-01T00:00:00Z"})");

    // Properties that are not an object, a kept distinct_id, blank optional texts.
    model::AnalyticsEventRequest q;
    q.apiKey = "k";
    q.eventName = "e";
    q.distinctId = "d";
    // A blank timestamp and an empty personProfiles are left out of the body entirely, as the
    // expected text shows.
    q.timestamp = "  ";
    q.personProfiles = "";
    // Properties that are not an object are replaced by an object holding only distinct_id.
    q.properties = json::Value::array({1, 2});
    EXPECT_EQ(analytics_capture_body(q), R"({"api_key":"k","distinct_id":"d","event":"e","properties":{"distinct_id":"d"}})");
    // A distinct_id already present in properties is kept as given (7), not overwritten with "d".
    q.properties = {{"distinct_id", 7}};
    EXPECT_EQ(analytics_capture_body(q), R"({"api_key":"k","distinct_id":"d","event":"e","properties":{"distinct_id":7}})");
}

TEST_F(Outreach, AnalyticsSkipsRefusalsAndFailures) {
    json::Value good{{"apiKey", "k"}, {"apiHost", srv.base()}, {"eventName", "e"}, {"distinctId", "d"}};
    // Each pair blanks one field of an otherwise good request or sets apiKey to the literal
    // POSTHOG_PROJECT_KEY; every case must still succeed with null while sending nothing.
    for (auto [key, value] : {std::pair{"apiKey", " "}, std::pair{"apiKey", "POSTHOG_PROJECT_KEY"},
                              std::pair{"apiHost", " // "}, std::pair{"eventName", "\u3000"},
                              std::pair{"distinctId", ""}}) {
        // A fresh copy of `good`, so each case changes exactly one field.
        json::Value req = good;
        req[key] = value;
        Reply r = analytics(req);
        EXPECT_TRUE(r.ok && r.body == "null") << key << "=" << value << ": " << r.body;
    }
    EXPECT_TRUE(seen.empty());

    status = 400;
    // The rejection text carries the invalid byte 0xFF as the escape "\xFF" rather than as raw
    // bytes.
    reply = "bad \xff key";
    testing::internal::CaptureStderr();
    Reply rejected = analytics(good);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rejected.body, "PostHog rejected event with status 400 Bad Request: bad \\xFF key");
    // The same rejection text goes to stderr, prefixed "[analytics] " and ending in a newline.
    EXPECT_EQ(err, "[analytics] " + rejected.body + "\n");

    // Redirects are never followed; only https or this machine receive events.
    status = 302;
    reply.clear();
    location = "https://elsewhere.example/capture/";
    // The 302 is reported as a rejection with its reason phrase and the empty reply; the count of
    // 2 shows the loopback server saw only the 400 and the 302 requests.
    EXPECT_EQ(analytics(good).body, "PostHog rejected event with status 302 Found: ");
    EXPECT_EQ(seen.size(), 2u);

    json::Value plain = good;
    plain["apiHost"] = "http://analytics.example.com";
    testing::internal::CaptureStderr();
    Reply refused = analytics(plain);
    err = testing::internal::GetCapturedStderr();
    // Unlike the blank-field skips above, a plain-http host that is not this machine is a failure,
    // and nothing is sent.
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body.rfind("Could not send analytics event: ", 0), 0u);
    EXPECT_EQ(err, "[analytics] " + refused.body + "\n");
    json::Value schemeless = good;
    schemeless["apiHost"] = "analytics.example.com";
    // A host with no scheme is refused with the same message prefix, and the count stays at 2.
    EXPECT_EQ(analytics(schemeless).body.rfind("Could not send analytics event: ", 0), 0u);
    EXPECT_EQ(seen.size(), 2u);
}

// Padded kind, email and obsVersion, a blank subject and a null pluginUrl, used to check trimming
// and omission in the sent body.
json::Value support_request() {
    return {{"kind", " bug "},     {"email", " a@b.example "}, {"subject", "  "},
            {"message", "Broken"}, {"pluginUrl", nullptr},     {"obsVersion", " 30.1 "},
            {"appVersion", "1.1.5"}, {"installId", "i-1"},       {"platform", "linux"}};
}

TEST_F(Outreach, SupportBodyAndSuccessReplies) {
    // Spaces and trailing slashes are stripped from the variable before "/api/support" is
    // appended.
    env.set("SUPPORT_API_BASE_URL", " " + srv.base() + "// ");
    EXPECT_EQ(support_api_base_url(), srv.base() + "/api/support");
    // The error object in a success reply is dropped; only ok and message come back.
    reply = R"({"ok":true,"message":"Thanks","error":{"message":"ignored"}})";
    Reply r = support(support_request());
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"message":"Thanks"})");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/support");
    EXPECT_EQ(seen[0].get_header_value("Accept"), "application/json");
    EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json");
    // Sent fields are trimmed and sorted by key, and the blank subject and null pluginUrl are
    // omitted.
    EXPECT_EQ(seen[0].body,
              R"({"appVersion":"1.1.5","email":"a@b.example","installId":"i-1","kind":"bug","message":"Broken",)"
              R"("obsVersion":"30.1","platform":"linux"})");

    // Under status 200, an empty body, a non-boolean ok or a string error each still count as
    // success, with a null message.
    for (const char* body : {"", R"({"ok":"yes"})", R"({"ok":true,"error":"text"})"}) {
        reply = body;
        EXPECT_EQ(support(support_request()).body, R"({"ok":true,"message":null})") << body;
    }
    // A blank variable falls back to the built-in default base.
    env.set("SUPPORT_API_BASE_URL", "   ");
    EXPECT_EQ(support_api_base_url(), "https://api.velkin.app/api/support");
}

TEST_F(Outreach, SupportRefusalsCarryTheirFields) {
    env.set("SUPPORT_API_BASE_URL", srv.base());
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // Every refusal is reduced to the same four fields: a blank field becomes null, a top-level
    // message is used when there is no error object, a non-JSON 500 gets a status message, and a
    // 2xx without ok true gets the invalid-response message.
    const std::vector<Case> cases = {
        {422,
         R"({"ok":false,"error":{"message":"Bad e-mail","field":"email","fallbackEmail":"help@x","fallbackMailto":"mailto:help@x"}})",
         R"({"message":"Bad e-mail","field":"email","fallbackEmail":"help@x","fallbackMailto":"mailto:help@x"})"},
        {422, R"({"ok":false,"error":{"message":"","field":"  "}})",
         R"({"message":"","field":null,"fallbackEmail":null,"fallbackMailto":null})"},
        {429, R"({"ok":false,"message":"Slow down"})",
         R"({"message":"Slow down","field":null,"fallbackEmail":null,"fallbackMailto":null})"},
        {500, "<html>oops</html>",
         R"({"message":"Support request failed with status 500 Internal Server Error.","field":null,"fallbackEmail":null,"fallbackMailto":null})"},
        {299, R"({"ok":false})",
         R"({"message":"Support request did not return a valid success response.","field":null,"fallbackEmail":null,"fallbackMailto":null})"},
        {302, "",
         R"({"message":"Support request failed with status 302 Found.","field":null,"fallbackEmail":null,"fallbackMailto":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        status = c.status;
        reply = c.body;
        // Only the 302 case offers a redirect target.
        location = c.status == 302 ? "https://elsewhere.example/api/support" : "";
        Reply r = support(support_request());
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.body, c.error);
    }

    // A base with no scheme cannot be reached; the message names the full URL, and field is null.
    env.set("SUPPORT_API_BASE_URL", "support.example.com");
    auto unreachable = json::Value::parse(support(support_request()).body);
    EXPECT_EQ(unreachable["message"].get<std::string>().rfind(
                  "Support submission could not reach support.example.com/api/support. ", 0),
              0u);
    EXPECT_TRUE(unreachable["field"].is_null());
    // A request missing most of its fields is refused by the dispatcher.
    EXPECT_FALSE(call("submit_support_request", {{"request", {{"kind", "x"}}}}).ok);
}

}  // namespace
}  // namespace velkin::support
