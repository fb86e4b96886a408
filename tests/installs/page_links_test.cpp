// Candidate links of an official page and the package kind of a response.

#include <gtest/gtest.h>

#include "installs/sources/page_links.hpp"

namespace velkin::installs {
namespace {

using platform::parse_url;

// Fragment-only, mailto, javascript and ftp links are dropped, and so is the unterminated
// attribute at the end. The GitHub URL appears as an anchor and again in the text, but is kept
// once. "&amp;" and the malformed "[bad" host are kept as written. An empty href resolves to the
// page itself. data-src values, img src values and bare URLs in the text are collected. The
// expected order puts the .zip links first and the image last, so the result is not in document
// order.
TEST(PageLinks, CollectsResolvesFiltersAndOrders) {
    auto page = parse_url("https://obsproject.com/forum/resources/x.1/");
    ASSERT_TRUE(page);
    std::string html =
        "<a href=\"#top\">t</a><a href=\"mailto:a@b\">m</a><a href='javascript:x'>j</a>"
        "<a href=\"download?version=2\">d</a><img src=\"/img/logo.png\">"
        "<a href=\"https://github.com/o/r/releases/download/v1/p.zip\">z</a>"
        "<a href=\"../other/\">o</a><a data-src=\"setup.exe\">s</a>"
        "<a href=\"https://a.com/x&amp;y.zip\">e</a><a href=\"\">self</a>"
        "<a href=\"http://[bad/p.zip\">bad</a><a href=\"ftp://x/y\">ftp</a>"
        "text https://github.com/o/r/releases/download/v1/p.zip again, and https://plain.com/readme.md."
        "<a href=\"unterminated";
    // Relative links resolve against the page URL. For example, "../other/" becomes
    // ".../forum/resources/other/".
    auto links = collect_page_links(*page, html);
    std::vector<std::string> expected{
        "https://github.com/o/r/releases/download/v1/p.zip",
        "http://[bad/p.zip",
        "https://a.com/x&amp;y.zip",
        "https://obsproject.com/forum/resources/x.1/setup.exe",
        "https://obsproject.com/forum/resources/x.1/download?version=2",
        "https://obsproject.com/forum/resources/other/",
        "https://obsproject.com/forum/resources/x.1/",
        "https://plain.com/readme.md",
        "https://obsproject.com/img/logo.png",
    };
    EXPECT_EQ(links, expected);
}

// The file name decides first and is matched without regard to case, so "a.tar.xz" stays TarXz
// even when served as text/html. The content type is used only for names without a known
// extension, and it must match exactly. A parameter such as "; charset=binary" makes it
// Unrecognised. Generic octet-stream and Lua types give no kind.
TEST(PageLinks, KindByNameThenExactContentType) {
    using K = ResourcePackageKind;
    struct Case {
        const char* name;
        std::optional<std::string> type;
        K kind;
    };
    for (const auto& c : std::vector<Case>{
             {"Plugin.TGZ", std::nullopt, K::TarGz},
             {"a.tar.xz", "text/html", K::TarXz},
             {"a.ZIP", std::nullopt, K::Zip},
             {"Plugin Setup (x64).exe", std::nullopt, K::Installer},
             {"x.AppImage", std::nullopt, K::Installer},
             {"s.lua", std::nullopt, K::Script},
             {"s.py", std::nullopt, K::Script},
             {"download", "application/zip", K::Zip},
             {"download", "application/zip; charset=binary", K::Unrecognised},
             {"download", "application/x-gzip", K::TarGz},
             {"download", "application/x-tar", K::TarXz},
             {"download", "application/vnd.rpm", K::Installer},
             {"download", "application/octet-stream", K::Unrecognised},
             {"download", "text/x-lua", K::Unrecognised},
             {"download", std::nullopt, K::Unrecognised},
         })
        EXPECT_EQ(classify_resource_package(c.name, c.type), c.kind) << c.name << " " << c.type.value_or("-");
}

}  // namespace
}  // namespace velkin::installs
