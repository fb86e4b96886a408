#pragma once
// The shell's decisions about the tray, the main window and start-up, kept
// free of GTK so they can be tested directly. The window code only maps
// toolkit events onto these types and carries out the answers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

enum class CloseDecision { Close, HideToTray };

// A close request reads the state file each time. `minimizeToTray` keeps the
// process in the tray; a state that cannot be loaded lets the close go ahead.
CloseDecision close_request_decision(const Result<model::PersistedState>& loaded);

// Start-up's launch-at-login step: with a loaded state, calls `sync` with the
// stored `launchOnStartup`; a load error skips it silently. Returns the line
// to print on standard error when the sync fails.
std::optional<std::string> sync_launch_at_startup(const Result<model::PersistedState>& loaded,
                                                  const std::function<Result<void>(bool)>& sync);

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
