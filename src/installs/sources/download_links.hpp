#pragma once
// Plain-link helpers of the official download route: how likely a link leads
// straight to a package, the order links are tried in, the links written in
// free text, and the file name a link or a Content-Disposition gives.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::installs {

// Higher is a better download candidate; may be negative.
std::int32_t rank_download_url(std::string_view link);

// Rank descending, then link text ascending in byte order; stable.
void sort_download_links(std::vector<std::string>& links);

// The distinct http and https links in `text`, in order of first appearance.
std::vector<std::string> extract_http_links(std::string_view text);

// Cuts at the first "?" and turns "%20", "%5B", "%5D", "%28", "%29" back
// into their characters; nothing else is decoded.
std::string decode_download_file_name(std::string_view text);

}  // namespace velkin::installs
