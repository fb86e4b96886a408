// A GTK module for the window test (GTK_MODULES=/path/to/this.so): it puts an
// image, an image inside a link and a line of selectable text on the page once
// the page has loaded, and prints what each right-click menu offers after the
// program has chosen.
//
// The page's own images are add-on icons from the internet, which no test
// reaches; a drawn image is an image to WebKit's menu all the same.
//
//   page menu probe: ready
//   page menu: open-link, copy-link-to-clipboard
//
// A menu the program drops altogether prints nothing (no menu is shown).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// Fixed places on the page (CSS pixels from its top left): the image at
// 600,560 and the linked one at 800,560, each 120 pixels square, and the text
// at 600,720, 32 pixels high.
constexpr const char* kAddTargets = R"JS((() => {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 120;
  const paint = canvas.getContext('2d');
  paint.fillStyle = '#c03030';
  paint.fillRect(0, 0, 120, 120);
  const image = () => { const i = new Image(); i.src = canvas.toDataURL(); return i; };
  const place = (element, left, top, style = '') => {
    element.style.cssText = `position:fixed;left:${left}px;top:${top}px;z-index:2147483647;display:block;${style}`;
    document.body.append(element);
  };
  place(image(), 600, 560);
  const link = document.createElement('a');
  link.href = '#/plugins';
  link.append(image());
  place(link, 800, 560);
  const words = document.createElement('p');
  words.textContent = 'Selectable words';
  place(words, 600, 720, 'margin:0;font:24px/32px sans-serif;user-select:text;-webkit-user-select:text');
})();)JS";

gboolean print_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    std::string line = "page menu:";
    const char* gap = " ";
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const GEnumValue* action = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
        line += gap;
        line += webkit_context_menu_item_is_separator(item) ? "separator" : action ? action->value_nick : "?";
        gap = ", ";
    }
    g_type_class_unref(actions);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return FALSE;
}

void on_targets_added(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) {
        std::fprintf(stderr, "page menu probe: %s\n", error->message);
        g_error_free(error);
        return;
    }
    std::fprintf(stderr, "page menu probe: ready\n");
    std::fflush(stderr);
}

// Every load's end, in whichever view: the program has one.
gboolean on_load_changed(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&params[0]));
    if (static_cast<WebKitLoadEvent>(g_value_get_enum(&params[1])) != WEBKIT_LOAD_FINISHED) return TRUE;
    if (!g_object_get_data(G_OBJECT(view), "page-menu-probe")) {
        g_object_set_data(G_OBJECT(view), "page-menu-probe", GINT_TO_POINTER(1));
        // After the program's own handler: a menu it drops stops the signal before this runs.
        g_signal_connect_after(view, "context-menu", G_CALLBACK(print_menu), nullptr);
    }
    webkit_web_view_evaluate_javascript(view, kAddTargets, -1, nullptr, nullptr, nullptr, on_targets_added, nullptr);
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_changed, nullptr,
                               nullptr);
}
