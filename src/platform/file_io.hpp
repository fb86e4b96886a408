#pragma once
#include <filesystem>
#include <string>

namespace velkin::platform {

// Reads the whole file into `out`. Returns 0, or the errno of the failure.
// With `follow_links` false, a link in the last component is refused (ELOOP).
int read_whole_file(const std::filesystem::path& path, std::string& out, bool follow_links = true);

}  // namespace velkin::platform
