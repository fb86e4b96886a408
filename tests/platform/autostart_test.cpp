/*
 * Checks the XDG autostart service inside a sandboxed environment: where the entry file lands,
 * that enabling writes the full generated text and disabling removes it, and that each failure
 * comes back as a readable message. It also pins how an executable path is quoted and escaped for
 * an Exec line. Enable and disable return an empty optional on success and a message otherwise,
 * which is what every expectation here compares against.
 */
#include "platform/autostart.hpp"

#include <gtest/gtest.h>

#include "fixtures/env_sandbox.hpp"

namespace velkin::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

TEST(XdgAutostartEntry, EnableDisableRoundTrip) {
    test_support::EnvSandbox env;
    // Pointing XDG_CONFIG_HOME into the sandbox root puts the entry at cfg/autostart/<id>.desktop,
    // which the next lines check.
    env.set("XDG_CONFIG_HOME", (env.root / "cfg").string());
    XdgAutostart service("com.velkin.desktop", "Velkin", "/usr/bin/velkin");
    const fs::path entry = env.root / "cfg/autostart/com.velkin.desktop.desktop";
    EXPECT_EQ(service.entry_path().value(), entry);

    EXPECT_FALSE(service.is_enabled());
    EXPECT_EQ(service.disable(), std::nullopt);  // nothing to remove
    EXPECT_EQ(service.enable(), std::nullopt);
    EXPECT_TRUE(service.is_enabled());
    EXPECT_EQ(read_file(entry), service.entry_text());
    EXPECT_NE(service.entry_text().find("\nExec=\"/usr/bin/velkin\"\n"), std::string::npos);
    write_file(entry, "stale");
    EXPECT_EQ(service.enable(), std::nullopt);  // rewritten every time
    EXPECT_EQ(read_file(entry), service.entry_text());
    EXPECT_EQ(service.disable(), std::nullopt);
    EXPECT_FALSE(fs::exists(entry));
}

TEST(XdgAutostartEntry, FailuresCarryTheReason) {
    test_support::EnvSandbox env;
    XdgAutostart service("com.velkin.desktop", "Velkin", "/usr/bin/velkin");
    // An entry that is a non-empty folder cannot be removed.
    write_file(env.home / ".config/autostart/com.velkin.desktop.desktop/x", "");
    auto err = service.disable();
    ASSERT_TRUE(err);
    // The message must start with the path followed by a colon; rfind at position 0 is a prefix
    // test, so the OS wording after the colon is left unchecked.
    EXPECT_EQ(err->rfind("could not remove " + (env.home / ".config/autostart/com.velkin.desktop.desktop").string() +
                             ": ",
                         0),
              0u)
        << *err;
    EXPECT_TRUE(service.enable());  // cannot be replaced either

    // An empty executable path makes enable fail with a fixed message instead of writing an Exec
    // line.
    XdgAutostart nowhere("com.velkin.desktop", "Velkin", "");
    EXPECT_EQ(nowhere.enable(), "could not find this program's executable file");
    // With HOME unset and no XDG_CONFIG_HOME in this sandbox, both calls report a failure.
    env.set("HOME", std::nullopt);
    EXPECT_TRUE(service.enable());
    EXPECT_TRUE(service.disable());
}

TEST(DesktopExecValue, QuotesAndEscapes) {
    EXPECT_EQ(desktop_exec_value("/opt/My Apps/velkin"), "\"/opt/My Apps/velkin\"");
    // Each percent sign is doubled and the dollar sign ends up behind two backslashes.
    EXPECT_EQ(desktop_exec_value("/opt/100%/$x"), "\"/opt/100%%/\\\\$x\"");
    // A backslash ends up as four backslashes, and a double quote as two backslashes plus the
    // quote.
    EXPECT_EQ(desktop_exec_value("/a\\b\"c"), "\"/a\\\\\\\\b\\\\\"c\"");
}

}  // namespace
}  // namespace velkin::platform
