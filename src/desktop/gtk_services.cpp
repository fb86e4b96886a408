/*
 * Implements the desktop opener and folder picker on GIO and GTK. Targets become URIs and go to
 * the default handler, and errors come back as escaped text.
 */
#include "desktop/gtk_services.hpp"

#include <cctype>
#include <string>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "model/text.hpp"

namespace velkin::shell {
namespace {

// "scheme:..." with a URI scheme; an absolute or relative path otherwise.
bool has_uri_scheme(std::string_view target) {
    auto colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(target[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> GioOpener::open(std::string_view target) {
    std::string text(target);
    std::string uri;
    if (has_uri_scheme(text)) {
        uri = text;
    } else {
        // GIO turns the path into a file URI, resolving relative paths against the working
        // directory.
        GFile* file = g_file_new_for_path(text.c_str());
        char* u = g_file_get_uri(file);
        uri = u ? u : "";
        g_free(u);
        g_object_unref(file);
    }
    GdkAppLaunchContext* launch = nullptr;
    // Uses a launch context from the default display when there is one; otherwise GIO launches
    // with none.
    if (GdkDisplay* display = gdk_display_get_default()) launch = gdk_display_get_app_launch_context(display);
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), launch ? G_APP_LAUNCH_CONTEXT(launch) : nullptr,
                                                     &error);
    if (launch) g_object_unref(launch);
    // nullopt means the launch succeeded; any text returned is the failure reason.
    if (ok) return std::nullopt;
    // GIO's own text may quote the target, a name from a package or a page.
    std::string message = velkin::text::escape_controls(error ? error->message : "no application could open " + text);
    if (error) g_error_free(error);
    return message;
}

std::optional<std::string> GtkFolderPicker::pick_folder() {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Local only, so the chosen folder has a file system path for gtk_file_chooser_get_filename.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = name;
            g_free(name);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace velkin::shell
