/*
 * Tests for the commands that open links, local files and folders, sent through the fixture's
 * call() by command name with JSON arguments. Each accepted request adds exactly one string to
 * opener->opened(), and an accepted call replies with the body "null". Refused links never reach
 * the opener. FailingOpener takes the place of app.opener to show that an opener's error text
 * becomes the reply body.
 */
#include "links/links.hpp"

#include <gtest/gtest.h>

#include "fixtures/command_fixture.hpp"

namespace velkin::links {
namespace {

using namespace velkin::state;

namespace fs = std::filesystem;
using test_support::touch;

class Links : public test_support::CommandTest {};

TEST_F(Links, OpenExternalOpensOnlyWebAndMailLinks) {
    struct Case {
        const char* url;
        bool opened;
    };
    // Only http/https links with "//" and mailto links with an address are opened. A mailto is
    // refused if its query names attach or attachment, in any case, percent-encoded, or after a
    // second '?'.
    const Case cases[] = {
        {"https://obsproject.com/forum/resources/", true},
        {"HTTP://example.com", true},
        {"http://127.0.0.1:8080/x?y=1", true},
        {"mailto:support@example.com", true},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"javascript:alert(1)", false},
        {"obs-velkin://install", false},
        {"ms-settings:", false},
        {"https:relative", false},
        {"mailto:", false},
        {"mailto:support@example.com?subject=Hi&body=attach%20logs", true},
        {"mailto:a@b.c?attach=/etc/passwd", false},
        {"MAILTO:a@b.c?subject=x&Attachment=%2Fetc%2Fpasswd", false},
        {"mailto:a@b.c?%61ttach=/etc/passwd", false},
        {"mailto:a@b.c?subject=x?ATTACH=/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // Counting before each call checks that every accepted link adds exactly one entry and
        // every refused one adds none.
        const auto before = opener->opened().size();
        Reply r = call("open_external", {{"url", c.url}});
        EXPECT_EQ(r.ok, c.opened) << c.url;
        if (c.opened) {
            EXPECT_EQ(r.body, "null");
            ASSERT_EQ(opener->opened().size(), before + 1);
            EXPECT_EQ(opener->opened().back(), c.url);  // passed unchanged
        } else {
            EXPECT_EQ(r.body, kUnsupportedLinkMessage) << c.url;
            EXPECT_EQ(opener->opened().size(), before) << c.url;
        }
    }
}

TEST_F(Links, OpenLocalPath) {
    Reply r = call("open_local_path", {{"path", ""}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "The local file could not be found at .");
    // The ".." is kept, so the message repeats the path as given rather than a resolved one.
    const std::string missing = (env.root / "no/such/../file.txt").string();
    r = call("open_local_path", {{"path", missing}});
    EXPECT_EQ(r.body, "The local file could not be found at " + missing + ".");
    EXPECT_TRUE(opener->opened().empty());

    touch(env.root / "a.txt");
    EXPECT_EQ(call("open_local_path", {{"path", (env.root / "a.txt").string()}}).body, "null");
    EXPECT_EQ(call("open_local_path", {{"path", env.root.string()}}).body, "null");
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{(env.root / "a.txt").string(), env.root.string()}));
}

TEST_F(Links, RevealPath) {
    touch(env.root / "dir/file.json");
    fs::create_symlink(env.root / "dir/file.json", env.root / "link.json");
    // A file opens its parent folder, and a folder opens itself. A link to a file opens the link's
    // own folder, not its target's. A missing path is passed on as it is.
    for (auto [given, opened] : std::vector<std::pair<fs::path, fs::path>>{
             {env.root / "dir/file.json", env.root / "dir"},
             {env.root / "link.json", env.root},  // a link to a file counts as a file
             {env.root / "dir", env.root / "dir"},
             {env.root / "missing.txt", env.root / "missing.txt"},
         }) {
        Reply r = call("reveal_path", {{"path", given.string()}});
        EXPECT_EQ(r.body, "null") << given;
        EXPECT_EQ(opener->opened().back(), opened.string()) << given;
    }
}

class FailingOpener final : public platform::Opener {
public:
    std::optional<std::string> open(std::string_view) override { return "No application is registered"; }
};

TEST_F(Links, OpenerFailuresAreTheReply) {
    app.opener = std::make_shared<FailingOpener>();
    EXPECT_EQ(call("open_external", {{"url", "https://example.com"}}).body, "No application is registered");
    EXPECT_EQ(call("reveal_path", {{"path", (env.root / "missing").string()}}).body, "No application is registered");
    EXPECT_EQ(call("open_local_path", {{"path", env.root.string()}}).body, "No application is registered");
    // An object with no "url" field fails, and the message names the missing field.
    Reply r = call("open_external", json::Value::object());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("url"), std::string::npos);
}

}  // namespace
}  // namespace velkin::links
