// A stand-in for a desktop's tray: owns org.kde.StatusNotifierWatcher on the
// session bus, says a host is registered, and accepts every item. Prints
// "ready" once the name is owned and one line per registered item.
//
// Reads commands on standard input, one a line: "activate" clicks each
// registered item as a host's left click does (Activate at 0,0) and prints
// "activated ITEM" or "activate failed ITEM: WHY" for each once it answers.

#include <cstdio>
#include <cstring>

#include <gio/gio.h>

namespace {

// The watcher interface served at /StatusNotifierWatcher; on_bus registers the first interface of
// this XML.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Each entry is a g_strdup'd "sender+service" string owned by the array, kept in registration
// order; repeated registrations add repeated entries.
GPtrArray* g_items = nullptr;
// Set in on_bus once the connection is up; activate_all and on_call use this connection for calls
// and signals.
GDBusConnection* g_bus = nullptr;

// An item registered by object path is served by its caller; one registered
// by bus name at the protocol's usual path.
void item_address(const char* item, gchar** name, gchar** path) {
    // For example ":1.42/org/x/Item" yields name ":1.42" and path "/org/x/Item"; without a slash,
    // the whole string is the name. Both outputs are newly allocated and the caller frees them.
    const char* slash = std::strchr(item, '/');
    if (slash) {
        *name = g_strndup(item, static_cast<gsize>(slash - item));
        *path = g_strdup(slash);
    } else {
        *name = g_strdup(item);
        *path = g_strdup("/StatusNotifierItem");
    }
}

// `data` is the copy of the item passed by activate_all; this callback owns it and frees it after
// printing.
void on_activated(GObject* source, GAsyncResult* result, gpointer data) {
    gchar* item = static_cast<gchar*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        std::printf("activated %s\n", item);
        g_variant_unref(reply);
    } else {
        std::printf("activate failed %s: %s\n", item, error->message);
        g_error_free(error);
    }
    // Flushed so a process reading this program's output through a pipe sees each line as soon as
    // the reply is handled.
    std::fflush(stdout);
    g_free(item);
}

// Sends every Activate call at once without waiting, so replies, and their printed lines, arrive
// in whatever order the items answer.
void activate_all() {
    for (guint i = 0; i < g_items->len; ++i) {
        const char* item = static_cast<const char*>(g_ptr_array_index(g_items, i));
        gchar *name = nullptr, *path = nullptr;
        item_address(item, &name, &path);
        // Activate(0, 0) is what a host sends on a left click; each call times out after 5000 ms
        // and then reports through the failure line.
        g_dbus_connection_call(g_bus, name, path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_activated, g_strdup(item));
        g_free(name);
        g_free(path);
    }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    // At end of input or on an error the watch is dropped by returning FALSE; G_IO_STATUS_AGAIN
    // keeps it.
    if (status != G_IO_STATUS_NORMAL) {
        g_free(line);
        return status == G_IO_STATUS_AGAIN;  // at the end of the input only the bus is served
    }
    // g_strstrip trims in place, so "  activate \n" matches; any other line is ignored.
    if (g_strcmp0(g_strstrip(line), "activate") == 0) activate_all();
    g_free(line);
    return TRUE;
}

// Every method call is answered with an empty reply; only RegisterStatusNotifierItem records
// anything, so a host registration is accepted and otherwise ignored.
void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(params, "(&s)", &service);
        // Sender and service are joined with no separator; item_address splits them again at the
        // first slash.
        gchar* item = g_strdup_printf("%s%s", sender, service);
        g_ptr_array_add(g_items, item);
        std::printf("registered %s\n", item);
        std::fflush(stdout);
        // A null destination broadcasts the registration signal to every listener.
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", item), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Always claims a host is registered and protocol version 0; any other property name gets the list
// of registered items.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < g_items->len; ++i)
        g_variant_builder_add(&list, "s", static_cast<const char*>(g_ptr_array_index(g_items, i)));
    return g_variant_builder_end(&list);
}

// No set-property handler is needed, since the XML declares every property read-only.
const GDBusInterfaceVTable kVtable = {on_call, on_get, nullptr, {}};

// Runs when the connection is made, before the name is owned, so the object is already in place by
// the time "ready" is printed.
void on_bus(GDBusConnection* bus, const gchar*, gpointer info) {
    auto* node = static_cast<GDBusNodeInfo*>(info);
    g_bus = bus;
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &kVtable, nullptr, nullptr,
                                      nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

// Called when the name cannot be owned; the process exits with status 1.
void on_lost(GDBusConnection*, const gchar*, gpointer) {
    std::fprintf(stderr, "fake_tray_host: could not own the watcher name\n");
    std::exit(1);
}

}  // namespace

int main() {
    // The array frees its strings with g_free, matching the g_strdup_printf in on_call.
    g_items = g_ptr_array_new_with_free_func(g_free);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   on_lost, node, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    // Watching G_IO_HUP as well lets on_input see end of input and drop the watch.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Runs until the process is killed or on_lost exits.
    g_main_loop_run(loop);
}
