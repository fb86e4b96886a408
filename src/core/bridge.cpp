/*
 * Carries the page's calls into the program and the program's replies and events back to the page.
 * Parsed messages become PageRequests. Bridge::handle checks the caller and the access table, then
 * answers framework commands itself, and program commands from a one-shot prepared reply or
 * through the Dispatcher. PageSession keeps one page's listeners, and EventHub fans each event out
 * to every session. The script builders produce the JavaScript that carries replies and events.
 */
#include "core/bridge.hpp"

#include <algorithm>
#include <cctype>

#include "config/page_scripts.hpp"
#include "model/text.hpp"

namespace velkin::bridge {
namespace {

Result<std::int64_t> integer_of(const json::Value& v) {
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0) return n;
    } else if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        if (d >= 0 && d <= 9007199254740991.0 && d == static_cast<double>(static_cast<std::int64_t>(d)))
            return static_cast<std::int64_t>(d);
    }
    return AppError::message("expected a non-negative integer");
}

Result<json::Value> parse_object(std::string_view text) {
    json::Value v;
    try {
        v = json::Value::parse(text);
    } catch (const std::exception& e) {
        return AppError::message(std::string("the message is not JSON: ") + e.what());
    }
    if (!v.is_object()) return AppError::message("the message is not a JSON object");
    return v;
}

Result<PageRequest> take_call(json::Value& v, PageRequest req) {
    auto cmd = v.find("cmd");
    if (cmd == v.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return AppError::message("the message has no command name");
    req.cmd = cmd->get<std::string>();
    auto args = v.find("args");
    // Absent or null args leave req.args at its default; any other value is moved out of the
    // parsed message.
    if (args != v.end() && !args->is_null()) req.args = std::move(*args);
    return req;
}

}  // namespace

Result<PageRequest> parse_page_message(std::string_view text) {
    auto parsed = parse_object(text);
    if (!parsed) return parsed.error();
    json::Value& v = parsed.value();
    auto id = v.find("id");
    // Window messages must carry an id, which reply_script passes back to the page; relay bodies
    // carry none.
    if (id == v.end()) return AppError::message("the message has no id");
    auto n = integer_of(*id);
    if (!n) return AppError::message("the message id is not a non-negative integer");
    PageRequest req;
    req.id = n.value();
    return take_call(v, std::move(req));
}

Result<PageRequest> parse_relay_body(std::string_view text) {
    auto parsed = parse_object(text);
    if (!parsed) return parsed.error();
    return take_call(parsed.value(), PageRequest{});
}

std::string url_origin(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme = text::ascii_lower(url.substr(0, colon));
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    std::string host = text::ascii_lower(authority);
    if ((scheme == "http" && host.ends_with(":80")) || (scheme == "https" && host.ends_with(":443")))
        host.erase(host.rfind(':'));
    return scheme + "://" + host;
}

bool caller_is_app_page(const Caller& caller, std::string_view app_origin) {
    if (caller.window_label != "main") return false;
    std::string origin = url_origin(caller.page_url);
    // A "/" is appended to app_origin so it parses as a URL; a caller URL with no parseable origin
    // gives "" and never matches.
    return !origin.empty() && origin == url_origin(std::string(app_origin) + "/");
}

Navigation navigation_decision(std::string_view target_url, std::string_view app_origin, bool user_gesture) {
    std::string origin = url_origin(target_url);
    // Same-origin targets stay in the window, other web pages open externally only after a user
    // gesture, and every other scheme or unparseable URL is blocked.
    if (!origin.empty() && origin == url_origin(std::string(app_origin) + "/")) return Navigation::Allow;
    if (origin.starts_with("http://") || origin.starts_with("https://"))
        return user_gesture ? Navigation::OpenExternally : Navigation::Block;
    return Navigation::Block;
}

bool loopback_request_allowed(std::string_view remote_addr, std::string_view host_header,
                              std::optional<std::string_view> origin_header, std::uint16_t port,
                              bool origin_required) {
    if (remote_addr != "127.0.0.1" && remote_addr != "::ffff:127.0.0.1") return false;
    std::string own_host = "127.0.0.1:" + std::to_string(port);
    if (host_header != own_host) return false;
    if (!origin_header) return !origin_required;
    return *origin_header == "http://" + own_host;
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    // Bytes are tested as unsigned chars, so any non-ASCII byte fails; "app:ready-2" passes, "a b"
    // does not.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::string event_envelope(std::string_view event, std::int64_t id, const std::string& payload_json) {
    std::string out = "{\"event\":";
    json::append_quoted(out, event);
    out += ",\"id\":" + std::to_string(id) + ",\"payload\":";
    // An empty payload becomes JSON null, e.g. ("ready", 4, "") gives
    // {"event":"ready","id":4,"payload":null}.
    out += payload_json.empty() ? "null" : payload_json;
    out += '}';
    return out;
}

// ---- PageSession ------------------------------------------------------------

std::int64_t PageSession::listen(std::string event, std::int64_t handler) {
    std::lock_guard lk(m_);
    std::int64_t id = next_id_++;
    listeners_.push_back({id, std::move(event), handler});
    return id;
}

void PageSession::unlisten(std::string_view event, std::int64_t id) {
    std::lock_guard lk(m_);
    // Both id and event must match, so an id sent with the wrong event name removes nothing.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void PageSession::clear() {
    std::lock_guard lk(m_);
    listeners_.clear();
}

std::size_t PageSession::listener_count() const {
    std::lock_guard lk(m_);
    return listeners_.size();
}

void PageSession::deliver_event(std::string_view event, const std::string& payload_json) {
    // Matching listeners are copied under the lock and delivered after it is released, so deliver_
    // never runs with m_ held.
    std::vector<std::pair<std::int64_t, std::int64_t>> targets;
    {
        std::lock_guard lk(m_);
        for (const auto& l : listeners_)
            if (l.event == event) targets.emplace_back(l.handler, l.id);
    }
    for (const auto& [handler, id] : targets) deliver_(handler, event_envelope(event, id, payload_json));
}

// ---- EventHub ---------------------------------------------------------------

void EventHub::add(std::shared_ptr<PageSession> session) {
    std::lock_guard lk(m_);
    sessions_.push_back(std::move(session));
}

void EventHub::remove(const std::shared_ptr<PageSession>& session) {
    std::lock_guard lk(m_);
    std::erase(sessions_, session);
}

void EventHub::emit(std::string_view event, const std::string& payload_json) {
    std::vector<std::shared_ptr<PageSession>> sessions;
    {
        std::lock_guard lk(m_);
        // The list is copied so delivery happens outside the hub lock; a session removed meanwhile
        // is kept alive by its shared_ptr until the loop ends.
        sessions = sessions_;
    }
    for (auto& s : sessions) s->deliver_event(event, payload_json);
}

// ---- Bridge -----------------------------------------------------------------

Bridge::Bridge(Dispatcher& dispatcher, std::string app_origin, const config::CommandAccessTable& access)
    : dispatcher_(dispatcher), app_origin_(std::move(app_origin)), access_(access) {}

void Bridge::handle(PageSession& session, const Caller& caller, PageRequest request,
                    std::function<void(Reply)> respond) {
    // The caller is checked before the command: anything but the main window on the app origin
    // gets the ACL text, so local_origin can be passed as true below.
    if (!caller_is_app_page(caller, app_origin_)) {
        respond(Reply::error(config::not_allowed_message(request.cmd)));
        return;
    }
    auto check = config::check_command_access(access_, request.cmd, caller.window_label, true);
    switch (check.access) {
        case config::Access::Refused:
            respond(Reply::error(std::move(check.message)));
            return;
        case config::Access::Allowed:
            respond(framework_command(session, request));
            return;
        case config::Access::System:
            break;
    }
    // A prepared reply is used once and removed; the next call of the same command goes to the
    // dispatcher.
    if (auto prepared = take_prepared(request.cmd)) {
        respond(prepared->get());
        return;
    }
    if (!dispatcher_.invoke(request.cmd, std::move(request.args), respond))
        respond(Reply::error(Dispatcher::not_found_message(request.cmd)));
}

void Bridge::prepare(std::string cmd, std::shared_future<Reply> reply) {
    std::lock_guard lk(prepared_m_);
    prepared_.insert_or_assign(std::move(cmd), std::move(reply));
}

std::optional<std::shared_future<Reply>> Bridge::take_prepared(const Caller& caller, const std::string& cmd) {
    // Applies the same caller and access checks as handle, so a prepared reply is only handed to
    // the app page, and only for program commands.
    if (!caller_is_app_page(caller, app_origin_)) return std::nullopt;
    if (config::check_command_access(access_, cmd, caller.window_label, true).access != config::Access::System)
        return std::nullopt;
    return take_prepared(cmd);
}

std::optional<std::shared_future<Reply>> Bridge::take_prepared(const std::string& cmd) {
    std::lock_guard lk(prepared_m_);
    auto it = prepared_.find(cmd);
    if (it == prepared_.end()) return std::nullopt;
    // The reply is moved out and its entry erased under one lock, so one prepared reply serves one
    // caller.
    auto reply = std::move(it->second);
    prepared_.erase(it);
    return reply;
}

Reply Bridge::framework_command(PageSession& session, const PageRequest& request) {
    const std::string& cmd = request.cmd;
    const json::Value& args = request.args;
    auto quoted = [](std::string_view text) {
        std::string out;
        json::append_quoted(out, text);
        return Reply::json(std::move(out));
    };
    auto integer_arg = [&](std::string_view key) -> Result<std::int64_t> {
        if (!args.is_object() || !args.contains(std::string(key)))
            return AppError::message(missing_key_message(cmd, key));
        auto n = integer_of(args.at(std::string(key)));
        if (!n) return AppError::message(invalid_arg_message(cmd, key, n.error().detail()));
        return n;
    };

    // Only event listen and unlisten and the app name, version and identifier are answered here;
    // any other granted command gets the not-found text.
    if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
        auto event = take_string(args, cmd, "event");
        if (!event) return Reply::error(event.error().detail());
        if (!is_valid_event_name(event.value()))
            return Reply::error(invalid_arg_message(cmd, "event", "event names may only hold letters, digits, "
                                                                  "'-', '/', ':' and '_'"));
        if (cmd == "plugin:event|listen") {
            auto handler = integer_arg("handler");
            if (!handler) return Reply::error(handler.error().detail());
            return Reply::json(std::to_string(session.listen(event.value(), handler.value())));
        }
        // unlisten takes the id that listen returned, under "eventId", and answers null whether or
        // not anything was removed.
        auto id = integer_arg("eventId");
        if (!id) return Reply::error(id.error().detail());
        session.unlisten(event.value(), id.value());
        return Reply::null();
    }
    const AppInfo& info = dispatcher_.app().info;
    if (cmd == "plugin:app|version") return quoted(info.version);
    if (cmd == "plugin:app|name") return quoted(info.name);
    if (cmd == "plugin:app|identifier") return quoted(info.identifier);
    return Reply::error(Dispatcher::not_found_message(cmd));
}

// ---- SerialQueue ------------------------------------------------------------

void SerialQueue::submit(std::function<void()> job) {
    // A job submitted while the loop runs, even from inside a job, is only queued; the running
    // loop drains it in submission order on the same thread.
    pending_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
    while (!pending_.empty()) {
        auto next = std::move(pending_.front());
        pending_.pop_front();
        try {
            next();
        } catch (...) {
            // A job reports its own failures; one that escapes must not stall the rest.
        }
    }
    running_ = false;
}

// ---- page side ----------------------------------------------------------------

std::string page_bridge_script(Transport transport, bool global_api, const std::vector<std::string>& prepared) {
    // The script is ui/injected/pageBridge.js, called with this side's options.
    const bool window = transport == Transport::ScriptMessage;
    std::string js = "(";
    js += config::page_bridge_js();
    js += ")({\"transport\":";
    js += window ? "\"script-message\"" : "\"http-relay\"";
    js += ",\"globalApi\":";
    js += global_api ? "true" : "false";
    js += ",\"preparedPath\":";
    json::append_quoted(js, kPreparedReplyPath);
    js += ",\"prepared\":[";
    // Prepared command names are listed only for the script-message transport; the HTTP relay
    // always gets an empty list.
    if (window) {
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            if (i) js += ',';
            json::append_quoted(js, prepared[i]);
        }
    }
    js += "]});\n";
    return js;
}

std::string reply_script(std::int64_t id, const Reply& reply) {
    // Reply bodies are JSON text, which is valid JavaScript; a rejection's
    // body is its message, sent as a string.
    std::string js = "try{window.__VELKIN_IPC__.reply(" + std::to_string(id) + (reply.ok ? ",true," : ",false,");
    if (!reply.ok) {
        // An error body is plain text, so it is quoted into a JS string rather than inserted as
        // code.
        json::append_quoted(js, reply.body);
    } else if (reply.body.size() >= kJsonParseReplyBytes) {
        // A large body (the start-up snapshot) as a string for JSON.parse:
        // the engine reads that far faster than the same object as a literal.
        js += "JSON.parse(";
        json::append_quoted(js, reply.body);
        js += ")";
    } else {
        // Example: id 7 with body {"a":1} gives
        // try{window.__VELKIN_IPC__.reply(7,true,{"a":1})}catch(e){console.error(e)}; an empty
        // body becomes null.
        js += reply.body.empty() ? "null" : reply.body;
    }
    js += ")}catch(e){console.error(e)}\n";
    return js;
}

std::string event_script(std::int64_t handler, const std::string& envelope_json) {
    return "try{window.__VELKIN_IPC__.event(" + std::to_string(handler) + "," + envelope_json +
           ")}catch(e){console.error(e)}\n";
}

}  // namespace velkin::bridge
