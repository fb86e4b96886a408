/*
 * Holds the compiled-in list of framework commands the page may call, each granted to window
 * "main" and only for locally served pages, and answers access checks against it. The list must
 * stay sorted and free of duplicates, which compile-time checks enforce, because
 * CommandAccessTable::find binary-searches it. check_command_access passes commands without the
 * "plugin:" prefix on as program commands. It refuses any framework command that is unlisted,
 * asked for from another window, or local-only and asked for from a foreign origin.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <array>

namespace velkin::config {
namespace {

constexpr std::string_view kMain = "main";

// Each entry gets window pattern "main" and local_origin_only true; the macro is undefined after
// the list so it does not leak.
#define VELKIN_ALLOW(name) AllowedCommand{name, kMain, true}

// Everything of the core default sets: the event and app queries the page
// uses, plus what comes with those sets. Kept in byte order for lookup.
constexpr std::array kAllowed{
    VELKIN_ALLOW("plugin:app|bundle_type"),
    VELKIN_ALLOW("plugin:app|identifier"),
    VELKIN_ALLOW("plugin:app|name"),
    VELKIN_ALLOW("plugin:app|register_listener"),
    VELKIN_ALLOW("plugin:app|remove_listener"),
    VELKIN_ALLOW("plugin:app|shell_version"),
    VELKIN_ALLOW("plugin:app|version"),
    VELKIN_ALLOW("plugin:event|emit"),
    VELKIN_ALLOW("plugin:event|emit_to"),
    VELKIN_ALLOW("plugin:event|listen"),
    VELKIN_ALLOW("plugin:event|unlisten"),
    VELKIN_ALLOW("plugin:image|from_bytes"),
    VELKIN_ALLOW("plugin:image|from_path"),
    VELKIN_ALLOW("plugin:image|new"),
    VELKIN_ALLOW("plugin:image|rgba"),
    VELKIN_ALLOW("plugin:image|size"),
    VELKIN_ALLOW("plugin:menu|append"),
    VELKIN_ALLOW("plugin:menu|create_default"),
    VELKIN_ALLOW("plugin:menu|get"),
    VELKIN_ALLOW("plugin:menu|insert"),
    VELKIN_ALLOW("plugin:menu|is_checked"),
    VELKIN_ALLOW("plugin:menu|is_enabled"),
    VELKIN_ALLOW("plugin:menu|items"),
    VELKIN_ALLOW("plugin:menu|new"),
    VELKIN_ALLOW("plugin:menu|popup"),
    VELKIN_ALLOW("plugin:menu|prepend"),
    VELKIN_ALLOW("plugin:menu|remove"),
    VELKIN_ALLOW("plugin:menu|remove_at"),
    VELKIN_ALLOW("plugin:menu|set_accelerator"),
    VELKIN_ALLOW("plugin:menu|set_as_app_menu"),
    VELKIN_ALLOW("plugin:menu|set_as_help_menu_for_nsapp"),
    VELKIN_ALLOW("plugin:menu|set_as_window_menu"),
    VELKIN_ALLOW("plugin:menu|set_as_windows_menu_for_nsapp"),
    VELKIN_ALLOW("plugin:menu|set_checked"),
    VELKIN_ALLOW("plugin:menu|set_enabled"),
    VELKIN_ALLOW("plugin:menu|set_icon"),
    VELKIN_ALLOW("plugin:menu|set_text"),
    VELKIN_ALLOW("plugin:menu|text"),
    VELKIN_ALLOW("plugin:path|basename"),
    VELKIN_ALLOW("plugin:path|dirname"),
    VELKIN_ALLOW("plugin:path|extname"),
    VELKIN_ALLOW("plugin:path|is_absolute"),
    VELKIN_ALLOW("plugin:path|join"),
    VELKIN_ALLOW("plugin:path|normalize"),
    VELKIN_ALLOW("plugin:path|resolve"),
    VELKIN_ALLOW("plugin:path|resolve_directory"),
    VELKIN_ALLOW("plugin:resources|close"),
    VELKIN_ALLOW("plugin:tray|get_by_id"),
    VELKIN_ALLOW("plugin:tray|new"),
    VELKIN_ALLOW("plugin:tray|remove_by_id"),
    VELKIN_ALLOW("plugin:tray|set_icon"),
    VELKIN_ALLOW("plugin:tray|set_icon_as_template"),
    VELKIN_ALLOW("plugin:tray|set_menu"),
    VELKIN_ALLOW("plugin:tray|set_show_menu_on_left_click"),
    VELKIN_ALLOW("plugin:tray|set_temp_dir_path"),
    VELKIN_ALLOW("plugin:tray|set_title"),
    VELKIN_ALLOW("plugin:tray|set_tooltip"),
    VELKIN_ALLOW("plugin:tray|set_visible"),
    VELKIN_ALLOW("plugin:webview|get_all_webviews"),
    VELKIN_ALLOW("plugin:webview|internal_toggle_devtools"),
    VELKIN_ALLOW("plugin:webview|webview_position"),
    VELKIN_ALLOW("plugin:webview|webview_size"),
    VELKIN_ALLOW("plugin:window|available_monitors"),
    VELKIN_ALLOW("plugin:window|current_monitor"),
    VELKIN_ALLOW("plugin:window|cursor_position"),
    VELKIN_ALLOW("plugin:window|get_all_windows"),
    VELKIN_ALLOW("plugin:window|inner_position"),
    VELKIN_ALLOW("plugin:window|inner_size"),
    VELKIN_ALLOW("plugin:window|internal_toggle_maximize"),
    VELKIN_ALLOW("plugin:window|is_always_on_top"),
    VELKIN_ALLOW("plugin:window|is_closable"),
    VELKIN_ALLOW("plugin:window|is_decorated"),
    VELKIN_ALLOW("plugin:window|is_enabled"),
    VELKIN_ALLOW("plugin:window|is_focused"),
    VELKIN_ALLOW("plugin:window|is_fullscreen"),
    VELKIN_ALLOW("plugin:window|is_maximizable"),
    VELKIN_ALLOW("plugin:window|is_maximized"),
    VELKIN_ALLOW("plugin:window|is_minimizable"),
    VELKIN_ALLOW("plugin:window|is_minimized"),
    VELKIN_ALLOW("plugin:window|is_resizable"),
    VELKIN_ALLOW("plugin:window|is_visible"),
    VELKIN_ALLOW("plugin:window|monitor_from_point"),
    VELKIN_ALLOW("plugin:window|outer_position"),
    VELKIN_ALLOW("plugin:window|outer_size"),
    VELKIN_ALLOW("plugin:window|primary_monitor"),
    VELKIN_ALLOW("plugin:window|scale_factor"),
    VELKIN_ALLOW("plugin:window|theme"),
    VELKIN_ALLOW("plugin:window|title"),
};

#undef VELKIN_ALLOW

// A strict less-than between neighbours rejects both a misordered pair and a duplicate name,
// either of which would make lower_bound in find miss entries.
constexpr bool sorted_and_unique() {
    for (std::size_t i = 1; i < kAllowed.size(); ++i)
        if (!(kAllowed[i - 1].command < kAllowed[i].command)) return false;
    return true;
}
// The count must be updated with every addition to or removal from the list, or the build fails.
static_assert(kAllowed.size() == 88);
static_assert(sorted_and_unique(), "the allowed list must stay in byte order");

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

// The same lookup as AssetTable::find: lower_bound on the ordered names, then exact equality, so
// "plugin:event|liste" returns null.
const AllowedCommand* CommandAccessTable::find(std::string_view command) const {
    auto it = std::lower_bound(allowed.begin(), allowed.end(), command,
                               [](const AllowedCommand& a, std::string_view c) { return a.command < c; });
    if (it == allowed.end() || it->command != command) return nullptr;
    return &*it;
}

const CommandAccessTable& command_access_table() {
    // A function-local static is built on the first call and initialised only once, even when
    // first calls run concurrently; its span points into kAllowed, which lives for the whole
    // program.
    static const CommandAccessTable table{std::span<const AllowedCommand>(kAllowed)};
    return table;
}

std::string not_allowed_message(std::string_view command) {
    // Example: "plugin:fs|read" gives "Command plugin:fs|read not allowed by ACL"; the Bridge
    // sends this same text when the caller is not the app page.
    return "Command " + std::string(command) + " not allowed by ACL";
}

AccessCheck check_command_access(const CommandAccessTable& table, std::string_view command,
                                 std::string_view window_label, bool local_origin) {
    // A program command never reaches the table, so it need not be listed; the prefix test is
    // case-sensitive, so "Plugin:x" counts as a program command.
    if (!command.starts_with(kPluginPrefix)) return {Access::System, {}};
    // Example: "plugin:window|title" is Refused when it comes from window "settings", or with
    // local_origin false, as is any unlisted framework command; from "main" with local_origin true
    // it is Allowed.
    const AllowedCommand* entry = table.find(command);
    // Window patterns are exact labels; "main" is the only one in use.
    if (entry && entry->window_pattern == window_label && (local_origin || !entry->local_origin_only))
        return {Access::Allowed, {}};
    return {Access::Refused, not_allowed_message(command)};
}

}  // namespace velkin::config
