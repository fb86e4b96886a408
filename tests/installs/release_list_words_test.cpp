// A release list that does not read (a byte that is not UTF-8, a text that
// is no JSON record) is refused whole, in words that name the host asked,
// never the local server it was sent to, and what was wrong with its reply;
// an install falls back to the catalogue's package.

#include <gtest/gtest.h>

#include "installs/install_e2e_fixture.hpp"

namespace velkin::test_support {
namespace {

TEST_F(InstallE2eTest, AReleaseListThatDoesNotReadNamesItsHostAndWhatWasWrong) {
    auto e = entry("bad-list");
    e.githubRepo = "velkin-test/bad-list";
    e.packages.push_back(package("cur", model::PackageFileType::Zip, model::PackageInstallType::Archive,
                                 "https://obsproject.com/files/bad-list.zip"));
    catalog.push_back(e);
    serve("/files/bad-list.zip", zip_bytes({{"bad-list/bin/64bit/bad-list.dll", std::string(30000, 'd')},
                                            {"bad-list/data/locale/en-US.ini", "Name=Bad"}}));
    const std::string says = "Network error: the release list from api.github.com does not read: ";
    struct Case {
        const char* body;
        std::string reader;  // the reader's words, as the message ends
    };
    const Case cases[] = {
        {"{\"tag_name\":\"v1\xFF\",\"html_url\":\"u\",\"assets\":[]}", "invalid unicode code point at line 1 column 17"},
        {"<html>rate limited</html>", "expected value at line 1 column 1"},
    };
    std::string list;
    srv.server().Get("/repos/velkin-test/bad-list/releases/latest",
                     [&](const httplib::Request&, httplib::Response& res) { res.set_content(list, "application/json"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        list = c.body;

        const auto info = call("get_github_release_info", {{"pluginId", "bad-list"}});
        EXPECT_FALSE(info.ok);
        EXPECT_EQ(info.body, says + c.reader);

        // Asked for one of its assets, the install fails in the same words.
        const auto asked = install({{"pluginId", "bad-list"}, {"githubAssetName", "bad-list.zip"}});
        EXPECT_EQ(asked["code"], "GITHUB_RELEASE_FETCH_FAILED") << asked.dump();
        EXPECT_EQ(asked["message"], "Could not load GitHub release data for Test bad-list: " + says + c.reader);

        const auto fell_back = install({{"pluginId", "bad-list"}, {"overwrite", true}});
        EXPECT_TRUE(fell_back["success"].get<bool>()) << fell_back.dump();
    }
}

}  // namespace
}  // namespace velkin::test_support
