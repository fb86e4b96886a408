// The tray, close-request and start-up decisions of the desktop shell.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/shell_logic.hpp"

using namespace velkin;
using namespace velkin::shell;

namespace {

Result<model::PersistedState> state_with(bool minimize_to_tray, bool launch_on_startup) {
    model::PersistedState s;
    s.settings.minimizeToTray = minimize_to_tray;
    s.settings.launchOnStartup = launch_on_startup;
    return s;
}

Result<model::PersistedState> unreadable() { return AppError::io("Permission denied (os error 13)"); }

}  // namespace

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
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tray_event_shows_main_window(cases[i].event), cases[i].shows);
    }
}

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

TEST(ShellLogic, CloseHidesToTrayOnlyWhenTheStoredSettingSaysSo) {
    EXPECT_EQ(close_request_decision(state_with(true, false)), CloseDecision::HideToTray);
    EXPECT_EQ(close_request_decision(state_with(false, true)), CloseDecision::Close);
    // A state that cannot be read never keeps the user from closing.
    EXPECT_EQ(close_request_decision(unreadable()), CloseDecision::Close);
    EXPECT_EQ(close_request_decision(model::PersistedState{}), CloseDecision::Close);  // defaults
}

TEST(ShellLogic, StartUpSyncsLaunchAtLoginFromTheStoredSetting) {
    std::vector<bool> calls;
    auto ok_sync = [&](bool on) -> Result<void> {
        calls.push_back(on);
        return {};
    };
    EXPECT_EQ(sync_launch_at_startup(state_with(false, true), ok_sync), std::nullopt);
    EXPECT_EQ(sync_launch_at_startup(state_with(false, false), ok_sync), std::nullopt);
    EXPECT_EQ(sync_launch_at_startup(model::PersistedState{}, ok_sync), std::nullopt);  // first start: on
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));

    // A state that cannot be loaded: no sync and no message.
    calls.clear();
    EXPECT_EQ(sync_launch_at_startup(unreadable(), ok_sync), std::nullopt);
    EXPECT_TRUE(calls.empty());

    auto failing = [](bool) -> Result<void> {
        return AppError::message("Could not enable launch on startup: read-only file system");
    };
    EXPECT_EQ(sync_launch_at_startup(state_with(false, true), failing),
              "Could not sync launch-on-startup state: Could not enable launch on startup: read-only file system");
}

TEST(ShellLogic, ShowingTheWindowShowsRestoresAndFocusesEvenAfterAFailure) {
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
