#pragma once
// Relays one product-analytics event from the page to the capture service
// the page names. Stateless: one request per call, no retry.

#include <optional>
#include <string>

#include "model/error.hpp"
#include "model/support_records.hpp"

namespace velkin::support {

// The host trimmed and without trailing "/"; nullopt when nothing is left.
std::optional<std::string> normalize_api_host(const std::string& host);

// The compact capture body, keys in ascending order.
std::string analytics_capture_body(const model::AnalyticsEventRequest& request);

// Sends the event; Ok also when the event is skipped. A failure writes its
// "[analytics] " line to standard error and returns the message.
Result<void> capture_analytics_event(const model::AnalyticsEventRequest& request);

}  // namespace velkin::support
