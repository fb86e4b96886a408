/*
 * Implements the shell's tray, close and start-up decisions as plain functions over types that
 * have no toolkit dependency.
 */
#include "lib/shell_logic.hpp"

#include <exception>

namespace velkin::shell {

bool tray_event_shows_main_window(const TrayIconEvent& event) {
    // A press, a double click, or any right or middle button returns false.
    return event.kind == TrayEventKind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up;
}

TrayMenuAction tray_menu_action(std::string_view item_id) {
    if (item_id == kTrayOpenItem.id) return TrayMenuAction::ShowMainWindow;
    if (item_id == kTrayQuitItem.id) return TrayMenuAction::Quit;
    return TrayMenuAction::None;
}

CloseDecision close_request_decision(const Result<model::PersistedState>& loaded) {
    // A load error closes the window, since no minimizeToTray setting can be read.
    if (!loaded) return CloseDecision::Close;
    return loaded.value().settings.minimizeToTray ? CloseDecision::HideToTray : CloseDecision::Close;
}

std::optional<std::string> sync_launch_at_startup(const Result<model::PersistedState>& loaded,
                                                  const std::function<Result<void>(bool)>& sync) {
    // With no loaded state, sync is never called. A successful sync also yields nullopt, so only a
    // failed sync produces a line.
    if (!loaded) return std::nullopt;
    auto synced = sync(loaded.value().settings.launchOnStartup);
    if (synced) return std::nullopt;
    return "Could not sync launch-on-startup state: " + synced.error().display();
}

void show_main_window(WindowControl* window) {
    if (!window) return;
    // Each step is tried even when the one before it failed.
    try { window->show(); } catch (const std::exception&) {}
    try { window->restore(); } catch (const std::exception&) {}
    try { window->focus(); } catch (const std::exception&) {}
}

}  // namespace velkin::shell
