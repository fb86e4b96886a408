/*
 * Builds the support command's error text by moving the four values into a payload and rendering
 * it compactly.
 */
#include "model/support_records.hpp"

#include <utility>

namespace velkin::model {

std::string SupportSubmissionErrorPayload::to_json_string(std::string message, OptString field,
                                                          OptString fallbackEmail, OptString fallbackMailto) {
    // The plain string message becomes an engaged OptString, so the text always has it.
    SupportSubmissionErrorPayload p{std::move(message), std::move(field), std::move(fallbackEmail),
                                    std::move(fallbackMailto)};
    return to_compact(p);
}

}  // namespace velkin::model
