/*
 * Creates the process's single tray presence on Linux. It uses an AppIndicator when a
 * StatusNotifier watcher owns its D-Bus name, and a deprecated GtkStatusIcon otherwise. Both paths
 * share a TrayState kept in a global that Tray::state reads later, and one reference-sunk menu
 * built before either icon. Menu activations pass the id stored on each item to the handlers.
 * Status-icon presses and releases are mapped into TrayIconEvent values, while the indicator path
 * connects no click handlers and relies on its attached menu.
 */
#include "lib/tray.hpp"

#include <filesystem>

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/fs.hpp"

namespace velkin::shell {
namespace {

// Allocated once by Tray::create and never freed. Each create call sets at most one of indicator
// and status.
struct TrayState {
    TrayHandlers handlers;
    GtkWidget* menu = nullptr;
    AppIndicator* indicator = nullptr;
    GtkStatusIcon* status = nullptr;
};

TrayState* g_tray = nullptr;

// Key under which each menu item keeps its own copy of the item id, which g_free releases along
// with the widget.
constexpr const char* kItemIdKey = "velkin-tray-item";

void on_menu_item(GtkMenuItem* item, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    // An item without an id, or a missing menu handler, is ignored.
    if (id && state->handlers.on_menu_event) state->handlers.on_menu_event(id);
}

GtkWidget* menu_item(TrayState* state, const TrayMenuItem& entry) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strndup(entry.id.data(), entry.id.size()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), state);
    gtk_widget_set_sensitive(item, TRUE);
    return item;
}

GtkWidget* build_menu(TrayState* state) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(state, kTrayOpenItem));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(state, kTrayQuitItem));
    gtk_widget_show_all(menu);
    // Takes ownership of the floating reference, so the menu stays alive while the indicator holds
    // it or the status icon pops it up later.
    g_object_ref_sink(menu);
    return menu;
}

// Is a StatusNotifier host (the modern tray protocol) on the session bus?
bool status_notifier_available() {
    // When session_bus_configured rejects the two environment values, this returns false without
    // trying to connect.
    if (!session_bus_configured(g_getenv("DBUS_SESSION_BUS_ADDRESS"), g_getenv("XDG_RUNTIME_DIR"))) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    // Asks the bus daemon whether org.kde.StatusNotifierWatcher has an owner, waiting at most 500
    // ms. Any call error counts as no host.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500,
        nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        if (error) g_error_free(error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::optional<std::string> create_indicator(TrayState* state, GdkPixbuf* icon, const std::string& icon_dir) {
    std::string icon_name;
    // The pixbuf is written as velkin-tray.png in icon_dir so the indicator can find it by icon
    // name. A failed save leaves icon_name empty, and the indicator is created with an empty icon
    // name.
    if (icon) {
        // A folder that cannot be made fails the save below, which is handled.
        (void)platform::fs::create_directories(icon_dir);
        std::string file = (std::filesystem::path(icon_dir) / "velkin-tray.png").string();
        GError* error = nullptr;
        if (gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr)) {
            icon_name = "velkin-tray";
        } else if (error) {
            g_error_free(error);
        }
    }
    AppIndicator* indicator = app_indicator_new(std::string(kTrayIconId).c_str(), icon_name.c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return "the tray indicator could not be created";
    // The theme path is set only when the icon file was saved.
    if (!icon_name.empty()) app_indicator_set_icon_theme_path(indicator, icon_dir.c_str());
    app_indicator_set_title(indicator, std::string(kTrayTooltip).c_str());
    app_indicator_set_menu(indicator, GTK_MENU(state->menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    state->indicator = indicator;  // kept for the life of the process
    return std::nullopt;
}

// GDK button 1 maps to left and 2 to middle. Every other number, 3 included, is treated as right.
MouseButton button_of(guint button) {
    switch (button) {
        case 1: return MouseButton::Left;
        case 2: return MouseButton::Middle;
        default: return MouseButton::Right;
    }
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

gboolean on_status_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    TrayIconEvent e;
    // The second press of a double click arrives as GDK_2BUTTON_PRESS and is reported as
    // DoubleClick. Every press is Down, so under tray_event_shows_main_window a press never brings
    // the window back.
    e.kind = event->type == GDK_2BUTTON_PRESS ? TrayEventKind::DoubleClick : TrayEventKind::Click;
    e.button = button_of(event->button);
    e.state = ButtonState::Down;
    if (state->handlers.on_icon_event) state->handlers.on_icon_event(e);
    // Returning FALSE leaves the event to other handlers instead of consuming it.
    return FALSE;
}

gboolean on_status_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    // Every release is reported as a plain Click, so a left release also follows a double click.
    TrayIconEvent e{TrayEventKind::Click, button_of(event->button), ButtonState::Up};
    if (state->handlers.on_icon_event) state->handlers.on_icon_event(e);
    return FALSE;
}

// The platform's menu gesture (the right button).
void on_status_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    // Pops up, at the pointer, the same menu built for the tray. The button and time arguments are
    // ignored.
    gtk_menu_popup_at_pointer(GTK_MENU(state->menu), nullptr);
}

std::optional<std::string> create_status_icon(TrayState* state, GdkPixbuf* icon) {
    // Without a pixbuf, the icon is created with no image.
    GtkStatusIcon* status = icon ? gtk_status_icon_new_from_pixbuf(icon) : gtk_status_icon_new();
    if (!status) return "the tray icon could not be created";
    gtk_status_icon_set_name(status, std::string(kTrayIconId).c_str());
    gtk_status_icon_set_title(status, std::string(kTrayTooltip).c_str());
    gtk_status_icon_set_tooltip_text(status, std::string(kTrayTooltip).c_str());
    g_signal_connect(status, "button-press-event", G_CALLBACK(on_status_press), state);
    g_signal_connect(status, "button-release-event", G_CALLBACK(on_status_release), state);
    g_signal_connect(status, "popup-menu", G_CALLBACK(on_status_popup), state);
    gtk_status_icon_set_visible(status, TRUE);
    state->status = status;
    return std::nullopt;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

// The state is published in g_tray before the menu is built, so Tray::state sees it even when
// creation fails. Errors come back as text, and nullopt means success.
std::optional<std::string> Tray::create(GdkPixbuf* icon, const std::string& icon_dir, TrayHandlers handlers) {
    auto* state = new TrayState{std::move(handlers)};  // lives as long as the process
    g_tray = state;
    state->menu = build_menu(state);
    if (!state->menu) return "the tray menu could not be built";
    if (status_notifier_available()) return create_indicator(state, icon, icon_dir);
    return create_status_icon(state, icon);
}

// Returns the default state when create never ran. An indicator counts as visible only while its
// connected property is true, and a status icon only while it is both embedded and visible.
TrayIconState Tray::state() {
    TrayIconState now;
    if (!g_tray) return now;
    if (g_tray->indicator) {
        now.kind = TrayIconKind::Indicator;
        gboolean connected = FALSE;
        g_object_get(g_tray->indicator, "connected", &connected, nullptr);
        now.visible = connected;
    } else if (g_tray->status) {
        now.kind = TrayIconKind::StatusIcon;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        now.visible = gtk_status_icon_is_embedded(g_tray->status) && gtk_status_icon_get_visible(g_tray->status);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return now;
}

}  // namespace velkin::shell
