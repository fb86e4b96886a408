#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include "fixtures/env_sandbox.hpp"

namespace velkin::platform {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

class Folders : public ::testing::Test {
protected:
    test_support::EnvSandbox env;
};

TEST_F(Folders, DefaultsUnderHome) {
    const fs::path h = env.home;
    EXPECT_EQ(home_dir().value(), h);
    EXPECT_EQ(roaming_data_dir().value(), h / ".config");
    EXPECT_EQ(local_data_dir().value(), h / ".local/share");
    EXPECT_EQ(app_data_dir("com.velkin.desktop").value(), h / ".local/share/com.velkin.desktop");
    EXPECT_EQ(log_dir("com.velkin.desktop").value(), h / ".cache/com.velkin.desktop/logs");
    EXPECT_EQ(cache_dir("com.velkin.desktop").value(), h / ".cache/com.velkin.desktop");
    EXPECT_EQ(downloads_dir().value(), h / "Downloads");
    EXPECT_EQ(desktop_dir().value(), h / "Desktop");
    EXPECT_EQ(documents_dir().value(), h / "Documents");
    EXPECT_EQ(temp_dir(), env.root / "tmp");
}

TEST_F(Folders, XdgVariablesOverrideAndRelativeOnesAreIgnored) {
    env.set("XDG_CONFIG_HOME", "/x/config");
    env.set("XDG_DATA_HOME", "/x/data");
    env.set("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(roaming_data_dir().value(), fs::path("/x/config"));
    EXPECT_EQ(app_data_dir("id").value(), fs::path("/x/data/id"));
    EXPECT_EQ(cache_dir("id").value(), env.home / ".cache/id");
}

TEST_F(Folders, UnresolvableIsPathResolutionError) {
    env.set("HOME", std::nullopt);
    for (auto r : {home_dir(), roaming_data_dir(), app_data_dir("id"), log_dir("id"), cache_dir("id"),
                   downloads_dir()}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "Path resolution failed");
    }
    env.set("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(app_data_dir("id").value(), fs::path("/x/data/id"));
    env.set("TMPDIR", std::nullopt);
    EXPECT_EQ(temp_dir(), fs::path("/tmp"));
}

TEST_F(Folders, UserDirsFile) {
    write_file(env.home / ".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
               "XDG_DOWNLOAD_DIR=\"/data/My \\\"Downloads\\\"\"\n"
               "XDG_DOCUMENTS_DIR=\"relative/not-allowed\"\n");
    EXPECT_EQ(desktop_dir().value(), env.home / "Schreibtisch");
    EXPECT_EQ(downloads_dir().value(), fs::path("/data/My \"Downloads\""));
    EXPECT_EQ(documents_dir().value(), env.home / "Documents");
}

TEST(DisplayPath, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(display_path("/plain/\xC3\xA9t\xC3\xA9"), "/plain/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(display_path("/a\xFF" "b"), "/a\xEF\xBF\xBD" "b");
    EXPECT_EQ(display_path("/\xED\xA0\x80"), "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // encoded surrogate
}

}  // namespace
}  // namespace velkin::platform
