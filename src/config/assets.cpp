/*
 * Serves the front-end files built into the program. A request path is percent-decoded and turned
 * into a series of candidate keys in the table's "/..." form. Each key is looked up by binary
 * search in the key-ordered table, and the first entry found has its Brotli stream inflated into
 * the response body. The content type comes from the key's extension.
 */
#include "config/assets.hpp"

#include "model/json.hpp"
#include "model/text.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "core/log.hpp"
#include "platform/fs.hpp"

namespace velkin::config {

namespace {

constexpr std::string_view kLogTarget = "velkin::assets";


// The key of a path: "/" and "\\" both separate, empty and "." parts vanish
// (a leading "." stays, as a file path keeps it); no drive is read.
std::string make_key(std::string_view path) {
    // Example: "./a//b/./c" gives "/./a/b/c", and a path with no parts gives "/".
    std::string key;
    bool first = true;
    for (auto part : platform::fs::split_path_parts(path)) {
        if (part.empty() || (part == "." && !first)) continue;
        first = false;
        key += '/';
        key += part;
    }
    if (key.empty()) key = "/";
    return key;
}

}  // namespace

// A binary search, valid only because entries are ordered by key; an exact match is required, so a
// mere prefix returns null.
const AssetEntry* AssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == entries.end() || it->key != key) return nullptr;
    return &*it;
}

bool decompress_asset(const AssetEntry& entry, std::string& out) {
    out.clear();
    out.reserve(entry.compressed.size());
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return false;
    const std::uint8_t* next_in = entry.compressed.data();
    std::size_t avail_in = entry.compressed.size();
    // Output is drained through this buffer, and the used part is appended after each call;
    // NEEDS_MORE_OUTPUT asks for another pass. NEEDS_MORE_INPUT or an error ends the loop as a
    // failure, since all the input was given at once.
    std::array<std::uint8_t, 4096> staging;
    bool ok = false;
    for (;;) {
        std::uint8_t* next_out = staging.data();
        std::size_t avail_out = staging.size();
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(staging.data()), staging.size() - avail_out);
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // Success must also use up the stored bytes: trailing data means a damaged entry.
        ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
        break;
    }
    BrotliDecoderDestroyInstance(state);
    if (!ok) out.clear();
    return ok;
}

std::string_view asset_mime_type(std::string_view key) {
    auto dot = key.rfind('.');
    auto slash = key.rfind('/');
    // A dot before the last slash belongs to a folder name, e.g. "/v1.2/readme", so such a key has
    // no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Lower-cased, so "/Logo.PNG" still maps to image/png.
    const std::string ext = text::ascii_lower(key.substr(dot + 1));
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "json") return "application/json";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%'; a '%' without two hex digits, as in "100%"
        // or "%zz", is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = text::hex_digit(text[i + 1]), lo = text::hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    // Decoded bytes such as "%ff" may not be valid UTF-8, so they are repaired before the path
    // becomes a key.
    return json::lossy_utf8(bytes);
}

AssetResponse resolve_asset_request(const AssetTable& table, std::string_view request_path) {
    std::string path(request_path);
    // Only one trailing slash is dropped, so "/docs/" looks up "docs"; the erase below removes the
    // first character, the leading '/'.
    if (!path.empty() && path.back() == '/') path.pop_back();
    path = percent_decode_lossy(path);
    if (path.empty())
        path = "index.html";
    else
        path.erase(0, 1);

    // For "/settings/" the keys tried are "/settings", "/settings.html", "/settings/index.html"
    // and "/index.html".
    const std::array<std::string, 4> tries{path, path + ".html", path + "/index.html", "index.html"};
    AssetResponse response;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        if (i > 0 && log::enabled(log::Level::Debug))
            log::debug(kLogTarget, "asset " + path + " not found; trying " + tries[i]);
        std::string key = make_key(tries[i]);
        const AssetEntry* entry = table.find(key);
        if (!entry) continue;
        response.key = key;
        response.mime = std::string(asset_mime_type(key));
        // A damaged entry ends the search at once, so it is reported rather than answered by a
        // later fallback.
        if (!decompress_asset(*entry, response.body)) {
            response.status = AssetResponse::Status::Corrupt;
            response.error = "the built-in file " + key + " is damaged and cannot be decompressed";
            return response;
        }
        response.status = AssetResponse::Status::Ok;
        return response;
    }
    response.status = AssetResponse::Status::NotFound;
    response.error = "asset not found: " + path;
    return response;
}

}  // namespace velkin::config
