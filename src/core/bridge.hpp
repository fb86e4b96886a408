#pragma once
// The page bridge, apart from its transport: what a call from the page looks
// like, who may make it, the framework commands the shell answers itself,
// event subscriptions per page, and the ordering rule for inline commands.
// The GTK window (script messages) and the test bridge (HTTP and server-sent
// events) both carry calls to this code.

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.hpp"
#include "core/dispatcher.hpp"
#include "core/events.hpp"
#include "model/json.hpp"

namespace velkin::bridge {

// One call: {"id": <integer>, "cmd": <text>, "args": <object>}. The id is the
// page's own, echoed in the reply; args may be left out ({}).
struct PageRequest {
    std::int64_t id = 0;
    std::string cmd;
    json::Value args = json::Value::object();
};

// The error text says what is wrong with the message.
Result<PageRequest> parse_page_message(std::string_view text);
// The same for the test bridge's body, {"cmd": ..., "args": ...}, which has no id.
Result<PageRequest> parse_relay_body(std::string_view text);

// "scheme://host[:port]" of an absolute URL, scheme and host in lower case
// and a default port left out; empty when the text is not such a URL.
std::string url_origin(std::string_view url);

// Where a call comes from: the window's label and the address of the page
// (or just its origin) that made it.
struct Caller {
    std::string window_label;
    std::string page_url;
};

// Every command, the program's own as well as the framework's, is taken only
// from the window "main" showing a page of the program's own origin.
bool caller_is_app_page(const Caller& caller, std::string_view app_origin);

// What the window does with a navigation of its main frame.
enum class Navigation { Allow, OpenExternally, Block };
// Pages of the program's own origin load in place; http and https links
// chosen by the user go to the default browser; everything else (a dropped
// file, other schemes, scripted redirects away) is refused.
Navigation navigation_decision(std::string_view target_url, std::string_view app_origin, bool user_gesture);

// Checks the test bridge's HTTP requests: from 127.0.0.1 only, Host naming
// the server itself, and an Origin (when given, or when required) of the
// server's own page. Guards against other local programs and DNS rebinding.
bool loopback_request_allowed(std::string_view remote_addr, std::string_view host_header,
                              std::optional<std::string_view> origin_header, std::uint16_t port,
                              bool origin_required);

// Event names the page may subscribe to: letters, digits, "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

// {"event": name, "id": subscription id, "payload": payload}
std::string event_envelope(std::string_view event, std::int64_t id, const std::string& payload_json);

// One page's subscriptions. Thread-safe: events come from any thread.
class PageSession {
public:
    // Receives each event for this page: the callback id the page registered
    // and the envelope to hand it.
    using Deliver = std::function<void(std::int64_t handler, const std::string& envelope_json)>;

    explicit PageSession(Deliver deliver) : deliver_(std::move(deliver)) {}

    std::int64_t listen(std::string event, std::int64_t handler);
    void unlisten(std::string_view event, std::int64_t id);
    void clear();
    std::size_t listener_count() const;

    void deliver_event(std::string_view event, const std::string& payload_json);

private:
    struct Listener {
        std::int64_t id;
        std::string event;
        std::int64_t handler;
    };
    mutable std::mutex m_;
    std::vector<Listener> listeners_;
    std::int64_t next_id_ = 1;
    Deliver deliver_;
};

// Fans events out to every open page.
class EventHub final : public EventSink {
public:
    void add(std::shared_ptr<PageSession> session);
    void remove(const std::shared_ptr<PageSession>& session);
    void emit(std::string_view event, const std::string& payload_json) override;

private:
    std::mutex m_;
    std::vector<std::shared_ptr<PageSession>> sessions_;
};

// Routes calls: the access check, the shell's own framework commands, then
// the dispatcher. `respond` is called exactly once, possibly later on a task
// thread; a rejection's body is its message text.
class Bridge {
public:
    Bridge(Dispatcher& dispatcher, std::string app_origin,
           const config::CommandAccessTable& access = config::command_access_table());

    void handle(PageSession& session, const Caller& caller, PageRequest request, std::function<void(Reply)> respond);

    const std::string& app_origin() const { return app_origin_; }

    // A reply worked out before the page asks (the window prepares the
    // start-up snapshot while the page loads): the first call of `cmd` that
    // passes the access check takes it, waiting for it if need be, instead
    // of running the command; later calls run the command.
    void prepare(std::string cmd, std::shared_future<Reply> reply);
    // The prepared reply of `cmd` once, for a caller that may make the call;
    // none otherwise, or when nothing (more) is prepared.
    std::optional<std::shared_future<Reply>> take_prepared(const Caller& caller, const std::string& cmd);

private:
    Reply framework_command(PageSession& session, const PageRequest& request);
    std::optional<std::shared_future<Reply>> take_prepared(const std::string& cmd);

    Dispatcher& dispatcher_;
    std::string app_origin_;
    const config::CommandAccessTable& access_;
    std::mutex prepared_m_;
    std::map<std::string, std::shared_future<Reply>> prepared_;
};

// Runs jobs one at a time in arrival order on one thread. A job submitted
// while another runs (say from a nested event loop inside a modal dialog)
// waits until that one has finished.
class SerialQueue {
public:
    void submit(std::function<void()> job);
    bool busy() const { return running_; }

private:
    std::deque<std::function<void()>> pending_;
    bool running_ = false;
};

// The script that defines window.__VELKIN_INTERNALS__ (invoke,
// transformCallback, unregisterCallback) before the page's own scripts run:
// ui/injected/pageBridge.js (built in by config/page_scripts.hpp), called
// with the transport and the options below.
// Replies and events come back through window.__VELKIN_IPC__.reply(id, ok,
// value) and .event(handler, envelope), which the native side calls.
enum class Transport {
    ScriptMessage,  // window.webkit.messageHandlers.velkin, in the desktop window
    HttpRelay,      // fetch and server-sent events, in the test bridge
};
// With `prepared` commands (script messages only), the page fetches their
// prepared replies from kPreparedReplyPath + name as soon as the script runs,
// and the first call of each takes its reply from there: 200 with the JSON
// value deflated (zlib format), 422 with a rejection's text, anything else
// (or a body it cannot inflate) sends the call as usual.
std::string page_bridge_script(Transport transport, bool global_api, const std::vector<std::string>& prepared = {});
inline constexpr std::string_view kPreparedReplyPath = "/__velkin/prepared/";

// The JavaScript statement that hands one reply to the page. Bodies of at
// least kJsonParseReplyBytes go through JSON.parse.
inline constexpr std::size_t kJsonParseReplyBytes = 64 * 1024;
std::string reply_script(std::int64_t id, const Reply& reply);
// The JavaScript statement that hands one event to the page's callback.
std::string event_script(std::int64_t handler, const std::string& envelope_json);

}  // namespace velkin::bridge
