// Serving the built-in front end: path resolution with its fallbacks, content
// types, percent-decoding, and damaged entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "config/assets.hpp"

using namespace velkin::config;

namespace {

// Brotli streams made with the library's encoder (quality 11).
constexpr std::uint8_t kIndex[] = {27, 34, 0, 248, 165, 94, 120, 122, 144, 66, 40, 17, 70, 55, 128, 129, 10, 114, 56, 141, 11};
constexpr std::uint8_t kFavicon[] = {27,  40,  0,   248, 69,  79,  150, 250, 215, 249, 168, 104, 213, 186, 205,
                                     97,  3,   78,  132, 146, 192, 226, 81,  238, 24,  116, 233, 38,  38,  95,
                                     247, 123, 238, 105, 116, 142, 36,  83,  10,  5,   73,  71,  248, 0};
constexpr std::uint8_t kTuna[] = {11, 7, 128, 60, 115, 118, 103, 62, 116, 117, 110, 97, 60, 47, 115, 118, 103, 62, 3};
constexpr std::uint8_t kDocs[] = {11, 5, 128, 60, 112, 62, 100, 111, 99, 115, 60, 47, 112, 62, 3};
constexpr std::uint8_t kGuide[] = {27, 11, 0, 248, 37, 121, 124, 224, 74, 144, 77, 202, 136, 102, 58, 6};
// A script entry cut short: the stream ends before its last meta-block.
constexpr std::uint8_t kTruncated[] = {139, 10, 128, 99, 111, 110, 115, 111, 108, 101, 46, 108};
// A whole stream followed by bytes that do not belong to it.
constexpr std::uint8_t kTrailing[] = {11, 5, 128, 60, 112, 62, 100, 111, 99, 115, 60, 47, 112, 62, 3, 0, 0};

// The keys are listed in ascending order, the same order the built-in table is required to keep in
// the last test.
const AssetEntry kEntries[] = {
    {"/broken.js", kTruncated},
    {"/docs.html", kDocs},
    {"/favicon.svg", kFavicon},
    {"/guide/index.html", kGuide},
    {"/index.html", kIndex},
    {"/screenshots/tuna-1.svg", kTuna},
    {"/trailing.css", kTrailing},
};
// The second member is left empty, so this table carries no script hashes.
const AssetTable kTable{kEntries, {}};

// The decompressed text of kIndex. Every request that falls back to the index page must be served
// exactly this body.
const std::string kIndexText = "<!doctype html><title>index</title>";

}  // namespace

TEST(Assets, RequestsResolveToTheirEntryOrFallBackToTheIndexPage) {
    struct Case {
        const char* path;
        const char* key;
        const char* body;
    };
    // A null body means only the key and the content type are checked, plus the index text when
    // the key is the index page. The cases show a trailing slash, a doubled slash, a backslash and
    // a "." segment all reduced to the same key. Appending ".html" or "/index.html" is tried
    // before the fallback.
    const Case cases[] = {
        {"/", "/index.html", nullptr},
        {"", "/index.html", nullptr},
        {"/index.html", "/index.html", nullptr},
        {"/index.html/", "/index.html", nullptr},
        {"/plugins", "/index.html", nullptr},
        {"/settings/general", "/index.html", nullptr},
        {"/favicon.svg", "/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"//favicon.svg", "/favicon.svg", nullptr},
        {"/screenshots/tuna-1.svg", "/screenshots/tuna-1.svg", "<svg>tuna</svg>"},
        {"/%73creenshots%2Ftuna%2d1.svg", "/screenshots/tuna-1.svg", nullptr},  // any character may be encoded
        {"/screenshots\\tuna-1.svg", "/screenshots/tuna-1.svg", nullptr},      // "\" separates too
        {"/screenshots/./tuna-1.svg", "/screenshots/tuna-1.svg", nullptr},
        {"/docs", "/docs.html", "<p>docs</p>"},  // path + ".html"
        {"/guide", "/guide/index.html", "<p>guide</p>"},  // path + "/index.html"
        {"/guide/", "/guide/index.html", nullptr},
        {"/../index.html", "/index.html", nullptr},  // ".." names no entry: the index page
        {"/%FF%FE", "/index.html", nullptr},         // not UTF-8: replaced, then not found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = resolve_asset_request(kTable, c.path);
        ASSERT_EQ(r.status, AssetResponse::Status::Ok) << r.error;
        EXPECT_EQ(r.key, c.key);
        // When no body is given, the expected body is the index text for the index page. Otherwise
        // it is the body itself, so only the index body is asserted.
        EXPECT_EQ(r.body, c.body ? std::string(c.body) : (r.key == "/index.html" ? kIndexText : r.body));
        // The content type follows the resolved key, not the request path. So /plugins is served
        // as text/html because it resolves to /index.html.
        EXPECT_EQ(r.mime, asset_mime_type(c.key));
    }
}

TEST(Assets, ADamagedEntryIsAnErrorNotTheIndexPage) {
    // Both damaged streams fail to decode. The response is then Corrupt, with an empty body and an
    // error naming the path, and the index page is not served.
    for (const char* path : {"/broken.js", "/trailing.css"}) {
        SCOPED_TRACE(path);
        auto r = resolve_asset_request(kTable, path);
        EXPECT_EQ(r.status, AssetResponse::Status::Corrupt);
        EXPECT_TRUE(r.body.empty());
        EXPECT_NE(r.error.find(path), std::string::npos);
    }
    // decompress_asset clears its output on failure, so a caller never sees the stale text left in
    // out.
    std::string out = "stale";
    EXPECT_FALSE(decompress_asset(kEntries[0], out));
    EXPECT_TRUE(out.empty());
}

TEST(Assets, WithoutAnIndexPageAnUnknownPathIsNotFound) {
    // With no /index.html entry there is nothing to fall back to, so an unmatched path gives
    // NotFound instead of Ok.
    const AssetEntry only[] = {{"/favicon.svg", kFavicon}};
    auto r = resolve_asset_request(AssetTable{only, {}}, "/plugins");
    EXPECT_EQ(r.status, AssetResponse::Status::NotFound);
}

TEST(Assets, ContentTypesFollowTheExtension) {
    EXPECT_EQ(asset_mime_type("/index.html"), "text/html");
    EXPECT_EQ(asset_mime_type("/assets/index-abc.js"), "text/javascript");
    EXPECT_EQ(asset_mime_type("/assets/index-abc.css"), "text/css");
    EXPECT_EQ(asset_mime_type("/favicon.svg"), "image/svg+xml");
    // The extension match ignores case.
    EXPECT_EQ(asset_mime_type("/FAVICON.SVG"), "image/svg+xml");
    EXPECT_EQ(asset_mime_type("/data.bin"), "application/octet-stream");
    // Only the last path segment's extension counts; the dot in a directory name gives noext no
    // type.
    EXPECT_EQ(asset_mime_type("/dir.d/noext"), "application/octet-stream");
}

TEST(Assets, PercentDecodingReplacesInvalidUtf8) {
    EXPECT_EQ(percent_decode_lossy("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode_lossy("%E2%82%AC"), "\xE2\x82\xAC");
    // Each byte or sequence that is not valid UTF-8 becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_lossy("%C3"), "\xEF\xBF\xBD");         // cut-short sequence
    // An encoded surrogate is rejected byte by byte, giving three replacement characters for its
    // three bytes.
    EXPECT_EQ(percent_decode_lossy("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    // A % not followed by two hex digits is kept as written, including the trailing %4 with a
    // single digit.
    EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");  // not an escape: kept as written
}

TEST(Assets, TheBuiltInTableHoldsTheFrontEndAndItsScriptHashes) {
    const AssetTable& table = embedded_assets();
    ASSERT_FALSE(table.entries.empty());
    // The keys must be sorted by byte order of their text.
    EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                               [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; }));
    std::size_t scripts = 0;
    for (const auto& e : table.entries) {
        SCOPED_TRACE(std::string(e.key));
        EXPECT_TRUE(e.key.starts_with("/"));
        std::string body;
        // Every built-in entry must decompress, not only the ones the index page names.
        EXPECT_TRUE(decompress_asset(e, body));
        if (e.key.ends_with(".js")) {
            ++scripts;
            // Built ASCII-only, so WebKit keeps the script as 8-bit text.
            EXPECT_TRUE(std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        }
    }
    auto index = resolve_asset_request(table, "/");
    ASSERT_EQ(index.status, AssetResponse::Status::Ok);
    EXPECT_EQ(index.key, "/index.html");
    EXPECT_NE(index.body.find("<div id=\"root\">"), std::string::npos);
    EXPECT_EQ(index.body.find("Content-Security-Policy"), std::string::npos);
    // No inline script: every script element names its file and is empty.
    std::size_t script_tags = 0;
    // Each opening <script tag is found in turn; searching again from at + 1 moves past the
    // current one.
    for (auto at = index.body.find("<script"); at != std::string::npos; at = index.body.find("<script", at + 1)) {
        ++script_tags;
        auto end = index.body.find('>', at);
        ASSERT_NE(end, std::string::npos);
        std::string tag = index.body.substr(at, end + 1 - at);
        EXPECT_NE(tag.find(" src=\""), std::string::npos) << tag;
        // The tag must be followed at once by </script>, so an element that holds inline code
        // fails here.
        EXPECT_EQ(index.body.compare(end + 1, 9, "</script>"), 0) << tag;
    }
    EXPECT_GE(script_tags, 1u);

    // There must be one hash for each .js entry counted above.
    ASSERT_EQ(table.script_hashes.size(), scripts);
    for (auto hash : table.script_hashes) {
        // 53 characters: the quoted 'sha256- prefix is 8, the base64 of a 32-byte digest is 44 and
        // ends in =, and the closing quote is 1.
        EXPECT_EQ(hash.size(), 53u);
        EXPECT_TRUE(hash.starts_with("'sha256-"));
        EXPECT_TRUE(hash.ends_with("='"));
    }
}
