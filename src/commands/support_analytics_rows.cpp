#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "support/analytics.hpp"
#include "support/support_request.hpp"

namespace velkin::commands {

std::vector<CommandRow> support_analytics_rows() {
    return {
        command_row("capture_analytics_event", RunMode::Task, &support::capture_analytics_event,
                    arg<model::AnalyticsEventRequest>("request")),
        command_row("submit_support_request", RunMode::Task, &support::submit_support_request,
                    arg<model::SupportSubmissionRequest>("request")),
    };
}

}  // namespace velkin::commands
