/*
 * Makes this process the one running copy for the user, or hands off to the copy already running,
 * using two claims in turn. The first is GtkApplication's unique name on the session bus. The
 * second is a lock and socket in a local folder, held through LocalInstanceClaim. One heap Claim,
 * reached through g_claim, is shared with the bus and socket callbacks, and both routes end in the
 * same on_activate callback. release_single_instance_claim undoes the claims that
 * claim_single_instance made: the socket watch, then the lock, then the bus name.
 */
#include "desktop/single_instance.hpp"

#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "config/app_config.hpp"
#include "core/diag.hpp"
#include "desktop/instance_claim.hpp"
#include "desktop/shell_logic.hpp"

namespace velkin::shell {
namespace {

// How long a later start waits for the running copy to answer.
constexpr int kActivateTimeoutMs = 5000;

// Everything one claim holds; application stays null when no session bus is configured, and
// local_watch is the main-loop source id, with 0 meaning none.
struct Claim {
    GtkApplication* application = nullptr;
    bool owns_bus_name = false;
    LocalInstanceClaim local;
    guint local_watch = 0;
    std::function<void()> on_activate;
};

// Shared with the callbacks below, which run on the main loop and read it without a user-data
// pointer.
Claim* g_claim = nullptr;

void on_bus_activate(GApplication*, gpointer) {
    if (g_claim && g_claim->on_activate) g_claim->on_activate();
}

gboolean on_local_request(gint, GIOCondition, gpointer) {
    // One connection per wake-up; the socket stays readable while more wait.
    if (g_claim && g_claim->local.answer_one() && g_claim->on_activate) g_claim->on_activate();
    return G_SOURCE_CONTINUE;
}

// True when this copy is the one on the session bus (or there is no bus).
bool claim_on_bus(Claim& claim) {
    // Without a usable bus there is nothing to compete for here, so the bus step counts as won and
    // the local claim decides alone.
    if (!session_bus_configured(g_getenv("DBUS_SESSION_BUS_ADDRESS"), g_getenv("XDG_RUNTIME_DIR"))) return true;
    std::string id(config::kIdentifier);
    claim.application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(claim.application, "activate", G_CALLBACK(on_bus_activate), nullptr);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(claim.application), nullptr, &error)) {
        diag_line(std::string("velkin: no unique instance on the session bus: ") +
                  (error ? error->message : "registration failed"));
        if (error) g_error_free(error);
        return true;
    }
    // Remote means another process already owns the name; activate is forwarded to it, and the
    // flush puts that call on the wire before the caller ends this process.
    if (g_application_get_is_remote(G_APPLICATION(claim.application))) {
        g_application_activate(G_APPLICATION(claim.application));
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(claim.application)))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        return false;
    }
    // The name counts as held only with a live connection, which is what release later needs to
    // give it up.
    claim.owns_bus_name = g_application_get_dbus_connection(G_APPLICATION(claim.application)) != nullptr;
    return true;
}

}  // namespace

InstanceRole claim_single_instance(const std::optional<std::filesystem::path>& local_folder,
                                   std::function<void()> on_activate) {
    // Reused on a second call; only the callback is replaced.
    if (!g_claim) g_claim = new Claim;  // lives as long as the process
    g_claim->on_activate = std::move(on_activate);
    // A lost bus claim ends here, so a secondary never takes the local lock.
    if (!claim_on_bus(*g_claim)) return InstanceRole::Secondary;
    if (!local_folder) {
        diag_line("velkin: no folder for the instance lock; other copies are not detected");
        return InstanceRole::Primary;
    }
    std::string error;
    switch (g_claim->local.claim(*local_folder, &error)) {
        case LocalInstanceClaim::Outcome::Primary:
            g_claim->local_watch = g_unix_fd_add(g_claim->local.listen_fd(), G_IO_IN, on_local_request, nullptr);
            return InstanceRole::Primary;
        case LocalInstanceClaim::Outcome::AlreadyRunning:
            if (auto failed = ask_running_copy_to_activate(*local_folder, kActivateTimeoutMs)) {
                diag_line("velkin: another copy is running but did not come forward: " + *failed);
                return InstanceRole::Unreachable;
            }
            return InstanceRole::Secondary;
        case LocalInstanceClaim::Outcome::Failed:
            diag_line("velkin: no instance lock (" + error + "); other copies are not detected");
            return InstanceRole::Primary;
    }
    // Reached only by an outcome outside the three cases above.
    return InstanceRole::Primary;
}

void release_single_instance_claim() {
    if (!g_claim) return;
    if (g_claim->local_watch) {
        g_source_remove(g_claim->local_watch);
        g_claim->local_watch = 0;
    }
    g_claim->local.release();
    // ReleaseName waits at most 2000 ms; its (u) reply is dropped unread and only a failure is
    // printed.
    if (g_claim->owns_bus_name) {
        GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(g_claim->application));
        std::string id(config::kIdentifier);
        GError* error = nullptr;
        GVariant* reply = bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                            "org.freedesktop.DBus", "ReleaseName",
                                                            g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(u)"),
                                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error)
                              : nullptr;
        if (reply) g_variant_unref(reply);
        if (error) {
            diag_line(std::string("velkin: could not give up the bus name: ") + error->message);
            g_error_free(error);
        }
        g_claim->owns_bus_name = false;
    }
    // Dropping the callback releases what it captured, and any request already queued then finds
    // nothing to run.
    g_claim->on_activate = nullptr;
}

}  // namespace velkin::shell
