#include "core/bridge.hpp"

#include <algorithm>
#include <cctype>

namespace velkin::bridge {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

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
    if (args != v.end() && !args->is_null()) req.args = std::move(*args);
    return req;
}

}  // namespace

Result<PageRequest> parse_page_message(std::string_view text) {
    auto parsed = parse_object(text);
    if (!parsed) return parsed.error();
    json::Value& v = parsed.value();
    auto id = v.find("id");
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
    std::string scheme = lower(url.substr(0, colon));
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    std::string host = lower(authority);
    if ((scheme == "http" && host.ends_with(":80")) || (scheme == "https" && host.ends_with(":443")))
        host.erase(host.rfind(':'));
    return scheme + "://" + host;
}

bool caller_is_app_page(const Caller& caller, std::string_view app_origin) {
    if (caller.window_label != "main") return false;
    std::string origin = url_origin(caller.page_url);
    return !origin.empty() && origin == url_origin(std::string(app_origin) + "/");
}

Navigation navigation_decision(std::string_view target_url, std::string_view app_origin, bool user_gesture) {
    std::string origin = url_origin(target_url);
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
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::string event_envelope(std::string_view event, std::int64_t id, const std::string& payload_json) {
    std::string out = "{\"event\":";
    json::append_quoted(out, event);
    out += ",\"id\":" + std::to_string(id) + ",\"payload\":";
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
        sessions = sessions_;
    }
    for (auto& s : sessions) s->deliver_event(event, payload_json);
}

// ---- Bridge -----------------------------------------------------------------

Bridge::Bridge(Dispatcher& dispatcher, std::string app_origin, const config::CommandAccessTable& access)
    : dispatcher_(dispatcher), app_origin_(std::move(app_origin)), access_(access) {}

void Bridge::handle(PageSession& session, const Caller& caller, PageRequest request,
                    std::function<void(Reply)> respond) {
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
    if (!caller_is_app_page(caller, app_origin_)) return std::nullopt;
    if (config::check_command_access(access_, cmd, caller.window_label, true).access != config::Access::System)
        return std::nullopt;
    return take_prepared(cmd);
}

std::optional<std::shared_future<Reply>> Bridge::take_prepared(const std::string& cmd) {
    std::lock_guard lk(prepared_m_);
    auto it = prepared_.find(cmd);
    if (it == prepared_.end()) return std::nullopt;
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

namespace {

// Shared by both transports; `send(id, cmd, args)` is the transport's.
constexpr std::string_view kBridgeCore = R"JS(
  const pending = new Map();
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;
  function reply(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value); else call.reject(value);
  }
  function deliver(handler, envelope) {
    const entry = callbacks.get(handler);
    if (!entry) return;
    if (entry.once) callbacks.delete(handler);
    entry.callback(envelope);
  }
  function transformCallback(callback, once) {
    const id = nextCallback++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function invoke(cmd, args) {
    const early = prepared.get(cmd);
    if (early) {
      prepared.delete(cmd);
      return early.then(function (answer) {
        if (!answer) return call(cmd, args);
        taken(cmd);
        if (answer.ok) return answer.value;
        throw answer.value;
      });
    }
    return call(cmd, args);
  }
  function call(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        send(id, cmd, args === undefined ? {} : args);
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });
  }
  Object.defineProperty(window, '__VELKIN_IPC__', {
    value: Object.freeze({ reply: reply, event: deliver }),
  });
  Object.defineProperty(window, '__VELKIN_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback, unregisterCallback: unregisterCallback }),
  });
)JS";

constexpr std::string_view kScriptMessageSend = R"JS(
  const channel = window.webkit.messageHandlers.velkin;
  function send(id, cmd, args) {
    channel.postMessage(JSON.stringify({ id: id, cmd: cmd, args: args }));
  }
)JS";

// Replies the window worked out before the page asked, fetched while the
// page's own scripts load; `taken` tells the window that one has been used.
// A reply's JSON comes deflated: the start-up snapshot crosses from the
// window in far fewer pieces (each costs the page's thread), and without a
// way to inflate it the call is simply made. The inflated bytes are read by
// hand and decoded once: in WebKit that is several times faster than letting
// a Response gather and parse the stream.
constexpr std::string_view kPreparedReplies = R"JS(
  const prepared = new Map();
  function inflatedText(body) {
    const reader = body.pipeThrough(new DecompressionStream('deflate')).getReader();
    const parts = [];
    let size = 0;
    function next() {
      return reader.read().then(function (step) {
        if (!step.done) {
          parts.push(step.value);
          size += step.value.byteLength;
          return next();
        }
        let bytes = parts[0] || new Uint8Array(0);
        if (parts.length > 1) {
          bytes = new Uint8Array(size);
          let at = 0;
          for (const part of parts) {
            bytes.set(part, at);
            at += part.byteLength;
          }
        }
        return new TextDecoder().decode(bytes);
      });
    }
    return next();
  }
  function fetchPrepared(cmd) {
    return fetch(PREPARED_PATH + encodeURIComponent(cmd)).then(function (response) {
      if (response.status === 200) {
        return inflatedText(response.body).then(function (text) { return { ok: true, value: JSON.parse(text) }; });
      }
      if (response.status === 422) return response.text().then(function (text) { return { ok: false, value: text }; });
      return null;
    }).catch(function () { return null; });
  }
  function taken(cmd) {
    window.webkit.messageHandlers.velkinPrepared.postMessage(cmd);
  }
)JS";

constexpr std::string_view kNoPreparedReplies = R"JS(
  const prepared = new Map();
  function taken() {}
)JS";

// Replies come back as the POST's answer; events over one EventSource per
// page, tied to the page's calls by a session id.
constexpr std::string_view kHttpRelaySend = R"JS(
  const session = crypto.randomUUID();
  function send(id, cmd, args) {
    const body = JSON.stringify({ cmd: cmd, args: args });
    fetch('/__velkin/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Velkin-Session': session },
      body: body,
    })
      .then(function (response) { return response.json(); })
      .then(
        function (answer) { window.__VELKIN_IPC__.reply(id, answer.ok, answer.ok ? answer.value : answer.error); },
        function (error) { window.__VELKIN_IPC__.reply(id, false, String(error)); });
  }
  const events = new EventSource('/__velkin/events?session=' + encodeURIComponent(session));
  events.onmessage = function (message) {
    const data = JSON.parse(message.data);
    window.__VELKIN_IPC__.event(data.handler, data.envelope);
  };
  window.addEventListener('pagehide', function () { events.close(); });
)JS";

constexpr std::string_view kGlobalApi = R"JS(
  Object.defineProperty(window, '__VELKIN__', {
    value: Object.freeze({ invoke: window.__VELKIN_INTERNALS__.invoke }),
  });
)JS";

}  // namespace

std::string page_bridge_script(Transport transport, bool global_api, const std::vector<std::string>& prepared) {
    std::string js = "(function () {\n  'use strict';\n  if (window.__VELKIN_INTERNALS__) return;\n";
    js += transport == Transport::ScriptMessage ? kScriptMessageSend : kHttpRelaySend;
    if (transport == Transport::ScriptMessage && !prepared.empty()) {
        js += "  const PREPARED_PATH = ";
        json::append_quoted(js, kPreparedReplyPath);
        js += ";";
        js += kPreparedReplies;
        for (const auto& cmd : prepared) {
            js += "  prepared.set(";
            json::append_quoted(js, cmd);
            js += ", fetchPrepared(";
            json::append_quoted(js, cmd);
            js += "));\n";
        }
    } else {
        js += kNoPreparedReplies;
    }
    js += kBridgeCore;
    if (global_api) js += kGlobalApi;
    js += "})();\n";
    return js;
}

std::string reply_script(std::int64_t id, const Reply& reply) {
    // Reply bodies are JSON text, which is valid JavaScript; a rejection's
    // body is its message, sent as a string.
    std::string js = "try{window.__VELKIN_IPC__.reply(" + std::to_string(id) + (reply.ok ? ",true," : ",false,");
    if (!reply.ok) {
        json::append_quoted(js, reply.body);
    } else if (reply.body.size() >= kJsonParseReplyBytes) {
        // A large body (the start-up snapshot) as a string for JSON.parse:
        // the engine reads that far faster than the same object as a literal.
        js += "JSON.parse(";
        json::append_quoted(js, reply.body);
        js += ")";
    } else {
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
