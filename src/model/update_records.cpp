/*
 * Turns a byte count and an optional total into a clamped percent.
 */
#include "model/update_records.hpp"

#include <algorithm>

namespace velkin::model {

std::optional<double> update_progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    // A zero total would divide by zero.
    if (!total || *total == 0) return std::nullopt;
    double p = static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0;
    return std::clamp(p, 0.0, 100.0);
}

}  // namespace velkin::model
