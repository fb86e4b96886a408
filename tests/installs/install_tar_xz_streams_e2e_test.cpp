// A GitHub release's tar.xz made of several .xz streams, installed through
// the dispatcher from the fake GitHub on loopback: every file of every
// stream is placed, and the same package cut where a stream ends is refused
// with nothing changed.

#include <gtest/gtest.h>

#include "fixtures/archive_builder.hpp"
#include "installs/install_e2e_fixture.hpp"

namespace velkin::test_support {
namespace {

namespace fs = std::filesystem;

std::string release_of(const std::string& repo, const std::string& asset, std::size_t size) {
    const std::string base = "https://github.com/velkin-test/" + repo + "/releases/";
    return R"({"tag_name":"v1.0","name":"One","html_url":")" + base + R"(tag/v1.0",)"
           R"("published_at":"2024-05-01T00:00:00Z","assets":[{"name":")" + asset +
           R"(","browser_download_url":")" + base + "download/v1.0/" + asset +
           R"(","content_type":"application/x-xz","size":)" + std::to_string(size) + "}]}";
}

TEST_F(InstallE2eTest, ATarXzOfSeveralStreamsInstallsEveryFileOrNothing) {
    const std::vector<velkin::testing::TarItem> items = {
        {"streams/bin/64bit/streams.dll", noise(30000)},
        {"streams/data/locale/en-US.ini", "Name=Streams"},
        {"streams/data/effects/blur.effect", std::string(2000, 'e')},
        {"streams/data/locale/de-DE.ini", "Name=Ströme"},
        {"streams/data/images/logo.png", std::string(5000, 'p')},
    };
    // Three streams, each beginning at a member, with stream padding after the first.
    const std::string tar = velkin::testing::tar_bytes(items);
    const auto m = velkin::testing::tar_member_offsets(tar);
    auto stream = [&](std::size_t from, std::size_t to) {
        return velkin::testing::xz_stream(tar.substr(from, to - from));
    };
    const std::string whole = stream(0, m[2]) + std::string(4, '\0') + stream(m[2], m[4]) + stream(m[4], tar.size());
    // Cut where the second stream ends: a whole .xz file whose tar lacks its last member and end marker.
    const std::string cut = stream(0, m[2]) + stream(m[2], m[4]);

    for (const std::string id : {"streams", "streams-cut"}) {
        auto e = entry(id);
        e.moduleName = "streams";
        e.githubRepo = "velkin-test/" + id;
        catalog.push_back(e);
        const std::string asset = id + "-1.0-windows-x64.tar.xz";
        const std::string& body = id == "streams" ? whole : cut;
        serve("/repos/velkin-test/" + id + "/releases/latest", release_of(id, asset, body.size()), "application/json");
        serve("/velkin-test/" + id + "/releases/download/v1.0/" + asset, body);
    }
    fs::create_directories(portable_plugins());
    const auto before = snapshot_tree(obs_root);
    const std::string state_before = read_file(env.state_file());

    auto refused = call("install_plugin", json::Value{{"request", {{"pluginId", "streams-cut"}}}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, "I/O error: Truncated tar archive: it ends without its end-of-archive marker");
    EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
    EXPECT_EQ(read_file(env.state_file()), state_before);
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));

    auto reply = install({{"pluginId", "streams"}});
    ASSERT_TRUE(reply["success"].get<bool>()) << reply.dump();
    EXPECT_EQ(reply["installedPlugin"]["installedFiles"].size(), items.size()) << reply.dump();
    for (const auto& item : items) EXPECT_EQ(read_file(portable_plugins() / item.path), item.data) << item.path;
    EXPECT_TRUE(fs::is_empty(env.root / "tmp"));
}

}  // namespace
}  // namespace velkin::test_support
