/*
 * Holds the shell's toolkit-free decisions: tray events and menu ids become actions, the page's
 * right-click menu is filtered, close requests are resolved against the saved settings and tray
 * state, and start-up gets its lock folder, session-bus check, theme colour and theme script.
 * Apart from a few filesystem checks and the `sync` and `probe` callbacks, each function works
 * only on its arguments. Font handling runs in two steps: absent_font_family_aliases picks aliases
 * through a probe, and font_alias_config writes them as fontconfig XML around the configuration in
 * force.
 */
#include "desktop/shell_logic.hpp"

#include <algorithm>
#include <exception>

#include "config/page_scripts.hpp"
#include "model/json.hpp"
#include "model/text.hpp"

namespace velkin::shell {
namespace {

// Family names compare as fontconfig compares them: case and blanks aside.
std::string family_key(std::string_view family) {
    // Only plain spaces are dropped, so "DejaVu Sans" and "dejavusans" give the same key, while
    // tabs and hyphens stay.
    std::string key;
    for (char c : family) {
        if (c == ' ') continue;
        key.push_back(text::ascii_lower(c));
    }
    return key;
}

bool is_generic_family(std::string_view family) {
    constexpr std::string_view generic[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"};
    // The table holds keys, not display names: "Sans-Serif" matches, but "System UI" becomes
    // "systemui" and does not.
    return std::find(std::begin(generic), std::end(generic), family_key(family)) != std::end(generic);
}

// Quotes are not escaped; the callers only place text inside element content, never inside
// attribute values.
void append_xml_text(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
}

}  // namespace

bool tray_event_shows_main_window(const TrayIconEvent& event) {
    // All three must agree, so a press, a double click or a right or middle click does nothing
    // here.
    return event.kind == TrayEventKind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up;
}

TrayMenuAction tray_menu_action(std::string_view item_id) {
    if (item_id == kTrayOpenItem.id) return TrayMenuAction::ShowMainWindow;
    if (item_id == kTrayQuitItem.id) return TrayMenuAction::Quit;
    return TrayMenuAction::None;
}

// For example, [Other, Separator, Separator, Reload, Other, Separator] gives [true, true, false,
// false, true, false]. The run of separators keeps only its first, Reload goes, and the trailing
// separator is never followed by a kept item.
std::vector<bool> page_menu_kept(std::span<const PageMenuItem> items) {
    std::vector<bool> kept(items.size(), false);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t separator = kNone;  // kept only when an item follows it
    bool any = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        switch (items[i]) {
            case PageMenuItem::GoBack:
            case PageMenuItem::GoForward:
            case PageMenuItem::Stop:
            case PageMenuItem::Reload:
            case PageMenuItem::OpenInNewWindow:
            case PageMenuItem::Download:
            case PageMenuItem::Unnamed: break;
            case PageMenuItem::Separator:
                // A separator before any kept item is never recorded, and only the first of a run
                // is remembered, so runs collapse to one.
                if (any && separator == kNone) separator = i;
                break;
            case PageMenuItem::Other:
                if (separator != kNone) kept[separator] = true;
                separator = kNone;
                kept[i] = true;
                any = true;
                break;
        }
    }
    return kept;
}

CloseDecision close_request_decision(const Result<model::PersistedState>& loaded, const TrayIconState& tray) {
    // The tray is consulted only when the setting is on; a failed load closes whatever the tray
    // shows.
    if (!loaded || !loaded.value().settings.minimizeToTray) return CloseDecision::Close;
    return tray.visible ? CloseDecision::HideToTray : CloseDecision::Minimize;
}

std::string close_minimize_reason(const TrayIconState& tray) {
    std::string why;
    switch (tray.kind) {
        case TrayIconKind::Indicator: why = "the tray indicator is not registered with a StatusNotifier watcher"; break;
        case TrayIconKind::StatusIcon: why = "the fallback tray icon is not embedded in a system tray"; break;
        case TrayIconKind::None: why = "there is no tray icon"; break;
    }
    return "minimizeToTray is on but no tray icon is visible (" + why +
           "): minimizing the window instead of hiding it";
}

std::optional<std::filesystem::path> single_instance_folder(const char* xdg_runtime_dir,
                                                            const Result<std::filesystem::path>& cache_folder) {
    // An empty or relative path, or one that is not a folder (the error code keeps the check from
    // throwing), falls through to the cache folder.
    if (xdg_runtime_dir && *xdg_runtime_dir) {
        std::filesystem::path runtime(xdg_runtime_dir);
        std::error_code ec;
        if (runtime.is_absolute() && std::filesystem::is_directory(runtime, ec)) return runtime;
    }
    if (cache_folder) return cache_folder.value();
    return std::nullopt;
}

bool session_bus_configured(const char* address, const char* xdg_runtime_dir) {
    // A non-empty address decides on its own, and only this program's own marker counts as no bus;
    // the socket is looked for only when no address is set.
    if (address && *address) return std::string_view(address) != kNoSessionBusAddress;
    if (!xdg_runtime_dir || !*xdg_runtime_dir) return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(xdg_runtime_dir) / "bus", ec);
}

std::optional<std::string> sync_launch_at_startup(const Result<model::PersistedState>& loaded,
                                                  const std::function<Result<void>(bool)>& sync) {
    // A load failure and a successful sync both give nullopt, so the caller prints a line only
    // when the sync itself fails.
    if (!loaded) return std::nullopt;
    auto synced = sync(loaded.value().settings.launchOnStartup);
    if (synced) return std::nullopt;
    return "Could not sync launch-on-startup state: " + format_app_error(synced.error());
}

bool theme_is_light(std::string_view theme, bool desktop_prefers_dark) {
    // Any value other than "light" or "system", unknown ones included, opens dark.
    if (theme == "system") return !desktop_prefers_dark;
    return theme == "light";
}

bool desktop_prefers_dark(bool prefer_dark_setting, std::string_view gtk_theme_name) {
    if (prefer_dark_setting) return true;
    // The comparison is case-sensitive: "Arc-Dark" and "Adwaita:dark" count, "Adwaita-DARK" does
    // not.
    for (std::string_view suffix : {"-dark", "-Dark", ":dark"})
        if (gtk_theme_name.ends_with(suffix)) return true;
    return false;
}

config::Rgb startup_background(const config::ThemeBackground& colours, const Result<model::PersistedState>& loaded,
                               bool desktop_dark) {
    std::string theme = loaded ? loaded.value().settings.theme : model::AppSettings{}.theme;
    return theme_is_light(theme, desktop_dark) ? colours.light : colours.dark;
}

std::string stored_theme_script(const Result<model::PersistedState>& loaded) {
    // Caught here: a failure in it must not stop the bridge script that follows.
    std::string js = "try {\nObject.defineProperty(window, '__VELKIN_STORED_THEME__', { value: ";
    // JSON quoting turns any stored string into a valid script literal, and defineProperty with
    // only `value` leaves the property read-only.
    json::append_quoted(js, loaded ? loaded.value().settings.theme : model::AppSettings{}.theme);
    js += " });\n";
    js += config::stored_theme_js();
    js += "} catch (error) {\n  console.error(error);\n}\n";
    return js;
}

void show_main_window(WindowControl* window) {
    if (!window) return;
    // Each step is tried even when the one before it failed.
    try { window->show(); } catch (const std::exception&) {}
    try { window->restore(); } catch (const std::exception&) {}
    try { window->focus(); } catch (const std::exception&) {}
}

std::vector<FontFamilyAlias> absent_font_family_aliases(std::span<const std::string_view> stack,
                                                        const std::function<FontFamilyProbe(std::string_view)>& probe) {
    // For example, with [A, B, "sans-serif"], suppose A and B match a font outside their own
    // strong families and "sans-serif" matches "DejaVu Sans". Then A and B both get aliases to
    // "DejaVu Sans". If the first family is accepted, the result is empty.
    std::vector<std::string_view> absent;
    for (std::string_view family : stack) {
        FontFamilyProbe found = probe(family);
        // A generic family is accepted whenever anything matched; a named family only when the
        // matched font is one of its own strong families, compared by key.
        bool accepted = !found.matched.empty() &&
                        (is_generic_family(family) ||
                         std::any_of(found.strong_families.begin(), found.strong_families.end(),
                                     [&](const std::string& f) { return family_key(f) == family_key(found.matched); }));
        if (!accepted) {
            absent.push_back(family);
            continue;
        }
        std::vector<FontFamilyAlias> aliases;
        for (std::string_view lacking : absent) aliases.push_back({std::string(lacking), found.matched});
        return aliases;
    }
    return {};
}

std::string font_alias_config(std::string_view base_config, const std::vector<FontFamilyAlias>& aliases) {
    std::string out =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<!-- Written by Velkin at each start for its own window. -->\n"
        "<fontconfig>\n  <include ignore_missing=\"no\">";
    // The configuration in force is pulled in by path as include text, with ignore_missing="no",
    // so the aliases are added on top of it.
    append_xml_text(out, base_config);
    out += "</include>\n";
    // The alias replaces the whole family list the configuration made of the
    // request: the web view checks each family left in it, one by one.
    for (const auto& alias : aliases) {
        // qual="first" tests only the first family of the pattern, the one the page asked for, and
        // assign_replace then drops the rest of the list.
        out += "  <match target=\"pattern\">\n    <test qual=\"first\" name=\"family\" compare=\"eq\"><string>";
        append_xml_text(out, alias.family);
        out += "</string></test>\n    <edit name=\"family\" mode=\"assign_replace\" binding=\"strong\"><string>";
        append_xml_text(out, alias.font);
        out += "</string></edit>\n  </match>\n";
    }
    out += "</fontconfig>\n";
    return out;
}

}  // namespace velkin::shell
