// The page's access to the shell's framework commands.

#include <gtest/gtest.h>

#include <algorithm>

#include "config/permissions.hpp"

using namespace velkin::config;

TEST(Permissions, TheResolvedListHoldsThe88GrantedCommandsInOrder) {
    const auto& table = command_access_table();
    // The list must hold exactly 88 entries, sorted by command name in byte order.
    ASSERT_EQ(table.allowed.size(), 88u);
    EXPECT_TRUE(std::is_sorted(table.allowed.begin(), table.allowed.end(),
                               [](const AllowedCommand& a, const AllowedCommand& b) { return a.command < b.command; }));
    // Commands are counted per plugin by their "plugin:<name>|" prefix. The nine expected counts
    // add up to 88, so every entry must belong to one of these plugins.
    std::size_t per_plugin[9] = {};
    const char* plugins[9] = {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};
    for (const auto& entry : table.allowed) {
        // Every grant is limited to the main window and to local pages.
        EXPECT_EQ(entry.window_pattern, "main");
        EXPECT_TRUE(entry.local_origin_only);
        for (int i = 0; i < 9; ++i)
            if (entry.command.starts_with(std::string("plugin:") + plugins[i] + "|")) ++per_plugin[i];
    }
    const std::size_t expected[9] = {7, 4, 5, 22, 8, 1, 11, 4, 26};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(per_plugin[i], expected[i]) << plugins[i];
}

TEST(Permissions, GrantedCommandsPassFromTheMainWindowsOwnPage) {
    const auto& table = command_access_table();
    for (const char* cmd : {"plugin:event|listen", "plugin:event|unlisten", "plugin:app|version", "plugin:app|name",
                            "plugin:app|identifier", "plugin:window|title"}) {
        // The last argument marks the caller's page as local. An allowed command carries an empty
        // message.
        auto check = check_command_access(table, cmd, "main", true);
        EXPECT_EQ(check.access, Access::Allowed) << cmd;
        EXPECT_TRUE(check.message.empty());
    }
}

TEST(Permissions, OtherFrameworkCommandsAndOtherCallersAreRefused) {
    const auto& table = command_access_table();
    struct Case {
        const char* cmd;
        const char* window;
        bool local;
    };
    // The refusals cover commands never granted, a granted command called from another window or a
    // remote page, and near-miss names. A trailing space, a capitalised plugin name or a bare
    // prefix is not a match, because names must match exactly.
    const Case cases[] = {
        {"plugin:updater|check", "main", true},
        {"plugin:updater|download_and_install", "main", true},
        {"plugin:autostart|enable", "main", true},
        {"plugin:log|log", "main", true},
        {"plugin:window|close", "main", true},
        {"plugin:window|minimize", "main", true},
        {"plugin:window|start_dragging", "main", true},
        {"plugin:app|app_hide", "main", true},
        {"plugin:webview|create_webview", "main", true},
        {"plugin:event|listen", "settings", true},  // another window
        {"plugin:event|listen", "main", false},     // a remote page
        {"plugin:event|listen ", "main", true},
        {"plugin:Event|listen", "main", true},
        {"plugin:", "main", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        auto check = check_command_access(table, c.cmd, c.window, c.local);
        EXPECT_EQ(check.access, Access::Refused);
        // Every refusal carries the same message pattern, with the command quoted exactly as
        // given.
        EXPECT_EQ(check.message, std::string("Command ") + c.cmd + " not allowed by ACL");
    }
}

TEST(Permissions, TheProgramsOwnCommandsAreNotInAnyList) {
    const auto& table = command_access_table();
    // A name without the lowercase "plugin:" prefix is classed System rather than Refused, even a
    // capitalised Plugin:event|listen or an unknown name.
    for (const char* cmd : {"install_plugin", "bootstrap", "no_such_command", "Plugin:event|listen"})
        EXPECT_EQ(check_command_access(table, cmd, "main", true).access, Access::System) << cmd;
}
