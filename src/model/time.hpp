#pragma once
// UTC time texts: RFC 3339 for records ("2024-05-01T13:45:09.120+00:00") and
// the compact stamp used in file and folder names ("20240501-134509").

#include <chrono>
#include <string>

namespace velkin::model {

using SystemTime = std::chrono::system_clock::time_point;

// Date, "T", time, a fraction of a second only when it is not zero (3, 6 or
// 9 digits, the fewest that hold it exactly), then "+00:00" (never "Z").
std::string rfc3339_utc(SystemTime t);
std::string now_rfc3339();

// "%Y%m%d-%H%M%S" in UTC.
std::string file_time_stamp(SystemTime t);
std::string now_file_time_stamp();

}  // namespace velkin::model
