#pragma once
// Forwards one support request to the maker's support service and turns its
// answer into a small success reply or a field-by-field error text.

#include <optional>
#include <string>

#include "model/error.hpp"
#include "model/support_records.hpp"

namespace velkin::support {

// SUPPORT_API_BASE_URL (trimmed, no trailing "/") or the built-in origin, + "/api/support".
std::string support_api_base_url();

// None when absent or blank, else the trimmed text.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text);

// The compact submission body, keys in ascending order.
std::string support_submission_body(const model::SupportSubmissionRequest& request);

// The reply record, or the rejection text (a JSON object for every service outcome).
Result<model::SupportSubmissionResult> submit_support_request(const model::SupportSubmissionRequest& request);

}  // namespace velkin::support
