#pragma once
// The tray icon "velkin-tray" with its menu ("Open Velkin", "Quit").
//
// Where a StatusNotifier watcher runs (most current desktops), the icon is a
// status-notifier item this process serves on the session bus: the host's
// left click calls Activate, which shows the window, and the host shows the
// menu, exported over D-Bus, on its own menu gesture. Elsewhere it is a
// GtkStatusIcon, which reports each click: a left click (on release) shows
// the window and the menu opens on the right button.

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "desktop/shell_logic.hpp"

namespace velkin::shell {

struct TrayHandlers {
    std::function<void(const TrayIconEvent&)> on_icon_event;
    std::function<void(std::string_view item_id)> on_menu_event;
};

class Tray {
public:
    // `icon` may be null (no image). `icon_dir` is a folder the tray host
    // can read the image from. Returns an error text when it cannot be built.
    static std::optional<std::string> create(GdkPixbuf* icon, const std::string& icon_dir, TrayHandlers handlers);

    // Whether the icon can be seen right now (asked at each close request:
    // a tray host may come or go while the program runs).
    static TrayIconState state();

    // Puts what the process still owes the session bus (the answer to the
    // host's menu call) on the bus, before the process ends; waits a second
    // at most for a bus that reads nothing.
    static void flush();
};

}  // namespace velkin::shell
