/*
 * Scores, orders and finds candidate download links. extract_http_links pulls links out of free
 * text, rank_download_url scores each one by host, path and extension, and sort_download_links
 * orders them best first. decode_download_file_name turns a link's text into a file name with a
 * few percent escapes undone. The functions share no state and can be called in any order.
 */
#include "installs/sources/download_links.hpp"

#include <algorithm>
#include <unordered_set>

#include "model/json.hpp"
#include "model/text.hpp"
#include "platform/http.hpp"

namespace velkin::installs {

namespace hosts = platform::http::hosts;

using text::contains;
using text::ends_with;

std::int32_t rank_download_url(std::string_view link) {
    // Scoring works on a lower-cased copy, so ".ZIP" and ".zip" score alike.
    const std::string l = text::ascii_lower(link);
    auto ends_or_query = [&](std::string_view ext) {
        // An extension counts at the end or right before a "?" anywhere in the text, so
        // "a.zip?raw=1" still earns the archive bonus.
        return ends_with(l, ext) || contains(l, std::string(ext) + "?");
    };
    std::int32_t rank = 0;
    if (contains(l, hosts::github_release_assets)) rank += 240;
    // Bonuses add up: ".../releases/download/v1/a.zip" gets 220 here, 150 for ".zip" and 40 for
    // "download", 410 before any host bonus.
    if (contains(l, "/releases/download/")) rank += 220;
    if (contains(l, "/releases/expanded_assets/")) rank += 180;
    if (contains(l, hosts::github_raw)) rank += 170;
    if (ends_or_query(".zip")) rank += 150;
    if (ends_with(l, ".tgz") || ends_or_query(".tar.gz")) rank += 148;
    if (ends_or_query(".tar.xz")) rank += 145;
    // The break keeps a single installer bonus even when a query lets several extensions match.
    for (std::string_view ext : {".exe", ".msi", ".pkg", ".dmg", ".deb", ".rpm", ".appimage"}) {
        if (ends_or_query(ext)) {
            rank += 135;
            break;
        }
    }
    if (ends_or_query(".lua") || ends_or_query(".py")) rank += 130;
    if (contains(l, "download")) rank += 40;
    if (contains(l, "/blob/")) rank += 35;
    if (ends_with(l, "/releases") || contains(l, "/releases/tag/")) rank += 25;
    if (contains(l, hosts::github_web)) rank += 10;
    if (contains(l, hosts::sourceforge)) rank += 8;
    if (contains(l, "/archive/refs/")) rank -= 90;
    if (contains(l, "readme") || contains(l, "documentation") || ends_with(l, ".md")) rank -= 180;
    for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".svg"}) {
        if (ends_with(l, ext)) {
            rank -= 220;
            break;
        }
    }
    return rank;
}

void sort_download_links(std::vector<std::string>& links) {
    std::vector<std::pair<std::int32_t, std::string>> ranked;
    ranked.reserve(links.size());
    // Each link is moved into its pair and scored once; the list is then cleared and refilled from
    // the sorted pairs.
    for (auto& l : links) ranked.emplace_back(rank_download_url(l), std::move(l));
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        // Equal ranks fall back to the byte order of the text, so the result does not depend on
        // input order except among identical links.
        if (a.first != b.first) return a.first > b.first;
        return a.second < b.second;
    });
    links.clear();
    for (auto& [_, l] : ranked) links.push_back(std::move(l));
}

namespace {

// Length in bytes of the UTF-8 character at `p` and whether it is white
// space by Unicode's White_Space property. A byte that starts no valid
// sequence counts as one character, so it never swallows a delimiter.
std::pair<std::size_t, bool> char_at(std::string_view s, std::size_t p) {
    char32_t cp = 0;
    std::size_t len = json::utf8_decode(s, p, cp);
    if (len == 0) return {1, false};
    bool ws = (cp >= 0x09 && cp <= 0x0D) || cp == ' ' || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
              (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
              cp == 0x3000;
    return {len, ws};
}

}  // namespace

std::vector<std::string> extract_http_links(std::string_view text) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // npos is the largest size, so min picks whichever scheme appears first, and npos only
        // when neither does.
        auto a = text.find("https://", pos);
        auto b = text.find("http://", pos);
        auto start = std::min(a, b);
        if (start == std::string_view::npos) break;
        std::size_t p = start;
        std::size_t resume = std::string_view::npos;
        while (p < text.size()) {
            char c = text[p];
            // Quotes and angle brackets end a link, and the next search starts just after them.
            if (c == '"' || c == '\'' || c == '<' || c == '>') {
                resume = p + 1;
                break;
            }
            auto [len, ws] = char_at(text, p);
            if (ws) {
                resume = p + len;
                break;
            }
            p += len;
        }
        std::string_view link = text.substr(start, std::min(p, text.size()) - start);
        while (!link.empty() && std::string_view("!),.:;?]}").find(link.back()) != std::string_view::npos)
            link.remove_suffix(1);
        if (!link.empty() && seen.insert(std::string(link)).second) out.emplace_back(link);
        if (resume == std::string_view::npos) break;
        pos = resume;
    }
    return out;
}

std::string decode_download_file_name(std::string_view text) {
    std::string s(text.substr(0, text.find('?')));
    // Each pass scans left to right and never rescans its own output. Only the upper-case escapes
    // listed match, so "a%20b%5Bx%5D.zip?v=1" becomes "a b[x].zip", while "%5b" stays as it is.
    auto replace_all = [&](std::string_view from, std::string_view to) {
        std::string out;
        std::size_t p = 0;
        for (;;) {
            auto f = s.find(from, p);
            if (f == std::string::npos) break;
            out.append(s, p, f - p);
            out += to;
            p = f + from.size();
        }
        out.append(s, p);
        s = std::move(out);
    };
    replace_all("%20", " ");
    replace_all("%5B", "[");
    replace_all("%5D", "]");
    replace_all("%28", "(");
    replace_all("%29", ")");
    return s;
}

}  // namespace velkin::installs
