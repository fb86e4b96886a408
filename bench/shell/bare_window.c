/* The anchor of bench/shell: a bare GTK 3 + WebKitGTK 4.1 window showing a
 * tiny page, with the environment and web view settings the program gives
 * itself (no GL, no DMA-BUF renderer, no hardware acceleration, the small
 * cache model) and the program's window size. Prints
 * "bare: phase first-paint at T ms" on standard error (T on the monotonic
 * clock, as the program's own phases) once the page's first frame is up. */

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title></head>"
    "<body style=\"margin:0;background:#111318;color:#e8e8ec;font:14px sans-serif\">"
    "<h1 style=\"padding:24px\">A bare web view</h1>"
    "<script>requestAnimationFrame(() => requestAnimationFrame("
    "() => webkit.messageHandlers.bareTrace.postMessage('first-paint')));</script>"
    "</body></html>";

static void on_painted(WebKitUserContentManager *content, WebKitJavascriptResult *result, gpointer data) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(stderr, "bare: phase first-paint at %.1f ms\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
    fflush(stderr);
}

int main(int argc, char **argv) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gtk_init(&argc, &argv);

    WebKitWebContext *context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitUserContentManager *content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bareTrace", G_CALLBACK(on_painted), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "bareTrace");
    WebKitWebView *view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_load_html(view, page, "about:blank");

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
