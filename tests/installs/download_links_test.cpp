// Link ranks, link order, links in free text, and file names from outside.

#include <gtest/gtest.h>

#include "installs/sources/download_links.hpp"
#include "installs/sources/file_names.hpp"

namespace velkin::installs {
namespace {

// Each case pairs a link with its expected rank, and several expected values are written as sums.
// For example, the archive link totals 10 + 150 - 90 = 70, and "a.zip?b.exe?c" gets 150 + 135 =
// 285, so both file endings count even past a "?". The uppercased link ranks 420 like its
// lowercase form, and the empty link ranks 0.
TEST(DownloadLinks, RankTable) {
    struct Case {
        const char* link;
        int rank;
    };
    for (const auto& c : std::vector<Case>{
             {"", 0},
             {"https://github.com/o/r/releases/download/v1/plugin.zip", 420},
             {"HTTPS://GITHUB.COM/O/R/RELEASES/DOWNLOAD/V1/PLUGIN.ZIP", 420},
             {"https://github.com/o/r/blob/main/README.md", 35 + 10 - 180},
             {"https://github.com/o/r/releases/tag/v1", 35},
             {"https://github.com/o/r/releases", 35},
             {"https://example.com/logo.png", -220},
             {"https://example.com/setup.exe?x=1", 135},
             {"https://example.com/a.zip?b.exe?c", 150 + 135},
             {"https://example.com/download/download", 40},
             {"https://example.com/pkg.exe.msi", 135},
             {"https://raw.githubusercontent.com/o/r/main/s.lua", 170 + 130},
             {"https://objects.githubusercontent.com/x", 240},
             {"https://github.com/o/r/archive/refs/tags/v1.zip", 10 + 150 - 90},
             {"https://sourceforge.net/projects/x/files/a.tgz", 148 + 8},
             {"https://example.com/a.tar.xz", 145},
             {"https://example.com/documentation", -180},
         })
        EXPECT_EQ(rank_download_url(c.link), c.rank) << c.link;
}

TEST(DownloadLinks, OrderIsRankThenBytes) {
    std::vector<std::string> links{"https://e.com/b", "https://e.com/a.zip", "https://e.com/B", "https://e.com/",
                                   "https://e.com/bb"};
    sort_download_links(links);
    EXPECT_EQ(links, (std::vector<std::string>{"https://e.com/a.zip", "https://e.com/", "https://e.com/B",
                                               "https://e.com/b", "https://e.com/bb"}));
}

TEST(DownloadLinks, ExtractsDistinctLinksFromText) {
    struct Case {
        std::string text;
        std::vector<std::string> links;
    };
    for (const auto& c : std::vector<Case>{
             {"see https://a.com/x.zip, or (http://b.com/y).", {"https://a.com/x.zip", "http://b.com/y"}},
             {"https://a.com/p(1)!?]}", {"https://a.com/p(1"}},
             {"<a href=\"https://a.com/q\">https://a.com/q</a>", {"https://a.com/q"}},
             {"https://a.com/?next=http://b.com/ tail", {"https://a.com/?next=http://b.com/"}},
             {"https://a.com/x\xC2\xA0http://b.com/y", {"https://a.com/x", "http://b.com/y"}},
             {"https://a.com/x\xE3\x80\x80more", {"https://a.com/x"}},
             {"HTTPS://a.com/upper and https://", {"https://"}},
             {"'https://a.com/s'x", {"https://a.com/s"}},
             {"no links here", {}},
             // A byte that starts no valid character is one character of
             // the link and never swallows the delimiter after it.
             {"https://a.example/page\xF0 https://b.example/pkg.zip",
              {"https://a.example/page\xF0", "https://b.example/pkg.zip"}},
             {"https://a.example/x.zip\xC3 \"", {"https://a.example/x.zip\xC3"}},
             {"https://a.example/x\xF0<br>https://b.example/y", {"https://a.example/x\xF0", "https://b.example/y"}},
             {"https://a.example/x\xE3\x80\"https://b.example/y", {"https://a.example/x\xE3\x80", "https://b.example/y"}},
             {"https://a.example/\x80\xBF\xC0\xAF'", {"https://a.example/\x80\xBF\xC0\xAF"}},
             {"https://a.example/x\xF0", {"https://a.example/x\xF0"}},
         })
        EXPECT_EQ(extract_http_links(c.text), c.links) << c.text;
}

// The query is cut at the first "?", so "?only" leaves an empty name. Only the uppercase escapes
// for space, parentheses and square brackets are decoded; lowercase "%2f" and "%5b" and any other
// escape such as "%41" stay as written.
TEST(DownloadLinks, DecodesOnlyTheFiveEscapes) {
    EXPECT_EQ(decode_download_file_name("Plugin%20Setup%20%28x64%29%5B1%5D.exe?token=1"), "Plugin Setup (x64)[1].exe");
    EXPECT_EQ(decode_download_file_name("?only"), "");
    EXPECT_EQ(decode_download_file_name("a%2fb%5b%41.zip"), "a%2fb%5b%41.zip");
    EXPECT_EQ(decode_download_file_name("download?id=5"), "download");
}

// The last path part is kept under either separator, a leading dot is dropped and control bytes
// are removed. The fallback is used when nothing is left. A 300-byte stem is cut so that the name
// plus ".zip" is 196 + 4 = 200 bytes.
TEST(SafeFileNames, ReducesOutsideNamesToOnePlainName) {
    struct Case {
        std::string raw;
        std::string name;
    };
    std::string long_name = std::string(300, 'a') + ".zip";
    for (const auto& c : std::vector<Case>{
             {"plugin.zip", "plugin.zip"},
             {"../../etc/passwd", "passwd"},
             {"..\\..\\evil.dll", "evil.dll"},
             {"..", "fallback-1.0"},
             {".", "fallback-1.0"},
             {"", "fallback-1.0"},
             {".hidden.zip", "hidden.zip"},
             {"a\x01\nb\x7f.zip", "ab.zip"},
             {"dir/", "fallback-1.0"},
             {long_name, std::string(196, 'a') + ".zip"},
             // The cut backs up over continuation bytes to nothing: the
             // fallback stands in before the extension.
             {std::string(250, '\x80') + ".zip", "fallback-1.0.zip"},
             {std::string(250, '\x80') + "..", "fallback-1.0."},
             {"." + std::string(250, '\xA9') + ".tar.xz", "fallback-1.0.xz"},
         }) {
        EXPECT_EQ(safe_file_name(c.raw, "fallback-1.0"), c.name) << c.raw;
    }
    // When the fallback itself reduces to nothing, the fixed name "package" stands in, keeping the
    // extension when there is one.
    EXPECT_EQ(safe_file_name("..", "../.."), "package");
    EXPECT_EQ(safe_file_name(std::string(250, '\x80') + ".zip", ". ."), "package.zip");
    // Lengths just below, at and above the cut point, with tails of dots, spaces and stray bytes,
    // must still give a non-empty name that starts with neither a dot nor a space and fits
    // kMaxFileNameBytes.
    for (std::string tail : {".zip", "..", ". .", ".\x80", " ."}) {
        for (std::size_t n : {195u, 196u, 199u, 200u, 250u}) {
            auto name = safe_file_name(std::string(n, '\x80') + tail, ".");
            EXPECT_TRUE(!name.empty() && name[0] != '.' && name[0] != ' ' && name.size() <= kMaxFileNameBytes)
                << n << " + " << tail << " -> " << name;
        }
    }
    // 150 copies of a two-byte character make 300 bytes. An even cut length shows the cut fell
    // between characters and did not split one.
    std::string utf8 = "";
    for (int i = 0; i < 150; ++i) utf8 += "\xC3\xA4";  // 300 bytes of two-byte characters
    auto cut = safe_file_name(utf8, "x");
    EXPECT_LE(cut.size(), kMaxFileNameBytes);
    EXPECT_EQ(cut.size() % 2, 0u);
    // join_file_name refuses a name holding a separator, and refuses "..", and only joins a plain
    // name under the folder.
    EXPECT_FALSE(join_file_name("/tmp", "a/b"));
    EXPECT_FALSE(join_file_name("/tmp", ".."));
    EXPECT_EQ(*join_file_name("/tmp", "a.zip"), std::filesystem::path("/tmp/a.zip"));
}

}  // namespace
}  // namespace velkin::installs
