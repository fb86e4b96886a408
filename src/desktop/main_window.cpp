/*
 * Hosts the page in a WebKit view on the program's own scheme, which serves embedded assets and
 * prepared replies and carries the page bridge both ways. Page messages are parsed, deferred to
 * the main loop, run through serial_ and bridge_; their replies, like hub events, queue in outbox_
 * tagged with a page generation. One idle flush joins the scripts still matching the current
 * generation into a single evaluation, and a committed load bumps the generation so older items
 * drop. The constructor creates the view and starts its load; open() then builds the window around
 * it.
 */
#include "desktop/main_window.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/diag.hpp"
#include "desktop/heap.hpp"
#include "desktop/startup_trace.hpp"
#include "model/json.hpp"

namespace velkin::shell {
namespace {

// The body moves to the heap so the GBytes can point at it without a copy; the free function
// deletes it when the last reference to the bytes goes. The memory stream keeps its own reference,
// so the bytes can be released at once. The response and stream are released after finishing, once
// the request has been handed the response.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body) {
    auto* owned = new std::string(std::move(body));
    // Read before the string is handed over, so the response length matches the stream.
    gsize size = owned->size();
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The path part of "velkin://localhost/a/b?x#y": "/a/b", still percent-encoded.
std::string request_path(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return "/";
    auto path_start = uri.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) return "/";
    std::string_view path = uri.substr(path_start);
    // find_first_of gives npos when there is no query or fragment, and substr(0, npos) keeps the
    // whole path; "/x?y#z" becomes "/x".
    path = path.substr(0, path.find_first_of("?#"));
    return std::string(path);
}

// A prepared reply as the page's bridge fetches it: the JSON in its ASCII
// form, deflated (zlib format), or the rejection's text.
PreparedBody prepared_body(const Reply& reply) {
    // A rejection goes out as 422 with its text unchanged and is not deflated.
    if (!reply.ok) return {422, "text/plain", reply.body};
    // An empty body stands for the JSON value null.
    const std::string json = reply.body.empty() ? std::string("null") : json::ascii_escaped(reply.body);
    // compressBound is the worst case for this input, so compress2 cannot run out of room; it then
    // lowers size to the real length, which the resize below keeps.
    uLongf size = compressBound(json.size());
    std::string out(size, '\0');
    // The fastest level: it runs while the page loads, and the size it saves
    // over the best level is small beside the uncompressed text.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(json.data()), json.size(),
                  Z_BEST_SPEED) != Z_OK)
        return {500, "text/plain", "the reply could not be packed"};
    out.resize(size);
    return {200, "application/octet-stream", std::move(out)};
}

// For bench/shell only: the page reports when its loading screen and its
// first full screen have been painted (the frame after they entered the DOM).
constexpr const char* kStartupProbe = R"JS((() => {
  const report = (name) => requestAnimationFrame(() => requestAnimationFrame(
      () => window.webkit.messageHandlers.velkinTrace.postMessage(name)));
  let loading = false;
  const check = () => {
    const root = document.getElementById('root');
    if (!root || !root.firstElementChild) return false;
    if (root.textContent.includes('Loading Velkin')) {
      if (!loading) { loading = true; report('loading-screen-painted'); }
      return false;
    }
    report('first-screen-painted');
    return true;
  };
  const start = () => {
    if (check()) return;
    const watch = new MutationObserver(() => { if (check()) watch.disconnect(); });
    watch.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
})();)JS";

// Only the two known names become startup phases; any other string or a non-string message is
// dropped, so the page cannot add phase names of its own.
void on_startup_probe(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    // A null conversion becomes empty, which matches neither name.
    std::string_view name = text ? text : "";
    for (const char* known : {"loading-screen-painted", "first-screen-painted"})
        if (name == known) startup_phase(known);
    g_free(text);
}

void add_startup_probe(WebKitUserContentManager* content) {
    // The signal is connected before the handler name is registered so no message can arrive
    // unhandled.
    g_signal_connect(content, "script-message-received::velkinTrace", G_CALLBACK(on_startup_probe), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "velkinTrace");
    // Injected at document start in the top frame only, so the observer exists before the page's
    // scripts fill #root.
    WebKitUserScript* probe = webkit_user_script_new(kStartupProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
}

PageMenuItem page_menu_item(WebKitContextMenuItem* item) {
    // Separators are recognised before any stock action is read.
    if (webkit_context_menu_item_is_separator(item)) return PageMenuItem::Separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return PageMenuItem::GoBack;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return PageMenuItem::GoForward;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP: return PageMenuItem::Stop;
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return PageMenuItem::Reload;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return PageMenuItem::OpenInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return PageMenuItem::Download;
        // The window adds no items of its own, so a custom one is WebKit's.
        case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM: return PageMenuItem::Unnamed;
        // Anything not listed here is passed to page_menu_kept as Other.
        default: return PageMenuItem::Other;
    }
}

// WebKit's own right-click menu, less what page_menu_kept drops; TRUE (no
// menu) when nothing is left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Items are collected first and removed afterwards, so the list WebKit returned is never
    // changed while it is being walked.
    std::vector<WebKitContextMenuItem*> items;
    std::vector<PageMenuItem> kinds;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
        kinds.push_back(page_menu_item(items.back()));
    }
    // kept is indexed by item position, so it must hold one flag per kind.
    const std::vector<bool> kept = page_menu_kept(kinds);
    bool any = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (kept[i]) any = true;
        else webkit_context_menu_remove(menu, items[i]);
    }
    // TRUE from "context-menu" suppresses the menu; for example, if every item is dropped, no
    // empty menu appears.
    return any ? FALSE : TRUE;
}

}  // namespace

MainWindow::MainWindow(const config::GeneratedContext& context, Dispatcher& dispatcher, bridge::EventHub& hub,
                       MainWindowOptions options)
    : context_(context),
      app_(dispatcher.app()),
      bridge_(dispatcher, std::string(config::kAppOrigin), *context.access),
      hub_(hub),
      options_(std::move(options)) {
    // Hub events are tagged with the generation current when they are pushed, so one pushed just
    // before a navigation commits is dropped at flush time.
    session_ = std::make_shared<bridge::PageSession>([this](std::int64_t handler, const std::string& envelope) {
        push({generation_.load(), bridge::event_script(handler, envelope), false});
    });
    hub_.add(session_);
    // Each prepared reply is both registered with the bridge, which later hands it out through
    // take_prepared, and deflated ahead of time on a thread of its own.
    for (const auto& [cmd, reply] : options_.prepared_replies) {
        bridge_.prepare(cmd, reply);
        // Captured by a name of its own: clang before 16 captures no structured binding.
        auto body = [pending = reply] { return prepared_body(pending.get()); };
        // share() lets serve_prepared copy the future out of the map before erasing the entry.
        prepared_bodies_.emplace(cmd, std::async(std::launch::async, body).share());
    }
    // The futures now live in bridge_ and prepared_bodies_, so the options no longer need them.
    options_.prepared_replies.clear();
    // The web context must exist first: build_view creates the view with it and registers the
    // scheme it loads from.
    build_web_context();
    // Assumes the generated config has a window with kMainWindowLabel; the pointer is dereferenced
    // unchecked.
    build_view(*context_.window(kMainWindowLabel));
    startup_phase("view-created");
}

void MainWindow::open() {
    const config::WindowConfig* w = context_.window(kMainWindowLabel);
    // The view already exists and may be loading; only the window is created here.
    build_window(*w);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // An invisible window still gets the view, so the page keeps loading and can show it later.
    if (w->visible) gtk_widget_show_all(GTK_WIDGET(window_));
}

void MainWindow::build_window(const config::WindowConfig& w) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, w.title.c_str());
    gtk_window_set_default_size(window_, w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    // Only the minimum size is set as a hint; the default size above is just the initial size.
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, w.resizable);
    gtk_window_set_decorated(window_, w.decorations);
    gtk_window_set_deletable(window_, w.closable);
    gtk_window_set_skip_taskbar_hint(window_, w.skip_taskbar);
    gtk_window_set_keep_above(window_, w.always_on_top);
    gtk_window_set_accept_focus(window_, w.focusable);
    gtk_window_set_focus_on_map(window_, w.focus);
    if (w.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

    auto icon = context_.default_window_icon;
    // The icon is used only when the data is exactly kIconSize by kIconSize RGBA pixels at four
    // bytes each; a side of 16 would need 1024 bytes. Anything else leaves the toolkit's default.
    if (icon.size() == static_cast<std::size_t>(config::kIconSize * config::kIconSize * 4)) {
        // The pixels stay in the program's read-only data; GdkPixbuf only reads them.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     config::kIconSize, config::kIconSize, config::kIconSize * 4,
                                                     nullptr, nullptr);
        // The window keeps its own reference, so the local one is released next.
        gtk_window_set_icon(window_, pixbuf);
        g_object_unref(pixbuf);
    }

    if (options_.background) {
        // Without this the toolkit's own (light) window colour shows until the page's first frame.
        char css[64];
        // Each component is printed as two hex digits, giving a 37-character rule that fits the
        // 64-byte buffer.
        std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", options_.background->r,
                      options_.background->g, options_.background->b);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The style context holds the provider, so dropping this reference leaves it in force.
        g_object_unref(provider);
    }

    // delete-event decides whether a close goes ahead; destroy then detaches the window from the
    // rest of the program.
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

void MainWindow::build_web_context() {
    // A separate data manager is made only when a data folder is given; an empty cache folder
    // passes null so WebKit picks its own.
    if (!options_.web_data_dir.empty()) {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", options_.web_data_dir.c_str(), "base-cache-directory",
            options_.web_cache_dir.empty() ? nullptr : options_.web_cache_dir.c_str(), nullptr);
        web_context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    } else {
        web_context_ = webkit_web_context_new();
    }
    // One local page: no need for WebKit's memory and disk caches.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // this is passed with no destroy notify, so the handler relies on the MainWindow living as
    // long as the web context can call it.
    webkit_web_context_register_uri_scheme(web_context_, std::string(config::kAppScheme).c_str(), on_scheme_request,
                                           this, nullptr);
    // A secure scheme makes the page a secure context (crypto.randomUUID,
    // the clipboard); module scripts marked crossorigin need CORS on it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // Both registrations use the same scheme name that the view loads its start URL from.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(config::kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(config::kAppScheme).c_str());
}

void MainWindow::build_view(const config::WindowConfig& w) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge's handler is registered before the view exists so the first page message cannot
    // be missed.
    g_signal_connect(content, "script-message-received::velkin", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, "velkin");
    std::vector<std::string> prepared;
    for (const auto& entry : prepared_bodies_) prepared.push_back(entry.first);
    // The velkinPrepared handler exists only when some reply was prepared; the command names go
    // into the bridge script so the page knows which ones to fetch instead of calling.
    if (!prepared.empty()) {
        g_signal_connect(content, "script-message-received::velkinPrepared", G_CALLBACK(on_prepared_taken), this);
        webkit_user_content_manager_register_script_message_handler(content, "velkinPrepared");
    }
    std::string js =
        bridge::page_bridge_script(bridge::Transport::ScriptMessage, context_.config.with_global_api, prepared);
    // Prepended in the same user script so the stored theme applies before the bridge and the
    // page's own scripts run.
    if (!options_.stored_theme_script.empty()) js = options_.stored_theme_script + js;
    WebKitUserScript* script = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    if (startup_trace_enabled()) add_startup_probe(content);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, nullptr));
    // The view holds its own reference to the content manager.
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
#ifdef NDEBUG
    // Release builds keep devtools off unless the window config turns them on; debug builds keep
    // them on unless it turns them off.
    bool devtools = w.devtools.value_or(false);
#else
    bool devtools = w.devtools.value_or(true);
#endif
    webkit_settings_set_enable_developer_extras(settings, devtools);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The page is a plain document UI; composited layers cost the web
    // process over 100 MB more (measured by bench/shell) for no visible gain.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_javascript(settings, !w.javascript_disabled);

    if (options_.background) {
        // The view paints this (not white) until the page has drawn its own background.
        GdkRGBA rgba{options_.background->r / 255.0, options_.background->g / 255.0, options_.background->b / 255.0,
                     1.0};
        webkit_web_view_set_background_color(view_, &rgba);
    }

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    // The window's url is joined to the app origin, so "index.html" loads "<origin>/index.html"
    // through on_scheme_request.
    std::string start = std::string(config::kAppOrigin) + "/" + w.url;
    // Loading starts here, before open() has made a window, so the web process works while the
    // rest of startup runs.
    webkit_web_view_load_uri(view_, start.c_str());
}

void MainWindow::show() {
    // window_ is null before open() and after destroy, so each of these does nothing then.
    if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::restore() {
    if (window_) gtk_window_deiconify(window_);
}

void MainWindow::focus() {
    if (window_) gtk_window_present(window_);
}

// ---- page bridge transport ---------------------------------------------------

void MainWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // After destroy view_ is null and messages are ignored.
    if (!self->view_) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    auto parsed = bridge::parse_page_message(text ? text : "");
    g_free(text);
    if (!parsed) {
        // Without a valid id there is no call to answer.
        diag_line("velkin: ignored a page message: " + parsed.error().detail());
        return;
    }
    const char* uri = webkit_web_view_get_uri(self->view_);
    // The caller records the window label and the page URI at arrival; the bridge receives it with
    // the request.
    bridge::Caller caller{std::string(kMainWindowLabel), uri ? uri : ""};
    // The generation is taken at arrival, so a reply finishing after a navigation carries the old
    // number and flush drops it.
    std::uint64_t generation = self->generation_.load();
    auto* job = new std::function<void()>([self, caller = std::move(caller), generation,
                                           request = std::move(parsed.value())]() {
        // The handler and its reply callback may run on another thread; push takes out_m_, so it
        // can be called from there.
        self->serial_.submit([self, caller, generation, request]() {
            std::int64_t id = request.id;
            bool bootstrap = request.cmd == "bootstrap";
            if (bootstrap) startup_phase("bootstrap-called");
            self->bridge_.handle(*self->session_, caller, request, [self, generation, id, bootstrap](Reply reply) {
                self->push({generation, bridge::reply_script(id, reply), bootstrap});
            });
        });
    });
    // Run it from the main loop rather than inside WebKit's message dispatch:
    // a modal dialog's nested loop must not run within that dispatch, or the
    // dialog never paints. Idle callbacks of one priority keep arrival order.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void MainWindow::push(Outgoing item) {
    std::lock_guard lk(out_m_);
    outbox_.push_back(std::move(item));
    // Only the first push after a flush schedules an idle callback; later pushes join the same
    // batch until it runs.
    if (!flush_scheduled_) {
        flush_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, on_flush, this, nullptr);
    }
}

gboolean MainWindow::on_flush(gpointer data) {
    static_cast<MainWindow*>(data)->flush();
    return G_SOURCE_REMOVE;
}

void MainWindow::flush() {
    std::deque<Outgoing> items;
    {
        std::lock_guard lk(out_m_);
        // Swapping under the lock empties the outbox quickly; the scripts are built and evaluated
        // without holding it, so pushes from other threads do not wait on WebKit.
        items.swap(outbox_);
        flush_scheduled_ = false;
    }
    // After destroy the swapped-out items are simply discarded.
    if (!view_) return;
    std::uint64_t current = generation_.load();
    std::string js;
    bool bootstrap = false;
    for (auto& item : items) {
        // Example: a reply pushed with generation 1 and flushed after a reload has moved
        // generation_ to 2 is skipped.
        if (item.generation != current) continue;  // for a page that has gone
        js += item.script;
        bootstrap = bootstrap || item.bootstrap_reply;
    }
    if (js.empty()) return;
    if (bootstrap) startup_phase("bootstrap-sent");
    // Only the first batch with a bootstrap reply asks for completion, and only when a callback is
    // set; bootstrap_seen_ is shared with on_prepared_taken, so whichever path delivers bootstrap
    // first is the one counted.
    bool notify = bootstrap && !bootstrap_seen_ && options_.on_first_bootstrap_reply;
    if (bootstrap) bootstrap_seen_ = true;
    // All surviving scripts run in one evaluation, in the order they were pushed.
    webkit_web_view_evaluate_javascript(view_, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        notify ? on_evaluated : nullptr, notify ? this : nullptr);
    // A batch of at least kLargeReplyBytes asks for free heap to be released, since building it
    // held a large string.
    if (js.size() >= kLargeReplyBytes) release_free_heap_soon();
}

void MainWindow::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    GError* error = nullptr;
    // The result and any error are discarded; the callback fires whether the script succeeded or
    // not.
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    self->first_bootstrap_reply_arrived();
}

void MainWindow::first_bootstrap_reply_arrived() {
    startup_phase("bootstrap-answered");
    if (options_.on_first_bootstrap_reply) options_.on_first_bootstrap_reply();
}

// The page took a prepared reply; the first "bootstrap" one counts as the
// first bootstrap reply.
void MainWindow::on_prepared_taken(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    // The page posts the name of the command it took; only "bootstrap" counts here.
    bool bootstrap = text && std::string_view(text) == "bootstrap";
    g_free(text);
    if (!bootstrap || self->bootstrap_seen_) return;
    self->bootstrap_seen_ = true;
    self->first_bootstrap_reply_arrived();
}

void MainWindow::serve_prepared(WebKitURISchemeRequest* request, const std::string& cmd) {
    std::optional<std::shared_future<Reply>> taken;
    // Only requests from this window's own view may take a prepared reply; any other view gets
    // 404.
    if (webkit_uri_scheme_request_get_web_view(request) == view_) {
        const char* page = webkit_web_view_get_uri(view_);
        taken = bridge_.take_prepared(bridge::Caller{std::string(kMainWindowLabel), page ? page : ""}, cmd);
    }
    auto entry = prepared_bodies_.find(cmd);
    // Both the bridge's entry and the deflated body must be present; erasing the body below means
    // a second fetch of the same command gets 404.
    if (!taken || entry == prepared_bodies_.end()) {
        finish_scheme_request(request, 404, "text/plain", "nothing prepared");
        return;
    }
    std::shared_future<PreparedBody> prepared = std::move(entry->second);
    prepared_bodies_.erase(entry);
    if (cmd == "bootstrap") startup_phase("bootstrap-called");
    // A zero wait only checks readiness, so the main thread is not blocked when the body is done.
    if (prepared.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        if (cmd == "bootstrap") startup_phase("bootstrap-sent");
        const PreparedBody& body = prepared.get();
        finish_scheme_request(request, body.status, body.mime, body.body);
        return;
    }
    // Not ready yet: wait off the main thread, answer on it.
    struct Pending {
        WebKitURISchemeRequest* request;
        std::shared_future<PreparedBody> body;
        bool bootstrap;
    };
    // The request is referenced so it outlives this call until the idle callback answers it and
    // drops the reference.
    auto* pending = new Pending{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), prepared, cmd == "bootstrap"};
    // The detached thread only waits; finishing the request is posted back with g_idle_add so
    // WebKit is called on the main loop.
    std::thread([pending] {
        pending->body.wait();
        g_idle_add(
            [](gpointer p) -> gboolean {
                auto* done = static_cast<Pending*>(p);
                if (done->bootstrap) startup_phase("bootstrap-sent");
                const PreparedBody& body = done->body.get();
                finish_scheme_request(done->request, body.status, body.mime, body.body);
                g_object_unref(done->request);
                delete done;
                return G_SOURCE_REMOVE;
            },
            pending);
    }).detach();
}

// ---- navigation and assets -----------------------------------------------------

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Other decision types, such as responses, return FALSE so WebKit decides them itself.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A link click counts as a gesture even when WebKit does not flag it as a user gesture.
    bool gesture = webkit_navigation_action_is_user_gesture(action) ||
                   webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    auto verdict = bridge::navigation_decision(uri ? uri : "", config::kAppOrigin, gesture);
    // An allowed target in a new window is still ignored below; only same-view navigation
    // proceeds.
    if (verdict == bridge::Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Without an opener an external link is just ignored.
    if (verdict == bridge::Navigation::OpenExternally && self->app_.opener) {
        // open returns an error text on failure, which is only logged.
        if (auto failed = self->app_.opener->open(uri))
            diag_line(std::string("velkin: could not open ") + uri + ": " + *failed);
    }
    // Never a second window, and the main frame stays on the program's page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Only a committed load starts a new document; earlier events do not change the generation.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // A new document: answers and events for the old one are dropped.
    self->generation_.fetch_add(1);
    self->session_->clear();
}

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    startup_phase("page-requested");
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // Requests for any other origin under this scheme get 404.
    if (bridge::url_origin(uri) != config::kAppOrigin) {
        finish_scheme_request(request, 404, "text/plain", "not found");
        return;
    }
    std::string path = request_path(uri);
    // The rest of the path after the prefix names the command, so "<prefix>bootstrap" serves the
    // prepared "bootstrap" reply.
    if (path.starts_with(bridge::kPreparedReplyPath)) {
        self->serve_prepared(request, path.substr(bridge::kPreparedReplyPath.size()));
        return;
    }
    if (path.ends_with(".js")) startup_phase("script-requested");
    // The path is passed still percent-encoded, as request_path returns it.
    auto answer = config::resolve_asset_request(*self->context_.assets, path);
    switch (answer.status) {
        case config::AssetResponse::Status::Ok:
            finish_scheme_request(request, 200, answer.mime, std::move(answer.body));
            return;
        case config::AssetResponse::Status::NotFound:
            finish_scheme_request(request, 404, "text/plain", answer.error);
            return;
        // A corrupt asset is logged as well as returned as 500, unlike a missing one.
        case config::AssetResponse::Status::Corrupt:
            diag_line("velkin: " + answer.error);
            finish_scheme_request(request, 500, "text/plain", answer.error);
            return;
    }
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    // The reason is only logged as its number; the view is not reloaded here.
    diag_line("velkin: the page's web process ended (reason " + std::to_string(static_cast<int>(reason)) + ")");
}

// ---- closing ---------------------------------------------------------------------

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // With no callback, FALSE lets GTK go ahead and destroy the window.
    if (!self->options_.on_close_request) return FALSE;
    switch (self->options_.on_close_request()) {
        case CloseDecision::Close: return FALSE;
        // TRUE stops the destroy, so the window and view stay alive while hidden or minimised.
        case CloseDecision::HideToTray: gtk_widget_hide(GTK_WIDGET(self->window_)); return TRUE;
        case CloseDecision::Minimize: gtk_window_iconify(self->window_); return TRUE;
    }
    return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Nulling the pointers makes show, restore, focus, flush and page messages do nothing from
    // here on.
    self->view_ = nullptr;
    self->window_ = nullptr;
    // Removing the session from the hub stops events being pushed for a page that no longer
    // exists.
    self->hub_.remove(self->session_);
    if (self->options_.on_destroyed) self->options_.on_destroyed();
}

}  // namespace velkin::shell
