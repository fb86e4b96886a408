// The test bridge: serves the built-in front end on 127.0.0.1 and relays the
// page's commands and events to the same dispatcher the window uses, so a
// browser under test drives the real native side.
//
//   velkin-devserver [--port N]      (N = 0 or left out: any free port)
//
// Prints "listening on http://127.0.0.1:<port>/" once ready. Commands are
// POST /__velkin/invoke with {"cmd", "args"} answered by {"ok", "value"} or
// {"ok": false, "error"}; events are server-sent on GET /__velkin/events.
// Opening links and files is only recorded (a line on standard error), and
// the folder picker answers from VELKIN_PICK_FOLDER. Only requests from
// 127.0.0.1 that name this server as Host (and Origin) are served.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "config/app_config.hpp"
#include "core/bridge.hpp"
#include "commands/registry.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "platform/folders.hpp"
#include "core/headless.hpp"
#include "model/text.hpp"
#include "common/updater_env.hpp"

using namespace velkin;

namespace {

constexpr std::size_t kMaxQueuedEvents = 10000;
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr auto kReplyOrderWait = std::chrono::seconds(2);

// One page: its subscriptions and the events waiting for its stream.
class DevSession {
public:
    DevSession()
        : page(std::make_shared<bridge::PageSession>([this](std::int64_t handler, const std::string& envelope) {
              enqueue("data: {\"handler\":" + std::to_string(handler) + ",\"envelope\":" + envelope + "}\n\n");
          })) {}

    std::shared_ptr<bridge::PageSession> page;

    void enqueue(std::string message) {
        std::lock_guard lk(m_);
        queue_.push_back(std::move(message));
        ++queued_;
        if (queue_.size() > kMaxQueuedEvents) {  // nobody is listening: drop the oldest
            queue_.pop_front();
            ++sent_;
        }
        cv_.notify_all();
    }

    // The next message, or false after the keep-alive interval.
    bool next(std::string& out) {
        std::unique_lock lk(m_);
        if (!cv_.wait_for(lk, kKeepAlive, [&] { return !queue_.empty(); })) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

    void sent_one() {
        std::lock_guard lk(m_);
        ++sent_;
        cv_.notify_all();
    }

    std::uint64_t queued() {
        std::lock_guard lk(m_);
        return queued_;
    }

    // Waits (briefly) until the events queued before a reply have gone out,
    // so a reply does not overtake the progress events that preceded it.
    void wait_sent(std::uint64_t mark) {
        std::unique_lock lk(m_);
        if (!streaming_) return;
        cv_.wait_for(lk, kReplyOrderWait, [&] { return sent_ >= mark || !streaming_; });
    }

    void set_streaming(bool on) {
        std::lock_guard lk(m_);
        streaming_ = on;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t sent_ = 0;
    bool streaming_ = false;
};

class Sessions {
public:
    explicit Sessions(bridge::EventHub& hub) : hub_(hub) {}

    std::shared_ptr<DevSession> get(const std::string& id) {
        std::lock_guard lk(m_);
        if (!valid_id(id)) {
            // A caller without a session gets a throwaway one: its calls work,
            // but it cannot receive events.
            return std::make_shared<DevSession>();
        }
        auto it = sessions_.find(id);
        if (it != sessions_.end()) return it->second;
        auto s = std::make_shared<DevSession>();
        hub_.add(s->page);
        sessions_.emplace(id, s);
        return s;
    }

private:
    static bool valid_id(const std::string& id) {
        if (id.empty() || id.size() > 64) return false;
        for (char c : id)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        return true;
    }

    std::mutex m_;
    std::map<std::string, std::shared_ptr<DevSession>> sessions_;
    bridge::EventHub& hub_;
};

std::string answer_json(const Reply& reply) {
    if (reply.ok) return "{\"ok\":true,\"value\":" + (reply.body.empty() ? std::string("null") : reply.body) + "}";
    std::string out = "{\"ok\":false,\"error\":";
    json::append_quoted(out, reply.body);
    return out + "}";
}

// The test bridge's script ends the head: after the character-set
// declaration, and still ahead of the page's module, which runs only once
// the document has been parsed.
std::string inject_bridge(std::string html, const std::string& script) {
    std::string tag = "<script>" + script + "</script>";
    const std::string lower = velkin::text::ascii_lower(html);
    if (auto end = lower.find("</head>"); end != std::string::npos) return html.insert(end, tag);
    return tag + html;
}

int usage() {
    std::fputs("usage: velkin-devserver [--port N]\n", stderr);
    return 2;
}

[[noreturn]] void stop_now() {
    log::shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// The port asked for with --port (0: any free one), or nullopt on a bad command line.
std::optional<long> parse_port(int argc, char** argv) {
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a != "--port" || i + 1 >= argc) return std::nullopt;
        char* end = nullptr;
        port = std::strtol(argv[++i], &end, 10);
        if (!end || *end || port < 0 || port > 65535) return std::nullopt;
    }
    return port;
}

// Stop signals are taken by one thread; every other thread blocks them.
sigset_t block_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stop_signals;
}

// The application handle with headless services (an opened link or file is a
// line on standard error), the event hub and the log files.
AppContext* make_app(const std::shared_ptr<bridge::EventHub>& hub) {
    auto* app = new AppContext;  // lives until the process ends; tasks are not waited for
    install_headless_services(*app, [](const std::string& target) {
        std::string line = "{\"opened\":";
        json::append_quoted(line, target);
        line += "}\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    });
    app->events = hub;
    if (auto folder = platform::log_dir(app->info.identifier)) {
        // Files only: standard output carries the one ready line.
        if (auto started = log::init({.folder = folder.value(), .to_stdout = false}); !started)
            std::fprintf(stderr, "velkin-devserver: no log files: %s\n", format_app_error(started.error()).c_str());
    }
    return app;
}

// The bound port, or -1.
int bind_port(httplib::Server& server, long requested_port) {
    if (requested_port == 0) return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", static_cast<int>(requested_port)) ? static_cast<int>(requested_port) : -1;
}

// The request handlers, each named for the route it serves. Everything here
// lives until the process ends.
class DevServer {
public:
    DevServer(Dispatcher& dispatcher, bridge::EventHub& hub, const config::GeneratedContext& context, int port)
        : dispatcher_(dispatcher),
          context_(context),
          port_(port),
          origin_("http://127.0.0.1:" + std::to_string(port)),
          bridge_(dispatcher, origin_, *context.access),
          sessions_(hub),
          bridge_script_(bridge::page_bridge_script(bridge::Transport::HttpRelay, context.config.with_global_api)) {}

    const std::string& origin() const { return origin_; }

    void route(httplib::Server& server) {
        server.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
        server.Post("/__velkin/invoke",
                    [this](const httplib::Request& req, httplib::Response& res) { invoke(req, res); });
        server.Get("/__velkin/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { asset(req, res); });
    }

private:
    // Only loopback requests naming this server pass.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) const {
        std::optional<std::string_view> origin_header;
        std::string origin_value = req.get_header_value("Origin");
        if (req.has_header("Origin")) origin_header = origin_value;
        if (bridge::loopback_request_allowed(req.remote_addr, req.get_header_value("Host"), origin_header,
                                             static_cast<std::uint16_t>(port_), req.method != "GET")) {
            // Loopback needs no compression, and the library compresses at
            // Brotli's slowest level: seconds for a 2 MB bootstrap reply.
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }

    // POST /__velkin/invoke: one command through the bridge.
    void invoke(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto parsed = bridge::parse_relay_body(req.body);
        if (!parsed) {
            res.status = 400;
            res.set_content(answer_json(Reply::error(parsed.error().detail())), "application/json");
            return;
        }
        auto session = sessions_.get(req.get_header_value("X-Velkin-Session"));
        bridge::Caller caller{"main", req.get_header_value("Origin")};
        std::promise<std::pair<Reply, std::uint64_t>> answered;
        auto reply = answered.get_future();
        auto respond = [&answered, session](Reply r) { answered.set_value({std::move(r), session->queued()}); };
        bool serial = dispatcher_.runs_inline(parsed.value().cmd);
        {
            std::unique_lock lk(inline_lock_, std::defer_lock);
            if (serial) lk.lock();
            bridge_.handle(*session->page, caller, std::move(parsed.value()), respond);
        }
        auto [answer, mark] = reply.get();
        session->wait_sent(mark);
        res.set_content(answer_json(answer), "application/json");
    }

    // GET /__velkin/events: the session's events as a server-sent stream.
    void events(const httplib::Request& req, httplib::Response& res) {
        auto session = sessions_.get(req.get_param_value("session"));
        session->set_streaming(true);
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [session](std::size_t, httplib::DataSink& sink) {
                std::string message;
                bool is_event = session->next(message);
                if (!is_event) message = ": keep-alive\n\n";
                if (!sink.write(message.data(), message.size())) return false;
                if (is_event) session->sent_one();
                return true;
            },
            [session](bool) { session->set_streaming(false); });
    }

    // Any other GET: the built-in front end, the bridge script in its page.
    void asset(const httplib::Request& req, httplib::Response& res) const {
        std::string path = req.target.substr(0, req.target.find_first_of("?#"));
        auto answer = config::resolve_asset_request(*context_.assets, path);
        res.set_header("Cache-Control", "no-store");
        switch (answer.status) {
            case config::AssetResponse::Status::Ok:
                if (answer.key == "/index.html") answer.body = inject_bridge(std::move(answer.body), bridge_script_);
                res.set_content(answer.body, answer.mime);
                return;
            case config::AssetResponse::Status::NotFound:
                res.status = 404;
                res.set_content(answer.error, "text/plain");
                return;
            case config::AssetResponse::Status::Corrupt:
                res.status = 500;
                res.set_content(answer.error, "text/plain");
                return;
        }
    }

    Dispatcher& dispatcher_;
    const config::GeneratedContext& context_;
    const int port_;
    const std::string origin_;
    bridge::Bridge bridge_;
    Sessions sessions_;
    std::mutex inline_lock_;  // inline commands run one at a time, as in the window
    const std::string bridge_script_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto requested_port = parse_port(argc, argv);
    if (!requested_port) return usage();
    const sigset_t stop_signals = block_stop_signals();

    tools::apply_developer_updater_env();
    // A test bridge never asks the real update service: without an address
    // of its own, the check goes to a loopback port that refuses at once.
    setenv("TAURI_UPDATE_BASE_URL", "http://127.0.0.1:9", 0);

    auto hub = std::make_shared<bridge::EventHub>();
    AppContext* app = make_app(hub);
    auto* dispatcher = new Dispatcher(*app);
    commands::register_all_commands(*dispatcher);
    static const config::GeneratedContext context = config::build_generated_context();

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    const int port = bind_port(server, *requested_port);
    if (port <= 0) {
        std::fprintf(stderr, "velkin-devserver: cannot listen on 127.0.0.1:%ld\n", *requested_port);
        return 1;
    }
    auto* dev = new DevServer(*dispatcher, *hub, context, port);
    dev->route(server);

    std::thread([stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        stop_now();
    }).detach();

    std::printf("listening on %s/\n", dev->origin().c_str());
    std::fflush(stdout);
    server.listen_after_bind();
    stop_now();
}
