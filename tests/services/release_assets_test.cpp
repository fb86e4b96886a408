// A release's asset names and addresses through velkin-invoke, as a person
// or the page asks for an asset: the requested asset is the one at the
// address the request names, else the one of the exact name it names, and
// the release lists each name as it is. Against a fake GitHub on loopback;
// run again on the second libcurl with the other remote texts' tests.

#include <gtest/gtest.h>

#include <httplib.h>

#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/archive_builder.hpp"
#include "fixtures/invoke_json.hpp"
#include "fixtures/invoke_run.hpp"
#include "fixtures/loopback_server.hpp"
#include "installs/install_fixture.hpp"
#include "model/json.hpp"

namespace velkin {
namespace {

class RemoteTextAssets : public test_support::InstallTest {
protected:
    void SetUp() override { configure_obs(); }
};

// Each line of velkin-invoke's standard output, read as the tool documents
// its lines; a line that is not valid UTF-8 JSON fails the test.
std::vector<json::Value> reply_lines(const std::string& out) {
    std::vector<json::Value> values;
    for (std::size_t pos = 0, nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        const std::string line = out.substr(pos, nl - pos);
        EXPECT_TRUE(json::valid_utf8(line)) << json::Value(json::lossy_utf8(line)).dump();
        auto value = test_support::read_invoke_json(line);
        EXPECT_TRUE(value) << line;
        if (value) values.push_back(std::move(*value));
    }
    return values;
}

// Two assets whose names differ only in a control character and its
// written-out escape, each at its own address. Each is the one installed
// when a request names its address, or else its exact name; the release
// lists both names as they are, each reading back to its own bytes.
TEST_F(RemoteTextAssets, LookAlikeAssetsAreInstalledAsAskedForByNameOrAddress) {
    const std::string literal = "move-transition-3.2.1-windows-x64\\x1B.zip";
    const std::string control = "move-transition-3.2.1-windows-x64\x1B.zip";
    const std::string literal_url = "https://github.com/dl/literal.zip", control_url = "https://github.com/dl/esc.zip";
    const std::string package = velkin::testing::raw_zip(
        {{"obs-plugins/64bit/move-transition.dll", std::string(30000, 'M')},
         {"data/obs-plugins/move-transition/locale/en-US.ini", "A=1\n"}});
    const json::Value release = {
        {"tag_name", "3.2.1"},
        {"html_url", "https://github.com/exeldro/obs-move-transition/releases/tag/3.2.1"},
        {"assets",
         {{{"name", literal}, {"browser_download_url", literal_url}, {"size", package.size()}},
          {{"name", control}, {"browser_download_url", control_url}, {"size", package.size()}}}}};
    std::mutex m;
    std::vector<std::string> downloaded;
    test_support::LoopbackServer github;
    github.server().Get(R"(/repos/.*)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(release.dump(), "application/json");
    });
    github.server().Get(R"(/dl/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(m);
        downloaded.push_back(req.path);
        res.set_content(package, "application/zip");
    });
    github.start();
    std::string overrides = "VELKIN_HOST_OVERRIDES=";
    for (const char* host : {"api.github.com", "github.com", "obsproject.com", "raw.githubusercontent.com"})
        overrides += std::string(host) + "=" + github.base() + ",";

    struct Case {
        std::optional<std::string> name, url;
        std::string path, installed;
    };
    const Case cases[] = {
        {literal, std::nullopt, "/dl/literal.zip", literal},
        {control, std::nullopt, "/dl/esc.zip", control},
        {std::nullopt, literal_url, "/dl/literal.zip", literal},
        {std::nullopt, control_url, "/dl/esc.zip", control},
        // As the page asks: the name and the address of one asset.
        {literal, literal_url, "/dl/literal.zip", literal},
        {control, control_url, "/dl/esc.zip", control},
        // The address decides; the name only when no asset is at the address.
        {control, literal_url, "/dl/literal.zip", literal},
        {literal, "https://github.com/dl/gone.zip", "/dl/literal.zip", literal},
    };
    std::string input;
    for (const auto& c : cases) {
        json::Value request = {{"pluginId", "move-transition"}, {"overwrite", true}};
        if (c.name) request["githubAssetName"] = *c.name;
        if (c.url) request["githubAssetUrl"] = *c.url;
        input += "install_plugin " + json::Value{{"request", request}}.dump() + "\n";
    }
    input += R"(get_github_release_info {"pluginId":"move-transition"})" "\n";
    const auto run = test_support::run_invoke({"--session"}, input, {overrides});

    const auto replies = reply_lines(run.out);
    ASSERT_EQ(replies.size(), std::size(cases) + 1) << run.out;
    std::vector<std::string> want_paths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(replies[i].value("success", false)) << run.out;
        EXPECT_EQ(replies[i].value("selectedAssetName", ""), cases[i].installed);
        want_paths.push_back(cases[i].path);
    }
    {
        std::lock_guard lk(m);
        EXPECT_EQ(downloaded, want_paths);
    }
    const auto& info = replies.back();
    EXPECT_EQ(info.value("tagName", ""), "3.2.1");
    EXPECT_EQ(info["selectedAsset"].value("name", ""), control) << run.out;
    EXPECT_EQ(info["selectedAsset"].value("downloadUrl", ""), control_url);
    ASSERT_EQ(info["alternativeAssets"].size(), 1u) << run.out;
    EXPECT_EQ(info["alternativeAssets"][0].value("name", ""), literal);
    EXPECT_EQ(info["alternativeAssets"][0].value("downloadUrl", ""), literal_url);
    // What is shown of the choice is escaped: the progress event names it.
    EXPECT_NE(run.err.find(R"(Selected asset: move-transition-3.2.1-windows-x64\\x1B.zip. Reason: )"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velkin
