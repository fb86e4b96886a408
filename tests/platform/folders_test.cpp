/*
 * Checks where the per-user folders resolve inside a sandbox whose HOME and root are known. It
 * covers the defaults under HOME, absolute XDG variables taking over, the user-dirs.dirs file for
 * Desktop, Downloads and Documents, and the error when HOME is gone. It also pins how a path is
 * kept as exact bytes for storage or escaped for display. The last test shows how the error for a
 * folder that could not be made names the first folder missing.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "fixtures/env_sandbox.hpp"

namespace velkin::platform {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

// Each test gets a fresh EnvSandbox, built before the test body and torn down after it.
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
    // temp_dir yields a plain path rather than a result, since it falls back to /tmp when TMPDIR
    // is unset, as the third test shows.
    EXPECT_EQ(temp_dir(), env.root / "tmp");
}

TEST_F(Folders, XdgVariablesOverrideAndRelativeOnesAreIgnored) {
    env.set("XDG_CONFIG_HOME", "/x/config");
    env.set("XDG_DATA_HOME", "/x/data");
    // A relative XDG_CACHE_HOME is ignored, so cache_dir falls back to HOME/.cache.
    env.set("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(roaming_data_dir().value(), fs::path("/x/config"));
    EXPECT_EQ(app_data_dir("id").value(), fs::path("/x/data/id"));
    EXPECT_EQ(cache_dir("id").value(), env.home / ".cache/id");
}

TEST_F(Folders, UnresolvableIsPathResolutionError) {
    env.set("HOME", std::nullopt);
    // Every HOME-based folder fails with the same generic display text once HOME is unset.
    for (auto r : {home_dir(), roaming_data_dir(), app_data_dir("id"), log_dir("id"), cache_dir("id"),
                   downloads_dir()}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), "Path resolution failed");
    }
    // An absolute XDG_DATA_HOME needs no HOME, so app_data_dir resolves again.
    env.set("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(app_data_dir("id").value(), fs::path("/x/data/id"));
    env.set("TMPDIR", std::nullopt);
    EXPECT_EQ(temp_dir(), fs::path("/tmp"));
}

TEST_F(Folders, UserDirsFile) {
    // $HOME is expanded and backslash-escaped quotes are unescaped, while a relative entry is
    // rejected in favour of the default folder.
    write_file(env.home / ".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
               "XDG_DOWNLOAD_DIR=\"/data/My \\\"Downloads\\\"\"\n"
               "XDG_DOCUMENTS_DIR=\"relative/not-allowed\"\n");
    EXPECT_EQ(desktop_dir().value(), env.home / "Schreibtisch");
    EXPECT_EQ(downloads_dir().value(), fs::path("/data/My \"Downloads\""));
    EXPECT_EQ(documents_dir().value(), env.home / "Documents");
}

// A stored path is the bytes or nothing; a shown one is escaped, so a byte
// that is not UTF-8 and the character U+FFFD never read alike.
TEST(PathForms, StoredExactlyOrNotAtAllShownEscaped) {
    const std::string lossy = "/a\xEF\xBF\xBD" "b", not_utf8 = "/a\xFF" "b";
    EXPECT_EQ(stored_path("/plain/\xC3\xA9t\xC3\xA9"), "/plain/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(stored_path(lossy), lossy);
    // stored_path returns the input unchanged when it is valid UTF-8 and nullopt otherwise, never
    // a lossy conversion.
    EXPECT_EQ(stored_path(not_utf8), std::nullopt);
    EXPECT_EQ(stored_path("/\xED\xA0\x80"), std::nullopt);  // an encoded surrogate
    // shown_path writes a stray byte as a backslash, x and two uppercase hex digits, while valid
    // text passes through as is.
    EXPECT_EQ(shown_path(not_utf8), "/a\\xFFb");
    EXPECT_EQ(shown_path(lossy), lossy);
}

// A folder that could not be made is named by the first folder missing on
// the way, or by what stands where a folder should be.
TEST_F(Folders, AFolderNotMadeIsNamed) {
    // Every error here is built from EACCES, and its detail ends with the OS message and error
    // number.
    const AppError denied = AppError::io_errno(EACCES);
    const fs::path file = env.root / "caf\xE9";
    write_file(file, "");
    // No part of new/a/b exists, so the error names the first missing folder, new, rather than the
    // full path.
    EXPECT_EQ(folder_not_made_error(env.root / "new/a/b", denied).detail(),
              "could not create the folder \"" + (env.root / "new").string() + "\": Permission denied (os error 13)");
    // Where a file stands in the way, the error names that file, with its stray byte escaped as
    // shown_path does.
    EXPECT_EQ(folder_not_made_error(file / "a", denied).detail(),
              "could not create the folder \"" + env.root.string() + "/caf\\xE9\": Permission denied (os error 13)");
    // A folder that already exists is named as itself.
    EXPECT_EQ(folder_not_made_error(env.root, denied).detail(),
              "could not create the folder \"" + env.root.string() + "\": Permission denied (os error 13)");
    // A newline in the file name is written as backslash n in the message.
    EXPECT_EQ(file_not_written_error(file / "x\ny", denied).detail(),
              "could not write \"" + env.root.string() + "/caf\\xE9/x\\ny\": Permission denied (os error 13)");
}

}  // namespace
}  // namespace velkin::platform
