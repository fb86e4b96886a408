#pragma once
// The window "main": a GTK window holding the WebKit view that shows the
// embedded front end on the program's own scheme, and the page bridge's
// transport (script messages in, evaluated JavaScript out).

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"
#include "core/bridge.hpp"
#include "desktop/shell_logic.hpp"

namespace velkin::shell {

struct MainWindowOptions {
    // Folders for the page's persistent data (local storage) and its cache;
    // empty: WebKit's own defaults.
    std::filesystem::path web_data_dir;
    std::filesystem::path web_cache_dir;
    // Painted by the window and the web view until the page paints itself.
    std::optional<config::Rgb> background;
    // First replies to the calls the page makes as it starts ("bootstrap",
    // the first update check), worked out while the window and the page
    // load; a command without one runs when the page calls it.
    std::vector<std::pair<std::string, std::shared_future<Reply>>> prepared_replies;
    // Run in the page before its own scripts (stored_theme_script); empty: none.
    std::string stored_theme_script;
    // Called on the main thread once the page has received its first
    // "bootstrap" reply.
    std::function<void()> on_first_bootstrap_reply;
    // Asks whether a close request goes ahead, hides the window or minimises it.
    std::function<CloseDecision()> on_close_request;
    // Called when the window has been destroyed.
    std::function<void()> on_destroyed;
};

// A prepared reply as the page's bridge fetches it: status, type and body.
struct PreparedBody {
    int status;
    std::string mime;
    std::string body;
};

class MainWindow final : public WindowControl {
public:
    // Makes the web view and starts loading the page at once: the web
    // process is the slowest part of the start, so it starts while the
    // rest is set up. open() makes the window around the view.
    MainWindow(const config::GeneratedContext& context, Dispatcher& dispatcher, bridge::EventHub& hub,
               MainWindowOptions options);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Makes the window around the view and shows it.
    void open();

    GtkWindow* window() const { return window_; }

    // WindowControl: bringing the window forward.
    void show() override;
    void restore() override;
    void focus() override;

private:
    struct Outgoing {
        std::uint64_t generation;
        std::string script;
        bool bootstrap_reply;
    };

    void build_web_context();
    void build_window(const config::WindowConfig& w);
    void build_view(const config::WindowConfig& w);
    void serve_prepared(WebKitURISchemeRequest* request, const std::string& cmd);
    void first_bootstrap_reply_arrived();
    void push(Outgoing item);
    void flush();

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void on_prepared_taken(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_flush(gpointer self);
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer);

    const config::GeneratedContext& context_;
    AppContext& app_;
    bridge::Bridge bridge_;
    bridge::EventHub& hub_;
    MainWindowOptions options_;
    std::shared_ptr<bridge::PageSession> session_;
    bridge::SerialQueue serial_;

    WebKitWebContext* web_context_ = nullptr;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;

    std::atomic<std::uint64_t> generation_{1};
    std::mutex out_m_;
    std::deque<Outgoing> outbox_;
    bool flush_scheduled_ = false;
    bool bootstrap_seen_ = false;
    // Each prepared reply as the page fetches it (its JSON deflated), made
    // on a thread of its own as soon as the reply is ready.
    std::map<std::string, std::shared_future<PreparedBody>> prepared_bodies_;
};

}  // namespace velkin::shell
