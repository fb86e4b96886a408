// Release repository and tag of an entry, and the asset choice for Windows x64.

#include <gtest/gtest.h>

#include "installs/sources/release.hpp"

namespace velkin::installs {
namespace {

using model::GitHubApiAsset;
using model::GitHubApiRelease;
using model::PluginCatalogEntry;

// Builds an entry with id "p" and a homepage that is not on GitHub, then lets the lambda set only
// the fields a case needs, so a case that sets no GitHub field expects no repository.
PluginCatalogEntry entry_with(std::function<void(PluginCatalogEntry&)> f) {
    PluginCatalogEntry e;
    e.id = "p";
    e.homepageUrl = "https://example.com/";
    f(e);
    return e;
}

TEST(ReleaseLookup, RepositoryAndTagFromTheEntry) {
    struct Case {
        PluginCatalogEntry entry;
        std::optional<std::string> repo;
        std::optional<std::string> tag;
    };
    // A githubRepo that has a slash is taken as written, even with a third segment.
    std::vector<Case> cases{
        {entry_with([](auto& e) { e.githubRepo = "owner/name/extra"; }), "owner/name/extra", std::nullopt},
        {entry_with([](auto& e) {
             // A githubRepo with no slash is passed over for sourceUrl, whose host is matched in
             // any case and whose repeated ".git" endings are all stripped, giving "o/n".
             e.githubRepo = "noslash";
             e.sourceUrl = "https://GitHub.com/o/n.git.git";
         }),
         "o/n", std::nullopt},
        {entry_with([](auto& e) { e.sourceUrl = "https://github.com/only"; }), std::nullopt, std::nullopt},
        {entry_with([](auto& e) {
             // A sourceUrl with only an owner yields nothing, so the release-tag link in
             // manualInstallUrl supplies both the repository and the tag "v2.0".
             e.sourceUrl = "https://github.com/only";
             e.manualInstallUrl = "https://github.com/a/b/releases/tag/v2.0";
         }),
         "a/b", "v2.0"},
        {entry_with([](auto& e) { e.githubReleaseUrl = "https://github.com/a/b/releases"; }), "a/b", std::nullopt},
        {entry_with([](auto& e) {
             e.githubReleaseUrl = "https://github.com/a/b/releases/tag/1.2";
             // An explicit githubReleaseTag wins over the tag in githubReleaseUrl: "pinned", not
             // "1.2".
             e.githubReleaseTag = "pinned";
         }),
         "a/b", "pinned"},
        {entry_with([](auto& e) { e.homepageUrl = "https://gitlab.com/a/b"; }), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Streams githubRepo and sourceUrl so that a failing case can be told apart from the
        // others.
        EXPECT_EQ(derive_release_repo(c.entry), c.repo) << c.entry.githubRepo.value_or("") << c.entry.sourceUrl.value_or("");
        EXPECT_EQ(derive_release_tag(c.entry), c.tag);
    }
    // With no tag the latest release is asked for; a given tag is placed in the path as it stands,
    // space unescaped.
    EXPECT_EQ(release_request_url("a/b", std::nullopt), "https://api.github.com/repos/a/b/releases/latest");
    EXPECT_EQ(release_request_url("a/b", "v 1"), "https://api.github.com/repos/a/b/releases/tags/v 1");
}

// Sizes default to 50000, so only a size passed on purpose, such as tiny-win.zip's 19999, changes
// a score.
GitHubApiAsset asset(std::string name, std::uint64_t size = 50000, std::optional<std::string> ct = std::nullopt) {
    return {name, "https://github.com/o/r/releases/download/v1/" + name, std::move(ct), size};
}

TEST(ReleaseLookup, ScoresAndRejectsAssets) {
    GitHubApiRelease release{"v1", std::nullopt, "https://github.com/o/r/releases/tag/v1", std::nullopt,
                             {asset("plugin-windows-x64.zip"), asset("plugin.msi"), asset("plugin-darwin-x64.zip"),
                              asset("plugin-macos.pkg"), asset("plugin.dmg"), asset("plugin-linux.tar.xz"),
                              asset("plugin-src-windows.zip"), asset("source-installer.exe"), asset("notes.txt"),
                              asset("blob", 50000, "application/x-tar"), asset("blob2", 50000, "application/octet-stream"),
                              asset("tiny-win.zip", 19999), asset("arm64.zip")}};
    // The entry has no preferred patterns, so only names, extensions, content types and sizes
    // score.
    auto info = build_release_info(entry_with([](auto&) {}), "o/r", release);
    EXPECT_EQ(info.releaseName, "v1");
    EXPECT_FALSE(info.publishedAt);
    ASSERT_TRUE(info.selectedAsset);
    EXPECT_EQ(info.selectedAsset->name, "plugin-windows-x64.zip");
    EXPECT_EQ(info.selectedAsset->score, 147);
    EXPECT_EQ(info.selectedAsset->reason, "best match for windows x64: matched windows, matched x64");
    EXPECT_EQ(info.selectedAsset->label, "GitHub release archive");
    std::vector<std::pair<std::string, int>> alternatives;
    for (const auto& a : info.alternativeAssets) alternatives.emplace_back(a.name, a.score);
    // Alternatives run from highest to lowest score.
    EXPECT_EQ(alternatives, (std::vector<std::pair<std::string, int>>{{"tiny-win.zip", 98},
                                                                      {"plugin.msi", 95},
                                                                      {"source-installer.exe", 92},
                                                                      {"plugin-darwin-x64.zip", 87},
                                                                      {"blob", 55},
                                                                      {"arm64.zip", 43}}));
    auto find = [&](const std::string& n) -> std::string {
        for (const auto& r : info.rejectedAssets)
            if (r.name == n) return r.reason;
        // "<offered>" marks a name that was not rejected.
        return "<offered>";
    };
    EXPECT_EQ(find("plugin-macos.pkg"), "mentions mac, macos");
    // A .dmg with no OS word in its name gets the generic reason, while the .pkg reason lists each
    // word it matched.
    EXPECT_EQ(find("plugin.dmg"), "did not match this OS safely");
    EXPECT_EQ(find("plugin-linux.tar.xz"), "mentions linux");
    // The source-archive rule rejects this asset even though its name says windows.
    EXPECT_EQ(find("plugin-src-windows.zip"), "looks like a source-code archive");
    EXPECT_EQ(find("source-installer.exe"), "<offered>");
    EXPECT_EQ(find("notes.txt"), "unsupported file type");
    EXPECT_EQ(find("blob2"), "unsupported file type");
    EXPECT_EQ(find("blob"), "<offered>");
    // Rejected assets keep the order of the release's asset list.
    EXPECT_EQ(info.rejectedAssets.front().name, "plugin-macos.pkg");  // reply order
    for (const auto& a : info.alternativeAssets) {
        if (a.name == "tiny-win.zip") {
            // 78 + 45 - 25 = 98, the same score the alternatives list expects.
            EXPECT_EQ(a.score, 78 + 45 - 25);
            EXPECT_EQ(a.reason, "best match for windows x64: matched windows, very small asset");
        }
        if (a.name == "arm64.zip") {
            EXPECT_EQ(a.score, 78 - 35);
        }
        if (a.name == "plugin-darwin-x64.zip") {
            // The "win" inside "darwin" counts as windows, so this asset is offered at 87 even
            // though it also mentions darwin.
            EXPECT_EQ(a.reason, "best match for windows x64: matched windows, mentions darwin, matched x64");
        }
        if (a.name == "blob") {
            // "blob" has no extension, so its content type alone makes it a TarXz archive.
            EXPECT_EQ(a.fileType, model::PackageFileType::TarXz);
        }
    }
}

TEST(ReleaseLookup, PatternsPreferenceAndTies) {
    auto entry = entry_with([](auto& e) {
        // The empty pattern claims nothing; "OBS-Plugin" matches "my-obs-plugin.exe" regardless of
        // case.
        e.preferredAssetPatterns = {"", "OBS-Plugin"};
        e.fallbackInstallType = model::PackageInstallType::External;
    });
    // An empty release name stays empty rather than falling back to the tag.
    GitHubApiRelease release{"v1", std::string(""), "u", std::string("2024-01-01T00:00:00Z"),
                             {asset("b.exe"), asset("B.exe"), asset("my-obs-plugin.exe"), asset("zero.dmg", 50000)}};
    // Added after the release is built but before build_release_info reads the entry, so "zero"
    // still counts.
    entry.preferredAssetPatterns.push_back("zero");
    auto info = build_release_info(entry, "o/r", release);
    EXPECT_EQ(info.releaseName, "");
    EXPECT_EQ(info.publishedAt, "2024-01-01T00:00:00Z");
    ASSERT_TRUE(info.selectedAsset);
    EXPECT_EQ(info.selectedAsset->name, "my-obs-plugin.exe");
    // 92 + 16 + 14 = 122, from the two matches the reason names.
    EXPECT_EQ(info.selectedAsset->score, 92 + 16 + 14);
    EXPECT_EQ(info.selectedAsset->reason,
              "best match for windows x64: matched preferred pattern OBS-Plugin, matched plugin install preference");
    ASSERT_EQ(info.alternativeAssets.size(), 2u);
    // "B.exe" and "b.exe" score the same; the tie puts "B" first, as byte order does.
    EXPECT_EQ(info.alternativeAssets[0].name, "B.exe");
    EXPECT_EQ(info.alternativeAssets[1].name, "b.exe");
    // -40 + 16 + 14 = -10: rejected with its reasons.
    ASSERT_EQ(info.rejectedAssets.size(), 1u);
    // Rejected reasons are joined with "; " and carry no "best match" prefix.
    EXPECT_EQ(info.rejectedAssets[0].reason, "matched preferred pattern zero; matched plugin install preference");
}

}  // namespace
}  // namespace velkin::installs
