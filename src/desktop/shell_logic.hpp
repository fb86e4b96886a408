#pragma once
// The shell's decisions about the tray, the main window and start-up, kept
// free of GTK so they can be tested directly. The window code only maps
// toolkit events onto these types and carries out the answers.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "model/error.hpp"
#include "model/records.hpp"

namespace velkin::shell {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kFatalExitCode = 101;

struct TrayMenuItem {
    std::string_view id;
    std::string_view text;
};
inline constexpr TrayMenuItem kTrayOpenItem{"tray-open", "Open Velkin"};
inline constexpr TrayMenuItem kTrayQuitItem{"tray-quit", "Quit"};
// The tray menu from top to bottom, for every tray that shows it; an entry
// with no id is a separator.
inline constexpr TrayMenuItem kTrayMenu[] = {kTrayOpenItem, {}, kTrayQuitItem};
inline constexpr std::string_view kTrayIconId = "velkin-tray";
inline constexpr std::string_view kTrayTooltip = "Velkin";

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

// Only a left click, on release, brings the window back; everything else
// (the menu gesture included) is left to the tray itself.
bool tray_event_shows_main_window(const TrayIconEvent& event);

enum class TrayMenuAction { None, ShowMainWindow, Quit };
TrayMenuAction tray_menu_action(std::string_view item_id);

// What the tray shows right now: the indicator counts only once it is
// registered with a StatusNotifier watcher, the fallback icon only once a
// system tray has embedded it.
enum class TrayIconKind { None, Indicator, StatusIcon };
struct TrayIconState {
    TrayIconKind kind = TrayIconKind::None;
    bool visible = false;
};

// The items of the page's right-click menu (WebKit's own), as far as the
// window tells them apart: "Open ... in New Window" of a link, an image, a
// frame or a medium is OpenInNewWindow, "Download Linked File", "Save Image
// As" and the other downloads are Download, and an item with no action of
// WebKit's API is Unnamed: on selected words that is "Copy Link with
// Highlight", a link to the page's address, which is never on the web here,
// so WebKit always greys it out.
enum class PageMenuItem { GoBack, GoForward, Stop, Reload, OpenInNewWindow, Download, Unnamed, Separator, Other };

// A desktop program's window offers no page navigation, and this one opens
// no second window and takes no download: of the page's right-click menu,
// back, forward, stop, reload, the new-window items, the downloads and the
// unnamed items go and the rest (the editing items a text field needs,
// copying selected words, spelling, opening a link in place, copying a link,
// an image or its address) stay, with no separator left at either end or
// twice in a row. One flag per item, true for one kept; none kept means no
// menu is shown.
std::vector<bool> page_menu_kept(std::span<const PageMenuItem> items);

enum class CloseDecision { Close, HideToTray, Minimize };

// A close request reads the state file each time. `minimizeToTray` keeps the
// process in the tray, but a hidden window with no visible tray icon could
// never be brought back, so then the window is minimised instead. A state
// that cannot be loaded lets the close go ahead.
CloseDecision close_request_decision(const Result<model::PersistedState>& loaded, const TrayIconState& tray);

// The log line for a close that minimises instead of hiding.
std::string close_minimize_reason(const TrayIconState& tray);

// Where the lock file and the local socket of the one running copy live:
// $XDG_RUNTIME_DIR when it names an absolute folder, else the cache folder.
std::optional<std::filesystem::path> single_instance_folder(const char* xdg_runtime_dir,
                                                            const Result<std::filesystem::path>& cache_folder);

// The session bus address this program sets when there is no session bus,
// so GTK, WebKit and WebKit's processes fail at once instead of each trying
// to start a bus (dbus-launch) while the window is made.
inline constexpr const char* kNoSessionBusAddress = "disabled:";

// Is there a session bus to ask: an address other than kNoSessionBusAddress,
// or the usual socket in $XDG_RUNTIME_DIR? Without one GLib would try to
// start a bus, which costs start-up time.
bool session_bus_configured(const char* address, const char* xdg_runtime_dir);

// Start-up's launch-at-login step: with a loaded state, calls `sync` with the
// stored `launchOnStartup`; a load error skips it silently. Returns the line
// to print on standard error when the sync fails.
std::optional<std::string> sync_launch_at_startup(const Result<model::PersistedState>& loaded,
                                                  const std::function<Result<void>(bool)>& sync);

// Whether the stored `theme` opens in the light colours, as the page
// resolves it: "light" is light, "system" follows the desktop, anything
// else (the default "dark" among them) is dark.
bool theme_is_light(std::string_view theme, bool desktop_prefers_dark);

// The desktop's preference as WebKitGTK reads it for the page's
// prefers-color-scheme: the prefer-dark setting, or a dark variant of the
// GTK theme ("Adwaita-dark", "Adwaita:dark").
bool desktop_prefers_dark(bool prefer_dark_setting, std::string_view gtk_theme_name);

// The background of the window before the page paints, from the loaded
// state (the default theme when it cannot be loaded).
config::Rgb startup_background(const config::ThemeBackground& colours, const Result<model::PersistedState>& loaded,
                               bool desktop_dark);

// The script the window runs in the page before the page's own scripts: it
// hands over the stored `theme` (the default when the state cannot be
// loaded) as window.__VELKIN_STORED_THEME__ and paints it on the document
// element (ui/injected/storedTheme.js), so the page's loading screen is in
// that theme from the first frame instead of waiting for the start-up
// snapshot. An exception in it is caught: the bridge script joined after it
// still runs.
std::string stored_theme_script(const Result<model::PersistedState>& loaded);

// The page's two font stacks, as its style sheet names them, in order.
inline constexpr std::string_view kPageSansFonts[] = {"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto",
                                                       "Helvetica", "Arial", "sans-serif"};
inline constexpr std::string_view kPageMonoFonts[] = {"ui-monospace", "SFMono-Regular", "Menlo", "Monaco",
                                                       "Consolas", "Liberation Mono", "Courier New", "monospace"};

// What fontconfig makes of a request for one family: the family of the font
// it picks, and the families the request still names once configured,
// before fontconfig's weak defaults (the family itself and its strong
// aliases).
struct FontFamilyProbe {
    std::string matched;
    std::vector<std::string> strong_families;
};

// An absent family of a stack and the family to answer it with at once.
struct FontFamilyAlias {
    std::string family;
    std::string font;
};

// The web view accepts a font for a named family only when it is that
// family or a strong alias of it, and works that out slowly for each family
// it lacks, for every font size and weight of the page. A family it lacks
// ahead of the first one it has ends in the same font as that one, so it may
// as well be named that font: one alias for each such family, none for the
// families after it. A stack with no family the web view accepts gets none.
std::vector<FontFamilyAlias> absent_font_family_aliases(std::span<const std::string_view> stack,
                                                        const std::function<FontFamilyProbe(std::string_view)>& probe);

// A fontconfig configuration: `base_config` (the one in force) and the aliases.
std::string font_alias_config(std::string_view base_config, const std::vector<FontFamilyAlias>& aliases);

// What bringing the main window forward does, in this order; a failed step
// does not stop the next one.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void show() = 0;
    virtual void restore() = 0;
    virtual void focus() = 0;
};

// `window` is null when there is no main window: nothing happens.
void show_main_window(WindowControl* window);

}  // namespace velkin::shell
