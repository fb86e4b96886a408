// The tray, close-request and start-up decisions of the desktop shell.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/page_scripts.hpp"
#include "desktop/shell_logic.hpp"

using namespace velkin;
using namespace velkin::shell;

namespace {

Result<model::PersistedState> state_with(bool minimize_to_tray, bool launch_on_startup) {
    model::PersistedState s;
    s.settings.minimizeToTray = minimize_to_tray;
    s.settings.launchOnStartup = launch_on_startup;
    return s;
}

// An I/O-kind load failure. The tests below use it to check each fallback: a close request still
// closes, the start-up background and the theme handed to the page fall back to dark, and the
// login sync is skipped without a message.
Result<model::PersistedState> unreadable() { return AppError::io("Permission denied (os error 13)"); }

}  // namespace

// Of these eight rows, only a left-button click at its release (state Up) returns true. A left
// press, a right or middle release, a left double click and the hover kinds Enter, Move and Leave
// all leave the window as it is.
TEST(ShellLogic, OnlyALeftClickReleaseShowsTheWindow) {
    struct Case {
        TrayIconEvent event;
        bool shows;
    };
    const Case cases[] = {
        {{TrayEventKind::Click, MouseButton::Left, ButtonState::Up}, true},
        {{TrayEventKind::Click, MouseButton::Left, ButtonState::Down}, false},
        {{TrayEventKind::Click, MouseButton::Right, ButtonState::Up}, false},
        {{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up}, false},
        {{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
        {{TrayEventKind::Enter, MouseButton::Left, ButtonState::Up}, false},
        {{TrayEventKind::Move, MouseButton::Left, ButtonState::Up}, false},
        {{TrayEventKind::Leave, MouseButton::Left, ButtonState::Up}, false},
    };
    // The cases carry no label, so the traced index names the failing row.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tray_event_shows_main_window(cases[i].event), cases[i].shows);
    }
}

// Ids must match exactly. An empty id, the visible text "Quit", a trailing space, a change of case
// or an unrelated id all map to None, so only the two constant ids trigger an action.
TEST(ShellLogic, TrayMenuItemsMapToTheirActions) {
    EXPECT_EQ(kTrayOpenItem.id, "tray-open");
    EXPECT_EQ(kTrayOpenItem.text, "Open Velkin");
    EXPECT_EQ(kTrayQuitItem.id, "tray-quit");
    EXPECT_EQ(kTrayQuitItem.text, "Quit");
    EXPECT_EQ(tray_menu_action("tray-open"), TrayMenuAction::ShowMainWindow);
    EXPECT_EQ(tray_menu_action("tray-quit"), TrayMenuAction::Quit);
    for (const char* other : {"", "Quit", "tray-quit ", "TRAY-OPEN", "velkin-tray"})
        EXPECT_EQ(tray_menu_action(other), TrayMenuAction::None) << other;
}

// page_menu_kept returns one flag per item, in the same order. In these rows Other is kept, while
// OpenInNewWindow, Download, GoBack, GoForward, Stop, Reload and Unnamed are dropped. A separator
// is kept only with a kept item before it and another after it, and only one per gap. Trace:
// Other, Separator, Reload, Separator, Other keeps the first separator and drops Reload and the
// now redundant second separator, giving true, true, false, false, true.
TEST(ShellLogic, ThePageMenuOffersOnlyWhatTheWindowDoes) {
    using enum PageMenuItem;
    struct Case {
        const char* name;
        std::vector<PageMenuItem> items;
        std::vector<bool> kept;
    };
    // The link and image rows are the menus WebKit gives this window: open link,
    // in a new window, download, copy address; open image in a new window, save
    // it, copy it, copy its address; inspect with developer tools on.
    const Case cases[] = {
        {"a link: open in place and copy its address", {Other, OpenInNewWindow, Download, Other},
         {true, false, false, true}},
        {"an image: copy it and its address", {OpenInNewWindow, Download, Other, Other, Separator, Other},
         {false, false, true, true, true, true}},
        {"an image in a link",
         {Other, OpenInNewWindow, Download, Other, Separator, OpenInNewWindow, Download, Other, Other},
         {true, false, false, true, true, false, false, true, true}},
        {"nothing left but separators: no menu", {OpenInNewWindow, Download, Separator, OpenInNewWindow, Download},
         {false, false, false, false, false}},
        {"a separator after dropped items only", {Other, Separator, OpenInNewWindow, Download, Separator, Other},
         {true, true, false, false, false, true}},
        {"a plain spot: nothing left, no menu", {GoBack, GoForward, Stop, Reload}, {false, false, false, false}},
        {"with developer tools: only inspect", {GoBack, GoForward, Reload, Separator, Other},
         {false, false, false, false, true}},
        {"a text field keeps every editing item", {Other, Other, Other, Other, Separator, Other, Separator, Other},
         {true, true, true, true, true, true, true, true}},
        {"a selection's copy ahead of the navigation", {Other, Separator, GoBack, GoForward, Reload},
         {true, false, false, false, false}},
        {"selected words: copy, not a link with a highlight", {Other, Unnamed}, {true, false}},
        {"selected words with developer tools: copy and inspect", {Other, Unnamed, Separator, Other},
         {true, false, true, true}},
        {"nothing but an unnamed item: no menu", {Unnamed}, {false}},
        {"one separator between the items kept", {Other, Separator, Reload, Separator, Other},
         {true, true, false, false, true}},
        {"no items", {}, {}},
    };
    // Each row's name goes into the trace, so a failure says which menu went wrong.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page_menu_kept(c.items), c.kept);
    }
}

// From these rows, HideToTray needs minimizeToTray on and a tray icon of either kind whose visible
// flag is true. With the setting on but no visible icon the window is minimised. With it off, or
// with a default state, the window closes whatever the tray, and a load failure also closes.
TEST(ShellLogic, CloseHidesOnlyToAVisibleTrayIconElseMinimises) {
    const TrayIconState shown_indicator{TrayIconKind::Indicator, true};
    const TrayIconState shown_status{TrayIconKind::StatusIcon, true};
    const TrayIconState unregistered{TrayIconKind::Indicator, false};
    const TrayIconState unembedded{TrayIconKind::StatusIcon, false};
    // A default-constructed tray state counts as no visible icon, and the reason test below shows
    // it reports that there is no tray icon at all.
    const TrayIconState none{};
    struct Case {
        Result<model::PersistedState> loaded;
        TrayIconState tray;
        CloseDecision decision;
    };
    const Case cases[] = {
        {state_with(true, false), shown_indicator, CloseDecision::HideToTray},
        {state_with(true, false), shown_status, CloseDecision::HideToTray},
        // No tray host: a hidden window could never come back.
        {state_with(true, false), unregistered, CloseDecision::Minimize},
        {state_with(true, false), unembedded, CloseDecision::Minimize},
        {state_with(true, false), none, CloseDecision::Minimize},
        {state_with(false, true), shown_indicator, CloseDecision::Close},
        {state_with(false, true), none, CloseDecision::Close},
        {model::PersistedState{}, shown_status, CloseDecision::Close},  // defaults
        // A state that cannot be read never keeps the user from closing.
        {unreadable(), shown_indicator, CloseDecision::Close},
        {unreadable(), none, CloseDecision::Close},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(close_request_decision(cases[i].loaded, cases[i].tray), cases[i].decision);
    }
}

// The text names the missing icon by its kind. The indicator text is compared whole; the other two
// only by a key phrase, so the rest of their wording may change without breaking this test.
TEST(ShellLogic, TheMinimiseLogLineSaysWhichTrayIsMissing) {
    EXPECT_EQ(close_minimize_reason({TrayIconKind::Indicator, false}),
              "minimizeToTray is on but no tray icon is visible (the tray indicator is not registered with a "
              "StatusNotifier watcher): minimizing the window instead of hiding it");
    EXPECT_NE(close_minimize_reason({TrayIconKind::StatusIcon, false}).find("fallback tray icon is not embedded"),
              std::string::npos);
    EXPECT_NE(close_minimize_reason({}).find("there is no tray icon"), std::string::npos);
}

// Per these rows, a non-empty address counts as configured unless it equals kNoSessionBusAddress.
// With no address or an empty one, a runtime folder holding an entry named bus is needed, and a
// null or empty runtime folder gives false.
TEST(ShellLogic, ASessionBusIsConfiguredByAnAddressOrTheRuntimeSocket) {
    // The process id in the folder name keeps parallel test processes from sharing the fake
    // runtime folder.
    auto runtime = std::filesystem::temp_directory_path() / ("velkin-bus-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    const std::string with_socket = runtime.string();
    const std::string empty_runtime = (runtime / "empty").string();
    std::filesystem::create_directories(empty_runtime);
    { std::ofstream(runtime / "bus") << ""; }
    const struct {
        const char* address;
        const char* runtime;
        bool configured;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", nullptr, true},
        {nullptr, with_socket.c_str(), true},
        {"", with_socket.c_str(), true},
        {nullptr, empty_runtime.c_str(), false},
        {nullptr, nullptr, false},
        {"", "", false},
        // The address this program sets when it found none stays "none" for
        // later looks, and for a new copy started by the program's own update.
        {kNoSessionBusAddress, with_socket.c_str(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_bus_configured(c.address, c.runtime), c.configured)
            << (c.address ? c.address : "(no address)") << " / " << (c.runtime ? c.runtime : "(no runtime)");
    // EXPECT failures do not return early, so this removal still runs when a row fails.
    std::filesystem::remove_all(runtime);
}

// Per these checks, the runtime folder is used when it names an existing folder. A null, empty,
// relative or missing one falls back to the cache folder, and nullopt comes back only when neither
// can be used.
TEST(ShellLogic, TheInstanceLockLivesInTheRuntimeFolderElseTheCacheFolder) {
    auto tmp = std::filesystem::temp_directory_path();
    Result<std::filesystem::path> cache = std::filesystem::path("/home/u/.cache/com.velkin.desktop");
    Result<std::filesystem::path> no_cache = AppError::path_resolution("no HOME");
    EXPECT_EQ(single_instance_folder(tmp.c_str(), cache), tmp);
    EXPECT_EQ(single_instance_folder(nullptr, cache), cache.value());
    EXPECT_EQ(single_instance_folder("", cache), cache.value());
    EXPECT_EQ(single_instance_folder("relative/run", cache), cache.value());
    EXPECT_EQ(single_instance_folder((tmp / "velkin-no-such-folder").c_str(), cache), cache.value());
    EXPECT_EQ(single_instance_folder(tmp.c_str(), no_cache), tmp);
    // With no runtime folder and a failed cache lookup there is nowhere for the lock, so the
    // result is empty rather than an error.
    EXPECT_EQ(single_instance_folder(nullptr, no_cache), std::nullopt);
}

// A stored "light" is light and "dark" is dark whatever the desktop says. "system" follows the
// desktop's dark flag, and an unknown or empty theme is treated as dark.
TEST(ShellLogic, TheWindowOpensInTheStoredThemesBackground) {
    struct Case {
        std::string_view theme;
        bool desktop_dark;
        bool light;
    };
    const Case cases[] = {
        {"dark", false, false}, {"dark", true, false},  {"light", true, true}, {"light", false, true},
        {"system", false, true}, {"system", true, false}, {"blue", false, false}, {"", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(theme_is_light(c.theme, c.desktop_dark), c.light) << c.theme;

    // The first argument forces dark on its own; otherwise the theme name decides. The rows accept
    // names ending in dark after a hyphen or colon, in either case, and reject an empty name or
    // one that only begins with dark.
    EXPECT_TRUE(desktop_prefers_dark(true, "Adwaita"));
    EXPECT_TRUE(desktop_prefers_dark(false, "Adwaita-dark"));
    EXPECT_TRUE(desktop_prefers_dark(false, "Breeze-Dark"));
    EXPECT_TRUE(desktop_prefers_dark(false, "Adwaita:dark"));
    EXPECT_FALSE(desktop_prefers_dark(false, "Adwaita"));
    EXPECT_FALSE(desktop_prefers_dark(false, "darkness"));
    EXPECT_FALSE(desktop_prefers_dark(false, ""));

    // Two distinct colours, so picking the wrong member of the pair fails the comparison.
    const config::ThemeBackground colours{{1, 2, 3}, {250, 251, 252}};
    // Wraps a state with only the theme set in a successful Result, as a load would return it.
    auto with_theme = [](std::string theme) {
        model::PersistedState s;
        s.settings.theme = std::move(theme);
        return Result<model::PersistedState>(s);
    };
    // The desktop flag is ignored for a stored light or dark theme and decides only for "system".
    EXPECT_EQ(startup_background(colours, with_theme("light"), true), colours.light);
    EXPECT_EQ(startup_background(colours, with_theme("dark"), false), colours.dark);
    EXPECT_EQ(startup_background(colours, with_theme("system"), false), colours.light);
    EXPECT_EQ(startup_background(colours, with_theme("system"), true), colours.dark);
    // No state yet, or one that cannot be read: the default theme (dark).
    EXPECT_EQ(startup_background(colours, unreadable(), false), colours.dark);
    EXPECT_EQ(startup_background(colours, model::PersistedState{}, false), colours.dark);
}

// stored_theme_script builds one script. It defines a window property holding the theme as a
// quoted string, then appends the embedded painting script. All of it sits inside try and catch,
// so an error is logged to the console.
TEST(ShellLogic, ThePageIsHandedTheStoredThemeAsAQuotedText) {
    auto with_theme = [](std::string theme) {
        model::PersistedState s;
        s.settings.theme = std::move(theme);
        return Result<model::PersistedState>(s);
    };
    // The value, then the painting script, all inside one guard.
    const std::string head = "try {\nObject.defineProperty(window, '__VELKIN_STORED_THEME__', { value: ";
    const std::string tail =
        " });\n" + std::string(config::stored_theme_js()) + "} catch (error) {\n  console.error(error);\n}\n";
    EXPECT_EQ(stored_theme_script(with_theme("light")), head + "\"light\"" + tail);
    EXPECT_EQ(stored_theme_script(with_theme("system")), head + "\"system\"" + tail);
    // The state file is outside input: it stays one string literal.
    EXPECT_EQ(stored_theme_script(with_theme("\"});alert(1);//\n")), head + "\"\\\"});alert(1);//\\n\"" + tail);
    // A state that cannot be read hands the page the default theme, "dark".
    EXPECT_EQ(stored_theme_script(unreadable()), head + "\"dark\"" + tail);
    // The embedded file is the one the browser specs load; it reads the value
    // and waits for the document element where there is none yet.
    EXPECT_NE(config::stored_theme_js().find("window.__VELKIN_STORED_THEME__"), std::string_view::npos);
    EXPECT_NE(config::stored_theme_js().find("new MutationObserver"), std::string_view::npos);
    // The tail puts the closing brace straight after the embedded script, so this trailing newline
    // keeps that brace off the script's last line.
    EXPECT_TRUE(config::stored_theme_js().ends_with("\n"));
}

// sync_launch_at_startup passes the stored launchOnStartup value to the given callback and returns
// nullopt on success; a default state passes true.
TEST(ShellLogic, StartUpSyncsLaunchAtLoginFromTheStoredSetting) {
    std::vector<bool> calls;
    auto ok_sync = [&](bool on) -> Result<void> {
        calls.push_back(on);
        return {};
    };
    EXPECT_EQ(sync_launch_at_startup(state_with(false, true), ok_sync), std::nullopt);
    EXPECT_EQ(sync_launch_at_startup(state_with(false, false), ok_sync), std::nullopt);
    EXPECT_EQ(sync_launch_at_startup(model::PersistedState{}, ok_sync), std::nullopt);  // first start: on
    // One call per successful load, in order, each carrying that state's launchOnStartup flag;
    // minimizeToTray has no effect on it.
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));

    // A state that cannot be loaded: no sync and no message.
    calls.clear();
    EXPECT_EQ(sync_launch_at_startup(unreadable(), ok_sync), std::nullopt);
    EXPECT_TRUE(calls.empty());

    auto failing = [](bool) -> Result<void> {
        return AppError::message("Could not enable launch on startup: read-only file system");
    };
    // The callback's error text comes back behind a fixed prefix, as an optional string rather
    // than an error Result.
    EXPECT_EQ(sync_launch_at_startup(state_with(false, true), failing),
              "Could not sync launch-on-startup state: Could not enable launch on startup: read-only file system");
}

// show_main_window calls show, restore and focus in that order. An exception from show is caught
// and the other two steps still run; a null window makes no call at all.
TEST(ShellLogic, ShowingTheWindowShowsRestoresAndFocusesEvenAfterAFailure) {
    // A WindowControl that records each call and can be made to throw from show.
    struct Recorder : WindowControl {
        std::vector<std::string> steps;
        bool fail_show = false;
        void show() override {
            steps.push_back("show");
            if (fail_show) throw std::runtime_error("show failed");
        }
        void restore() override { steps.push_back("restore"); }
        void focus() override { steps.push_back("focus"); }
    } window;
    show_main_window(&window);
    EXPECT_EQ(window.steps, (std::vector<std::string>{"show", "restore", "focus"}));

    window.steps.clear();
    window.fail_show = true;
    show_main_window(&window);
    EXPECT_EQ(window.steps, (std::vector<std::string>{"show", "restore", "focus"}));

    show_main_window(nullptr);  // no main window: nothing happens
}
