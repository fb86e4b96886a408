/*
 * Registers the update and outreach commands on the dispatcher by name, turning each Result into a
 * Reply: a record on success, or the error's display text on failure. The update commands read no
 * arguments and act through the application context. The outreach commands ignore the context and
 * read a typed "request" record; if parsing fails, they reply with the parse error before anything
 * is sent.
 */
#include "commands/self_update.hpp"

#include "core/dispatcher.hpp"
#include "support/analytics.hpp"
#include "support/support_request.hpp"
#include "updates/app_update.hpp"

namespace velkin::commands {

namespace {

// Shared by all three update commands, each of which yields a snapshot.
Reply snapshot_reply(const Result<model::AppUpdateSnapshot>& r) {
    return r ? Reply::record(r.value()) : Reply::error(r.error().display());
}

}  // namespace

void register_app_update_commands(Dispatcher& d) {
    d.set_body("check_app_update",
               [](AppContext& app, const json::Value&) { return snapshot_reply(updates::check_app_update(app)); });
    d.set_body("download_app_update",
               [](AppContext& app, const json::Value&) { return snapshot_reply(updates::download_app_update(app)); });
    d.set_body("install_app_update",
               [](AppContext& app, const json::Value&) { return snapshot_reply(updates::install_app_update(app)); });
}

void register_outreach_commands(Dispatcher& d) {
    d.set_body("capture_analytics_event", [](AppContext&, const json::Value& args) {
        auto request = take_record<model::AnalyticsEventRequest>(args, "capture_analytics_event", "request");
        if (!request) return Reply::error(request.error().display());
        auto sent = support::capture_analytics_event(*request);
        // An analytics event returns no value, so success replies with null rather than a record.
        return sent ? Reply::null() : Reply::error(sent.error().display());
    });
    d.set_body("submit_support_request", [](AppContext&, const json::Value& args) {
        auto request = take_record<model::SupportSubmissionRequest>(args, "submit_support_request", "request");
        if (!request) return Reply::error(request.error().display());
        auto result = support::submit_support_request(*request);
        return result ? Reply::record(result.value()) : Reply::error(result.error().display());
    });
}

}  // namespace velkin::commands
