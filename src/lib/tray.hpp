#pragma once
// The tray icon "velkin-tray" with its menu ("Open Velkin", "Quit").
//
// Where a StatusNotifier host runs (most current desktops), the icon is an
// Ayatana AppIndicator; those hosts open the menu on any click, so the left
// click cannot be told apart there. Elsewhere it is a GtkStatusIcon, which
// reports each click: a left click (on release) shows the window and the
// menu opens on the right button.

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "lib/shell_logic.hpp"

namespace velkin::shell {

struct TrayHandlers {
    std::function<void(const TrayIconEvent&)> on_icon_event;
    std::function<void(std::string_view item_id)> on_menu_event;
};

class Tray {
public:
    // `icon` may be null (no image). `icon_dir` is a folder the indicator
    // can read the image from. Returns an error text when it cannot be built.
    static std::optional<std::string> create(GdkPixbuf* icon, const std::string& icon_dir, TrayHandlers handlers);
};

}  // namespace velkin::shell
