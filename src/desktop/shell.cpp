#include "desktop/shell.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "core/bridge.hpp"
#include "core/diag.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "installs/apply/journal.hpp"
#include "desktop/shell_logic.hpp"
#include "desktop/font_aliases.hpp"
#include "desktop/gtk_services.hpp"
#include "desktop/heap.hpp"
#include "desktop/main_window.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/startup_trace.hpp"
#include "desktop/tray.hpp"
#include "platform/autostart.hpp"
#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "state/settings.hpp"
#include "state/store.hpp"
#include "self_update/updater_host.hpp"

namespace velkin::shell {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

// Everything the shell keeps lives until the process ends; nothing is torn
// down at exit (running tasks are not waited for).
struct Shell {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    AppContext* app = nullptr;
    Dispatcher* dispatcher = nullptr;
    std::shared_ptr<bridge::EventHub> hub;
    config::GeneratedContext* context = nullptr;
    MainWindow* window = nullptr;
    // The state file as the window read it at start, for the set-up step
    // that follows a moment later (read once, not twice, on the main thread).
    std::optional<Result<model::PersistedState>> startup_state;
    bool exit_after_bootstrap = false;
    bool trace_bootstrap = false;
    // The page's font aliases, worked out while GTK starts, and
    // FONTCONFIG_FILE as this process found it (set while the window's web
    // processes start).
    std::future<std::optional<std::string>> page_fonts;
    std::optional<std::string> inherited_font_config;
    // Where the single-instance lock lives, and the page's font aliases with it.
    std::optional<std::filesystem::path> instance_folder;
};

Shell* g_shell = nullptr;

[[noreturn]] void end_process(int code) {
    log::shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
    diag_line("velkin: " + message);
    end_process(kFatalExitCode);
}

// Ends the program at once. Leaving gtk_main() would wait for any nested
// loop (an open folder picker) to finish first, and nothing needs tearing
// down: running tasks are not waited for. Only the tray host's answers go
// out first.
void quit(int code) {
    Tray::flush();
    end_process(code);
}

WindowControl* main_window() {
    if (g_shell->window && g_shell->window->window()) return g_shell->window;
    return nullptr;
}

// Every variable this program adds to its environment is added here, before
// any other thread runs: adding one can free the block another thread is
// reading (GTK's and fontconfig's threads read it as they start). Later
// changes only replace or remove a variable already set.
void prepare_environment() {
    // The window paints in software (the web view never uses hardware
    // acceleration) and nothing else draws with GL, so GDK's probe of the GL
    // driver when it opens the display is start-up time for nothing.
    g_setenv("GDK_GL", "disable", FALSE);
    // For the same reason the web view needs no DMA-BUF renderer. Asking the
    // GL driver which buffer formats it can share loads the whole driver
    // before the web process is even launched; without that renderer the
    // driver loads while the web process starts (about 100 ms sooner).
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // Without a session bus GTK and WebKit would each try to start one
    // (dbus-launch) while the window is made; the single-instance claim and
    // the tray read this as no bus, as they read a missing one.
    if (!session_bus_configured(g_getenv("DBUS_SESSION_BUS_ADDRESS"), g_getenv("XDG_RUNTIME_DIR")))
        g_setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress, TRUE);
    // An inherited value is kept to hand back later, an empty one too (so it
    // is read raw). When unset it is set to fontconfig's own default name
    // (looked up on its usual path, as when it is not set), to be replaced
    // by the page's font aliases while the web view is made.
    g_shell->inherited_font_config = platform::env_inherited("FONTCONFIG_FILE");
    if (!g_shell->inherited_font_config) g_setenv("FONTCONFIG_FILE", kDefaultFontConfigName, TRUE);
}

// Names the page's font aliases (written into `folder`) for the web
// processes the window is about to start. This process loaded its own
// configuration with the probe, so only those processes see them.
void hand_page_fonts_to_web_processes(const std::optional<std::filesystem::path>& folder) {
    auto config = g_shell->page_fonts.get();
    if (!config || !folder) return;
    auto path = *folder / kFontConfigName;
    if (!platform::fs::create_directories(*folder) || !platform::fs::write_file_atomically(path, *config)) return;
    g_setenv("FONTCONFIG_FILE", path.c_str(), TRUE);
}

// Programs started later (a file manager, this program's own update) get
// the environment this one was given.
void restore_inherited_font_config() {
    if (g_shell->inherited_font_config)
        g_setenv("FONTCONFIG_FILE", g_shell->inherited_font_config->c_str(), TRUE);
    else
        g_unsetenv("FONTCONFIG_FILE");
}

// The configuration is built on a thread of its own with an 8 MiB stack,
// joined at once.
config::GeneratedContext build_context_on_large_stack() {
    struct Job {
        std::optional<config::GeneratedContext> context;
        std::string error;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigStackBytes);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            try {
                j->context = config::build_generated_context();
            } catch (const std::exception& e) {
                j->error = e.what();
            } catch (...) {
                j->error = "unknown failure";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(rc));
    pthread_join(thread, nullptr);
    if (!job.context) fatal("the generated context failed during its creation: " + job.error);
    return std::move(*job.context);
}

void on_tray_icon_event(const TrayIconEvent& event) {
    if (tray_event_shows_main_window(event)) show_main_window(main_window());
}

void on_tray_menu_event(std::string_view id) {
    switch (tray_menu_action(id)) {
        case TrayMenuAction::ShowMainWindow: show_main_window(main_window()); break;
        case TrayMenuAction::Quit: quit(0); break;
        case TrayMenuAction::None: break;
    }
}

CloseDecision on_close_request() {
    TrayIconState tray = Tray::state();
    CloseDecision decision = close_request_decision(state::load_persisted_state(*g_shell->app), tray);
    if (decision == CloseDecision::Minimize) log::info("velkin::shell", close_minimize_reason(tray));
    return decision;
}

// The page shows its first screen within a frame or two of the snapshot;
// by then the start-up's temporary text (the snapshot as served, the page's
// files) has been freed, and goes back to the system.
constexpr guint kTrimAfterFirstReplyMs = 500;

void on_first_bootstrap_reply() {
    g_timeout_add(kTrimAfterFirstReplyMs, [](gpointer) -> gboolean {
        release_free_heap_soon();
        return G_SOURCE_REMOVE;
    }, nullptr);
    if (g_shell->trace_bootstrap || g_shell->exit_after_bootstrap) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        g_shell->started)
                      .count();
        diag_line("velkin: bootstrap answered after " + std::to_string(static_cast<long long>(ms)) + " ms");
    }
    // Test hook: the window smoke test ends the program once the page is up.
    if (g_shell->exit_after_bootstrap) quit(0);
}

GdkPixbuf* tray_image() {
    auto icon = g_shell->context->default_window_icon;
    if (icon.size() != static_cast<std::size_t>(config::kIconSize * config::kIconSize * 4)) return nullptr;
    return gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.data()), GDK_COLORSPACE_RGB, TRUE, 8, config::kIconSize,
                                    config::kIconSize, config::kIconSize * 4, nullptr, nullptr);
}

Result<void> setup_hook() {
    AppContext& app = *g_shell->app;

    auto log_folder = platform::log_dir(app.info.identifier);
    if (!log_folder) return log_folder.error();
    if (auto added = log::init({.folder = log_folder.value()}); !added) return added.error();
    // Installs a crash or power cut cut short are undone off the event loop;
    // it reports through the log service.
    std::thread([ctx = &app] { installs::recover_interrupted_installs(*ctx); }).detach();

    auto loaded = g_shell->startup_state ? std::move(*g_shell->startup_state) : state::load_persisted_state(app);
    g_shell->startup_state.reset();
    if (auto line = sync_launch_at_startup(
            loaded, [&](bool enabled) { return state::sync_launch_on_startup(app, enabled); }))
        diag_line(*line);

    std::string icon_dir;
    if (auto cache = platform::cache_dir(app.info.identifier)) icon_dir = (cache.value() / "tray").string();
    GdkPixbuf* image = icon_dir.empty() ? nullptr : tray_image();
    auto failed = Tray::create(image, icon_dir, {on_tray_icon_event, on_tray_menu_event});
    if (image) g_object_unref(image);
    if (failed) return AppError::message(*failed);
    return {};
}

// The page's first two calls, the start-up snapshot and the first update
// check (it shows no screen before both have answered), worked out on
// threads of their own while the web process starts and the page loads; the
// page's first call of each takes its reply.
std::vector<std::pair<std::string, std::shared_future<Reply>>> prepare_first_replies() {
    std::vector<std::pair<std::string, std::shared_future<Reply>>> replies;
    for (const char* cmd : {"bootstrap", "check_app_update"}) {
        replies.emplace_back(cmd, std::async(std::launch::async, [cmd] {
                                      return g_shell->dispatcher->call(cmd, json::Value::object());
                                  }).share());
    }
    return replies;
}

// The window's web process starts here; the window itself is made on the
// event loop's first ready event.
void start_main_window() {
    AppContext& app = *g_shell->app;
    MainWindowOptions options;
    options.prepared_replies = prepare_first_replies();
    if (auto data = platform::app_data_dir(app.info.identifier)) options.web_data_dir = data.value() / "webview";
    if (auto cache = platform::cache_dir(app.info.identifier)) options.web_cache_dir = cache.value() / "webview";
    auto loaded = state::load_persisted_state(app);
    options.stored_theme_script = stored_theme_script(loaded);
    if (const auto& colours = g_shell->context->window(kMainWindowLabel)->background) {
        gboolean prefer_dark = FALSE;
        gchar* theme_name = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                     &theme_name, nullptr);
        // GTK_THEME ("Adwaita:dark") wins over the settings' theme name, as it does for WebKit.
        const auto forced = platform::env_text("GTK_THEME");
        bool dark = desktop_prefers_dark(prefer_dark, forced ? *forced : (theme_name ? theme_name : ""));
        g_free(theme_name);
        options.background = startup_background(*colours, loaded, dark);
    }
    g_shell->startup_state = std::move(loaded);
    options.on_first_bootstrap_reply = on_first_bootstrap_reply;
    options.on_close_request = on_close_request;
    options.on_destroyed = [] { quit(0); };  // the last window has closed
    hand_page_fonts_to_web_processes(g_shell->instance_folder);
    g_shell->window = new MainWindow(*g_shell->context, *g_shell->dispatcher, *g_shell->hub, std::move(options));
    restore_inherited_font_config();
}

gboolean on_first_ready(gpointer) {
    g_shell->window->open();
    startup_phase("window-created");

    if (auto set_up = setup_hook(); !set_up) fatal("set-up failed: " + format_app_error(set_up.error()));
    startup_phase("setup-done");
    return G_SOURCE_REMOVE;
}

gboolean on_stop_signal(gpointer) {
    quit(0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void run(int argc, char** argv) {
    g_shell = new Shell;
    g_shell->exit_after_bootstrap = platform::env_flag("VELKIN_EXIT_AFTER_BOOTSTRAP");
    g_shell->trace_bootstrap = platform::env_flag("VELKIN_TRACE_BOOTSTRAP");
    prepare_environment();

    // Shared state and services first; the registries are created empty by
    // the application handle.
    auto* app = new AppContext;
    g_shell->app = app;
    app->autostart =
        std::make_shared<platform::XdgAutostart>(app->info.identifier, app->info.name, platform::current_executable());
    app->opener = std::make_shared<GioOpener>();
    app->picker = std::make_shared<GtkFolderPicker>();
    g_shell->hub = std::make_shared<bridge::EventHub>();
    app->events = g_shell->hub;
    g_shell->dispatcher = new Dispatcher(*app);
    commands::register_all_commands(*g_shell->dispatcher);

    // The window trusts only the built-in update key and updates its own file.
    auto updater = self_update::default_updater_host();
    updater.before_restart = release_single_instance_claim;
    self_update::set_updater_host(std::move(updater));

    g_shell->context = new config::GeneratedContext(build_context_on_large_stack());

    if (!gtk_init_check(&argc, &argv)) fatal("running the application failed: cannot open the display");
    // Ready before the web view is made; started here, it does not slow GTK's start.
    g_shell->page_fonts = std::async(std::launch::async, [] { return page_font_config(); });

    // A later start brings this copy's window forward and ends.
    auto runtime_dir = platform::env_var("XDG_RUNTIME_DIR");
    g_shell->instance_folder = single_instance_folder(runtime_dir ? runtime_dir->c_str() : nullptr,
                                                      platform::cache_dir(app->info.identifier));
    switch (claim_single_instance(g_shell->instance_folder, [] { show_main_window(main_window()); })) {
        case InstanceRole::Primary: break;
        case InstanceRole::Secondary: end_process(0);
        case InstanceRole::Unreachable: end_process(1);
    }
    startup_phase("gtk-ready");
    start_main_window();

    g_unix_signal_add(SIGTERM, on_stop_signal, nullptr);
    g_unix_signal_add(SIGINT, on_stop_signal, nullptr);
    g_unix_signal_add(SIGHUP, on_stop_signal, nullptr);
    g_idle_add(on_first_ready, nullptr);
    gtk_main();
    end_process(0);
}

}  // namespace velkin::shell
