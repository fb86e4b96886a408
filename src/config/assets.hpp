#pragma once
// The front end's build output, built into the program: every file stored
// as one Brotli stream under its path ("/index.html", "/assets/x.js"), and
// the serving rules that map a requested path to a file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velkin::config {

struct AssetEntry {
    std::string_view key;                     // "/" + path inside the output folder
    std::span<const std::uint8_t> compressed;  // one Brotli stream
};

struct AssetTable {
    std::span<const AssetEntry> entries;         // ordered by key
    std::span<const std::string_view> script_hashes;  // "'sha256-<base64>'" of the scripts

    const AssetEntry* find(std::string_view key) const;
};

// The table generated from the front end when the program was built. It is
// defined in the page's own target (velkin_page_assets), which only the
// programs that serve the page and the tests link.
const AssetTable& embedded_assets();

// Decompresses one entry into a fresh buffer. False when the stream is not a
// complete, valid Brotli stream.
bool decompress_asset(const AssetEntry& entry, std::string& out);

// The served content type, by the key's extension.
std::string_view asset_mime_type(std::string_view key);

// Percent-decodes; bytes that do not form valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

struct AssetResponse {
    enum class Status { Ok, NotFound, Corrupt };
    Status status = Status::NotFound;
    std::string key;    // the entry that answered
    std::string mime;
    std::string body;   // decompressed bytes when Ok
    std::string error;  // the reason otherwise
};

// Maps a request path (the URL's path, still percent-encoded, without query
// or fragment) to an entry: the path itself, then path + ".html", path +
// "/index.html" and finally "index.html", so client-side routes get the
// index page. An entry that fails to decompress is an error, never replaced
// by the index page.
AssetResponse resolve_asset_request(const AssetTable& table, std::string_view path);

}  // namespace velkin::config
