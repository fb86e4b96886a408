/*
 * Supplies the row bodies of the analytics and support-request commands. Each reads a typed record
 * from its "request" argument and passes it to the support function.
 */
#include "commands/rows.hpp"
#include "support/analytics.hpp"
#include "support/support_request.hpp"

namespace velkin::commands::rows {

RowBody capture_analytics_event() {
    return row_body(&support::capture_analytics_event, arg<model::AnalyticsEventRequest>("request"));
}

RowBody submit_support_request() {
    return row_body(&support::submit_support_request, arg<model::SupportSubmissionRequest>("request"));
}

}  // namespace velkin::commands::rows
