/*
 * Shows the program's tray icon and its two-entry menu in one of two ways, chosen once at start.
 * Where a StatusNotifier watcher owns its name on the session bus, the process serves a
 * StatusNotifierItem object plus a dbusmenu copy of the menu, and registers with the watcher each
 * time it appears. Otherwise it falls back to a GtkStatusIcon. Both ways share one TrayState,
 * reached by g_tray and passed as user data to every callback, and both send clicks and menu
 * choices to the same two handlers. The GTK menu is built in both cases, because a host that calls
 * ContextMenu gets it as a popup.
 */
#include "desktop/tray.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "platform/fs.hpp"

namespace velkin::shell {
namespace {

// Well-known names and paths from the StatusNotifier and dbusmenu protocols; kMenuPath is both the
// dbusmenu server's path and the value of the Menu property.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";

// Parsed once in create_item; it declares only readable properties, so the vtable below needs no
// setter.
constexpr const char* kItemIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The status-notifier item this process serves itself; the library that used
// to serve it offered no Activate, so a host's left click did nothing.
struct NotifierItem {
    // Session bus connection; flush() writes on it from another thread.
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    DbusmenuServer* menu = nullptr;
    std::string icon_name;        // empty without an image file
    std::string icon_theme_path;  // the folder holding that file
    GVariant* pixmap = nullptr;   // a(iiay): the image itself, for hosts that read no files
    bool registered = false;      // a watcher accepted the item
};

// Exactly one of item and status is set once create succeeds; Tray::state reads which one it is.
struct TrayState {
    TrayHandlers handlers;
    GtkWidget* menu = nullptr;
    NotifierItem* item = nullptr;
    GtkStatusIcon* status = nullptr;
};

TrayState* g_tray = nullptr;

// Key under which each menu item, GTK or dbusmenu, carries its own NUL-terminated copy of the
// entry id, freed with the item.
constexpr const char* kItemIdKey = "velkin-tray-item";

// A null id (an item with no data) or a missing handler is ignored.
void menu_event(TrayState* state, const char* id) {
    if (id && state->handlers.on_menu_event) state->handlers.on_menu_event(id);
}

void on_menu_item(GtkMenuItem* item, gpointer data) {
    menu_event(static_cast<TrayState*>(data), static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey)));
}

GtkWidget* menu_item(TrayState* state, const TrayMenuItem& entry) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strndup(entry.id.data(), entry.id.size()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), state);
    gtk_widget_set_sensitive(item, TRUE);
    return item;
}

// Entries with an empty id become separators. ref_sink makes TrayState own the menu, although it
// is never put into a container.
GtkWidget* build_menu(TrayState* state) {
    GtkWidget* menu = gtk_menu_new();
    for (const TrayMenuItem& entry : kTrayMenu) {
        GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new() : menu_item(state, entry);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    g_object_ref_sink(menu);
    return menu;
}

// GTK opens a menu from the event that asked for it (the pointer to grab, the
// time); a host's D-Bus call brings none, so a right-button press at the
// host's place on the screen stands in for it. A place off the screen (a
// host that knows none) opens the menu at the pointer.
void popup_menu_at(GtkMenu* menu, int x, int y) {
    // Off-screen test: with the default -1 from on_item_call, or any x at or past the root width,
    // the menu opens at the pointer's current position instead.
    GdkWindow* root = gdk_get_default_root_window();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root)));
    if (x < 0 || y < 0 || x >= gdk_window_get_width(root) || y >= gdk_window_get_height(root))
        gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    // The event keeps its own reference to the root window, which is released together with the
    // event at the end.
    press->button.window = GDK_WINDOW(g_object_ref(root));
    press->button.send_event = TRUE;
    press->button.time = GDK_CURRENT_TIME;
    press->button.button = GDK_BUTTON_SECONDARY;
    press->button.x = press->button.x_root = x;
    press->button.y = press->button.y_root = y;
    gdk_event_set_device(press, pointer);
    // A 1×1 rectangle at the point, with both gravities north-west, puts the menu's top-left
    // corner exactly there.
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(menu, root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, press);
    gdk_event_free(press);
}

// ---- the menu as the host shows it (dbusmenu) -------------------------------

struct ExportedChoice {
    // Holds a copy of the id, so it stays valid after the dbusmenu item is gone; the idle source's
    // destroy function deletes it.
    TrayState* state;
    std::string id;
};

// Acted on once the host's Event call has been answered: Quit ends the
// process, and the answer must be on the bus before it does.
void on_exported_item(DbusmenuMenuitem* item, guint, gpointer data) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (!id) return;
    // Default idle priority runs after the pending bus I/O, so the reply to the Event call goes
    // out before the handler runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            auto* choice = static_cast<ExportedChoice*>(p);
            menu_event(choice->state, choice->id.c_str());
            return G_SOURCE_REMOVE;
        },
        new ExportedChoice{static_cast<TrayState*>(data), id},
        [](gpointer p) { delete static_cast<ExportedChoice*>(p); });
}

// Mirrors menu_item: an empty id gives a separator with no label and no handler.
DbusmenuMenuitem* exported_item(TrayState* state, const TrayMenuItem& entry) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.id.empty()) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        return item;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(entry.text).c_str());
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strndup(entry.id.data(), entry.id.size()), g_free);
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_exported_item), state);
    return item;
}

// The root and each child are unreffed once attached, so the server's tree holds the only
// references.
DbusmenuServer* export_menu(TrayState* state) {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const TrayMenuItem& entry : kTrayMenu) {
        DbusmenuMenuitem* child = exported_item(state, entry);
        dbusmenu_menuitem_child_append(root, child);
        g_object_unref(child);
    }
    DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(server, root);
    g_object_unref(root);
    return server;
}

// ---- the status-notifier item -----------------------------------------------

// The image as the protocol carries it: 32-bit ARGB in network byte order.
GVariant* icon_pixmap(GdkPixbuf* icon) {
    // An icon that is null, lacks an alpha channel or is not 8 bits per channel gives an empty
    // array, not an error.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (icon && gdk_pixbuf_get_n_channels(icon) == 4 && gdk_pixbuf_get_bits_per_sample(icon) == 8) {
        int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
        int stride = gdk_pixbuf_get_rowstride(icon);
        const guchar* pixels = gdk_pixbuf_read_pixels(icon);
        GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(width * height * 4));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows are read through rowstride, so any padding at the end of a row is skipped.
                const guchar* p = pixels + y * stride + x * 4;
                // Reorders one pixel from RGBA to ARGB: bytes R=10, G=20, B=30, A=255 become 255,
                // 10, 20, 30. A 16×16 icon therefore gives 1024 bytes.
                const guchar pixel[4] = {p[3], p[0], p[1], p[2]};
                g_byte_array_append(argb, pixel, 4);
            }
        }
        GBytes* bytes = g_byte_array_free_to_bytes(argb);
        g_variant_builder_add(&list, "(ii@ay)", width, height,
                              g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
        g_bytes_unref(bytes);
    }
    // Sinking turns the floating result into a reference the item owns, which on_item_property
    // hands out with an extra ref.
    return g_variant_ref_sink(g_variant_builder_end(&list));
}

// Floating empty a(iiay), used where the protocol wants a pixmap but there is none.
GVariant* no_pixmap() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The host's pointer gestures, as the decisions about the icon know them.
void icon_event(TrayState* state, MouseButton button) {
    // Host calls bring no press and no double click, so each one is reported as a single Click
    // with the button Up.
    if (state->handlers.on_icon_event) state->handlers.on_icon_event({TrayEventKind::Click, button, ButtonState::Up});
}

void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
                  GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    gint32 x = -1, y = -1;  // the host's place on the screen; the arguments go with the answer
    // Only the Activate, SecondaryActivate and ContextMenu calls carry (ii); Scroll leaves x and y
    // at -1 and is otherwise ignored after the reply.
    if (g_variant_is_of_type(args, G_VARIANT_TYPE("(ii)"))) g_variant_get(args, "(ii)", &x, &y);
    // Answered first: the window's work must not keep the host waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") == 0) {
        icon_event(state, MouseButton::Left);
    } else if (g_strcmp0(method, "SecondaryActivate") == 0) {
        icon_event(state, MouseButton::Middle);
    } else if (g_strcmp0(method, "ContextMenu") == 0) {
        // A host that does not read the exported menu asks for it here.
        popup_menu_at(GTK_MENU(state->menu), x, y);
    }
}

// Each value is a new floating GVariant that GDBus takes over; the introspection data limits which
// names can arrive here.
GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                           gpointer data) {
    const NotifierItem& item = *static_cast<TrayState*>(data)->item;
    auto text = [](std::string_view s) { return g_variant_new_take_string(g_strndup(s.data(), s.size())); };
    std::string_view name = property;
    if (name == "Category") return text("ApplicationStatus");
    if (name == "Id") return text(kTrayIconId);
    if (name == "Title") return text(kTrayTooltip);
    if (name == "Status") return text("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return text(item.icon_name);
    if (name == "IconThemePath") return text(item.icon_theme_path);
    if (name == "IconPixmap") return g_variant_ref(item.pixmap);  // the caller drops the reference it is given
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmap();
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmap(), std::string(kTrayTooltip).c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return text("");  // the overlay and attention names and the movie: none
}

// A null set_property slot makes every write from a host fail.
const GDBusInterfaceVTable kItemVtable = {on_item_call, on_item_property, nullptr, {}};

// registered follows the latest registration answer, so a failed retry after the watcher returns
// shows as not visible.
void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* item = static_cast<NotifierItem*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        item->registered = true;
        g_variant_unref(reply);
    } else {
        item->registered = false;
        g_error_free(error);
    }
}

// Registered by the object path alone: the watcher takes the bus name from
// the call itself.
void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    // The -1 timeout means the connection's default; data is the item, which on_registered
    // updates.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", kItemPath), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_registered, data);
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<NotifierItem*>(data)->registered = false;
}

// Is a StatusNotifier host (the modern tray protocol) on the session bus?
// Returns the bus when it is.
GDBusConnection* status_notifier_bus() {
    // Without the environment for a session bus, no connection is tried and the fallback icon is
    // used.
    if (!session_bus_configured(g_getenv("DBUS_SESSION_BUS_ADDRESS"), g_getenv("XDG_RUNTIME_DIR"))) return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return nullptr;
    }
    // 500 ms limit; a failed or late reply leaves owned FALSE, and then the connection reference
    // is dropped and the status icon is used instead.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    } else if (error) {
        g_error_free(error);
    }
    if (!owned) g_object_unref(bus);
    return owned ? bus : nullptr;
}

// The image file the host may read by name, in a folder of its own.
std::string save_icon(GdkPixbuf* icon, const std::string& icon_dir) {
    // No image gives an empty name, so IconName and IconThemePath are served empty and hosts rely
    // on IconPixmap.
    if (!icon) return "";
    // A folder that cannot be made fails the save below, which is handled.
    (void)platform::fs::create_directories(icon_dir);
    std::string file = (std::filesystem::path(icon_dir) / (std::string(kTrayIconId) + ".png")).string();
    GError* error = nullptr;
    // The returned name is the file name without .png, which a host looks up in icon_theme_path.
    if (gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr)) return std::string(kTrayIconId);
    if (error) g_error_free(error);
    return "";
}

std::optional<std::string> create_item(TrayState* state, GDBusConnection* bus, GdkPixbuf* icon,
                                       const std::string& icon_dir) {
    // Set on state before registration, so even on failure Tray::state reports an Indicator that
    // is not visible.
    auto* item = new NotifierItem;  // kept for the life of the process
    item->bus = bus;
    item->icon_name = save_icon(icon, icon_dir);
    if (!item->icon_name.empty()) item->icon_theme_path = icon_dir;
    item->pixmap = icon_pixmap(icon);
    item->node = g_dbus_node_info_new_for_xml(kItemIntrospection, nullptr);
    state->item = item;
    GDBusInterfaceInfo* info = item->node ? g_dbus_node_info_lookup_interface(item->node, kItemInterface) : nullptr;
    GError* error = nullptr;
    // Zero from register_object means the object is not on the bus, and the error text is returned
    // from here.
    if (!info || g_dbus_connection_register_object(bus, kItemPath, info, &kItemVtable, state, nullptr, &error) == 0) {
        if (error) g_error_free(error);
        return "the tray item could not be put on the session bus";
    }
    item->menu = export_menu(state);
    // The watch calls on_watcher_appeared right away if the watcher is already there, and again
    // each time it comes back after vanishing.
    g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                   on_watcher_vanished, item, nullptr);
    return std::nullopt;
}

// ---- the fallback: an icon in an X11 system tray ----------------------------

MouseButton button_of(guint button) {
    // Anything other than 1 or 2, such as 3 or extra side buttons, counts as Right.
    switch (button) {
        case 1: return MouseButton::Left;
        case 2: return MouseButton::Middle;
        default: return MouseButton::Right;
    }
}

// GtkStatusIcon is deprecated in GTK 3; the warnings are silenced up to the matching end marker.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

gboolean on_status_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    TrayIconEvent e;
    // GTK reports a double click as a separate 2BUTTON_PRESS after the two ordinary presses, so
    // handlers see Click, Click, DoubleClick.
    e.kind = event->type == GDK_2BUTTON_PRESS ? TrayEventKind::DoubleClick : TrayEventKind::Click;
    e.button = button_of(event->button);
    e.state = ButtonState::Down;
    if (state->handlers.on_icon_event) state->handlers.on_icon_event(e);
    // FALSE lets GTK go on handling the press, which includes the popup-menu signal on the right
    // button.
    return FALSE;
}

gboolean on_status_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    TrayIconEvent e{TrayEventKind::Click, button_of(event->button), ButtonState::Up};
    if (state->handlers.on_icon_event) state->handlers.on_icon_event(e);
    return FALSE;
}

// The platform's menu gesture (the right button).
void on_status_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    gtk_menu_popup_at_pointer(GTK_MENU(state->menu), nullptr);
}

std::optional<std::string> create_status_icon(TrayState* state, GdkPixbuf* icon) {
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

// The item is tried first, whenever a watcher owns its name; the status icon is used only without
// one, and its error, if any, is the one returned.
std::optional<std::string> Tray::create(GdkPixbuf* icon, const std::string& icon_dir, TrayHandlers handlers) {
    auto* state = new TrayState{std::move(handlers)};  // lives as long as the process
    g_tray = state;
    state->menu = build_menu(state);
    if (!state->menu) return "the tray menu could not be built";
    if (GDBusConnection* bus = status_notifier_bus()) return create_item(state, bus, icon, icon_dir);
    return create_status_icon(state, icon);
}

// Before create, or when neither icon exists, the default TrayIconState is returned.
TrayIconState Tray::state() {
    TrayIconState now;
    if (!g_tray) return now;
    if (g_tray->item) {
        now.kind = TrayIconKind::Indicator;
        now.visible = g_tray->item->registered;
    } else if (g_tray->status) {
        now.kind = TrayIconKind::StatusIcon;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        now.visible = gtk_status_icon_is_embedded(g_tray->status) && gtk_status_icon_get_visible(g_tray->status);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return now;
}

// Only the notifier item path writes to the bus; the status icon has nothing to flush.
void Tray::flush() {
    if (!g_tray || !g_tray->item) return;
    auto written = std::make_shared<std::promise<void>>();
    auto done = written->get_future();
    // The promise is shared, so the detached thread can still set it after a timed-out wait has
    // returned.
    std::thread([bus = g_tray->item->bus, written] {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        written->set_value();
    }).detach();
    // One second at most; when it runs out the caller goes on and the flush thread is left
    // running.
    done.wait_for(std::chrono::seconds(1));
}

}  // namespace velkin::shell
