// The page bridge: message parsing, who may call, navigation, the test
// bridge's request check, the shell's own framework commands and events,
// and the one-at-a-time rule for inline commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/bridge.hpp"

using namespace velkin;
using namespace velkin::bridge;

namespace {

// The app's own origin, against which callers and navigations are compared.
constexpr std::string_view kOrigin = "velkin://localhost";

// Wires a dispatcher and a bridge onto a fresh AppContext, with one page session that records its
// events. The members are built in declaration order, and dispatcher uses app while bridge uses
// dispatcher.
struct Harness {
    AppContext app;
    Dispatcher dispatcher{app};
    Bridge bridge{dispatcher, std::string(kOrigin)};
    std::vector<std::pair<std::int64_t, std::string>> delivered;
    // The session's sink stores each delivered event as a handler id and its envelope text.
    PageSession session{[this](std::int64_t handler, const std::string& envelope) {
        delivered.emplace_back(handler, envelope);
    }};
    // Counts the runs of the detect_obs body, so a test can tell a real run from a refused call or
    // a prepared reply.
    int body_runs = 0;

    Harness() {
        dispatcher.add({"detect_obs", RunMode::Inline, [this](AppContext&, const json::Value&) {
            ++body_runs;
            return Reply::json("{\"ok\":1}");
        }});
        // The reveal_path body always fails, either with take_string's argument error or with a
        // message built from the path. This lets the test check that a body's error text reaches
        // the page.
        dispatcher.add({"reveal_path", RunMode::Inline, [](AppContext&, const json::Value& args) {
            auto path = take_string(args, "reveal_path", "path");
            if (!path) return Reply::error(path.error().detail());
            return Reply::error("nothing at " + path.value());
        }});
        // A Task command, which the bridge answers from a worker thread rather than inline.
        dispatcher.add({"check_app_update", RunMode::Task, [](AppContext&, const json::Value&) {
            return Reply::json("{\"task\":true}");
        }});
    }

    // Sends one request with id 1 and waits on a promise that the reply callback fills, so inline
    // and task commands are awaited the same way. The default caller is the main window on the
    // app's own page.
    Reply call(std::string cmd, json::Value args = json::Value::object(), Caller caller = {"main", "velkin://localhost/index.html"}) {
        std::promise<Reply> p;
        auto f = p.get_future();
        PageRequest req;
        req.id = 1;
        req.cmd = std::move(cmd);
        req.args = std::move(args);
        bridge.handle(session, caller, std::move(req), [&p](Reply r) { p.set_value(std::move(r)); });
        // A reply that never arrives fails this expectation after ten seconds.
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }
};

}  // namespace

TEST(Bridge, PageMessagesAreParsedStrictly) {
    auto ok = parse_page_message(R"({"id":7,"cmd":"save_obs_path","args":{"path":"/x"}})");
    ASSERT_TRUE(ok) << ok.error().detail();
    EXPECT_EQ(ok->id, 7);
    EXPECT_EQ(ok->cmd, "save_obs_path");
    EXPECT_EQ(ok->args, json::Value({{"path", "/x"}}));

    // A missing args and a null args both become an empty object.
    for (const char* text : {R"({"id":1,"cmd":"bootstrap"})", R"({"id":1,"cmd":"bootstrap","args":null})"}) {
        auto r = parse_page_message(text);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(r->args, json::Value::object()) << text;
    }
    // An integral float id is accepted and read as an integer; fractional, negative and string ids
    // are rejected below.
    EXPECT_EQ(parse_page_message(R"({"id":3.0,"cmd":"x"})")->id, 3);

    // Rejected: empty or non-JSON text, a value that is not an object, a missing, negative, string
    // or fractional id, and a missing, empty or non-string cmd.
    const char* bad[] = {
        "", "not json", "[1,2]", R"("text")", R"({"cmd":"bootstrap"})", R"({"id":-1,"cmd":"bootstrap"})",
        R"({"id":"1","cmd":"bootstrap"})", R"({"id":1.5,"cmd":"bootstrap"})", R"({"id":1})", R"({"id":1,"cmd":""})",
        R"({"id":1,"cmd":5})",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_page_message(text)) << text;

    // A relay body carries no id, only cmd and args, and cmd is still required.
    auto relay = parse_relay_body(R"({"cmd":"bootstrap","args":{}})");
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->cmd, "bootstrap");
    EXPECT_FALSE(parse_relay_body(R"({"args":{}})"));
}

TEST(Bridge, OriginsAreComparedBySchemeHostAndPort) {
    struct Case {
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        {"velkin://localhost/index.html", "velkin://localhost"},
        {"VELKIN://LocalHost/#/settings", "velkin://localhost"},
        {"http://127.0.0.1:5173/x?y", "http://127.0.0.1:5173"},
        {"http://example.com:80/", "http://example.com"},
        {"https://user:pw@example.com/", "https://example.com"},
        {"http://127.0.0.1:1@evil.example/", "http://evil.example"},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
        {"", ""},
        {"localhost/index.html", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

TEST(Bridge, OnlyTheMainWindowShowingTheAppsOwnPageMayCall) {
    // Both the window label and the page's origin must match. A host that merely begins with
    // localhost is a different origin and fails.
    EXPECT_TRUE(caller_is_app_page({"main", "velkin://localhost/index.html"}, kOrigin));
    EXPECT_TRUE(caller_is_app_page({"main", "velkin://localhost/"}, kOrigin));
    EXPECT_FALSE(caller_is_app_page({"other", "velkin://localhost/index.html"}, kOrigin));
    EXPECT_FALSE(caller_is_app_page({"main", "https://evil.example/"}, kOrigin));
    EXPECT_FALSE(caller_is_app_page({"main", "velkin://localhost.evil.example/"}, kOrigin));
    EXPECT_FALSE(caller_is_app_page({"main", "file:///tmp/page.html"}, kOrigin));
    EXPECT_FALSE(caller_is_app_page({"main", ""}, kOrigin));
    // The app origin is passed in, so a loopback origin is matched the same way as the app scheme.
    EXPECT_TRUE(caller_is_app_page({"main", "http://127.0.0.1:4000"}, "http://127.0.0.1:4000"));
}

TEST(Bridge, TheMainFrameNeverLeavesTheAppsOrigin) {
    struct Case {
        const char* url;
        bool gesture;
        Navigation expected;
    };
    // Same-origin navigation is always allowed. An http or https link opens externally only with a
    // user gesture and is blocked without one. file, javascript, data, about and another velkin
    // host are blocked either way.
    const Case cases[] = {
        {"velkin://localhost/index.html", false, Navigation::Allow},
        {"velkin://localhost/index.html#/plugins", true, Navigation::Allow},
        {"https://obsproject.com/forum/", true, Navigation::OpenExternally},
        {"http://example.com/", true, Navigation::OpenExternally},
        {"https://example.com/", false, Navigation::Block},  // a scripted redirect
        {"file:///home/user/plugin.zip", true, Navigation::Block},  // a dropped file
        {"file:///home/user/plugin.zip", false, Navigation::Block},
        {"javascript:alert(1)", true, Navigation::Block},
        {"data:text/html,hi", true, Navigation::Block},
        {"about:blank", false, Navigation::Block},
        {"velkin://elsewhere/index.html", true, Navigation::Block},
    };
    for (const auto& c : cases) EXPECT_EQ(navigation_decision(c.url, kOrigin, c.gesture), c.expected) << c.url;
}

TEST(Bridge, TheTestBridgeServesOnlyItsOwnLoopbackPage) {
    const std::string own = "http://127.0.0.1:4000";
    EXPECT_TRUE(loopback_request_allowed("127.0.0.1", "127.0.0.1:4000", std::nullopt, 4000, false));
    EXPECT_TRUE(loopback_request_allowed("127.0.0.1", "127.0.0.1:4000", own, 4000, true));
    EXPECT_FALSE(loopback_request_allowed("127.0.0.1", "127.0.0.1:4000", std::nullopt, 4000, true));
    EXPECT_FALSE(loopback_request_allowed("127.0.0.1", "127.0.0.1:4000", "http://evil.example", 4000, false));
    EXPECT_FALSE(loopback_request_allowed("127.0.0.1", "127.0.0.1:4000", "http://127.0.0.1:4001", 4000, true));
    EXPECT_FALSE(loopback_request_allowed("127.0.0.1", "evil.example:4000", own, 4000, true));  // DNS rebinding
    EXPECT_FALSE(loopback_request_allowed("127.0.0.1", "localhost:4000", std::nullopt, 4000, false));
    EXPECT_FALSE(loopback_request_allowed("10.0.0.2", "127.0.0.1:4000", own, 4000, true));
    EXPECT_FALSE(loopback_request_allowed("127.0.0.1", "127.0.0.1:4000", "null", 4000, true));
}

TEST(Bridge, CommandsFromAnotherPageOrWindowNeverReachTheirBody) {
    // Caller checks come before the ACL and the dispatcher. From a foreign page or another window,
    // even granted framework commands get the ACL refusal, no body runs, and no listener is added.
    Harness h;
    for (Caller caller : {Caller{"main", "https://evil.example/"}, Caller{"popup", "velkin://localhost/index.html"}}) {
        for (const char* cmd : {"detect_obs", "plugin:event|listen", "plugin:app|version"}) {
            Reply r = h.call(cmd, json::Value::object(), caller);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.body, std::string("Command ") + cmd + " not allowed by ACL");
        }
    }
    EXPECT_EQ(h.body_runs, 0);
    EXPECT_EQ(h.session.listener_count(), 0u);
}

TEST(Bridge, CallsAreRoutedToTheShellTheAclOrTheDispatcher) {
    Harness h;
    // An allowed inline command runs its body and its JSON reply passes through unchanged.
    Reply r = h.call("detect_obs");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "{\"ok\":1}");

    r = h.call("reveal_path", {{"path", "/tmp/x"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "nothing at /tmp/x");  // a body's error reaches the page unchanged

    r = h.call("check_app_update");  // a task: answered from a worker thread
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "{\"task\":true}");

    r = h.call("no_such_command");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Command no_such_command not found");

    // Command names are case-sensitive, so Bootstrap gets the dispatcher's not-found text.
    r = h.call("Bootstrap");
    EXPECT_EQ(r.body, Dispatcher::not_found_message("Bootstrap"));

    r = h.call("plugin:updater|check");
    EXPECT_EQ(r.body, "Command plugin:updater|check not allowed by ACL");

    // A command the ACL grants but nothing handles falls through to the same not-found message as
    // an unknown command.
    r = h.call("plugin:window|title");  // granted, but the shell has no handler for it
    EXPECT_EQ(r.body, "Command plugin:window|title not found");

    // The shell answers the version, name and identifier from app.info itself, each as a JSON
    // string.
    EXPECT_EQ(h.call("plugin:app|version").body, "\"" + h.app.info.version + "\"");
    EXPECT_EQ(h.call("plugin:app|name").body, "\"Velkin\"");
    EXPECT_EQ(h.call("plugin:app|identifier").body, "\"com.velkin.desktop\"");
}

TEST(Bridge, SubscriptionsDeliverEnvelopesUntilRemoved) {
    Harness h;
    EventHub hub;
    auto other = std::make_shared<PageSession>([](std::int64_t, const std::string&) {});
    hub.add(other);

    // listen takes the event name, a target and the page's handler id, and replies with a new
    // event id; the two ids must differ.
    Reply first = h.call("plugin:event|listen", {{"event", "install-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 41}});
    ASSERT_TRUE(first.ok) << first.body;
    Reply second = h.call("plugin:event|listen", {{"event", "app-update-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 42}});
    ASSERT_TRUE(second.ok);
    EXPECT_NE(first.body, second.body);

    // Only subscribed event names are delivered. The envelope holds the name, the id from the
    // listen reply and the payload text as given.
    h.session.deliver_event("install-progress", R"({"pluginId":"tuna","progress":5})");
    h.session.deliver_event("unrelated", "{}");
    ASSERT_EQ(h.delivered.size(), 1u);
    EXPECT_EQ(h.delivered[0].first, 41);
    EXPECT_EQ(h.delivered[0].second,
              R"({"event":"install-progress","id":)" + first.body + R"(,"payload":{"pluginId":"tuna","progress":5}})");

    // unlisten removes by event id, so the later install-progress delivery is dropped and only the
    // app-update-progress listener remains.
    Reply off = h.call("plugin:event|unlisten", {{"event", "install-progress"}, {"eventId", std::stoll(first.body)}});
    EXPECT_TRUE(off.ok);
    EXPECT_EQ(off.body, "null");
    h.session.deliver_event("install-progress", "{}");
    EXPECT_EQ(h.delivered.size(), 1u);
    EXPECT_EQ(h.session.listener_count(), 1u);
}

TEST(Bridge, BadSubscriptionArgumentsAreRejectedByName) {
    Harness h;
    // Each malformed listen or unlisten names the bad argument: a missing handler, an event name
    // with a space and punctuation, or a non-numeric eventId. None of them adds a listener.
    Reply r = h.call("plugin:event|listen", {{"event", "install-progress"}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("handler"), std::string::npos);
    r = h.call("plugin:event|listen", {{"event", "install progress!"}, {"handler", 1}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("event"), std::string::npos);
    r = h.call("plugin:event|listen", {{"handler", 1}});
    EXPECT_FALSE(r.ok);
    r = h.call("plugin:event|unlisten", {{"event", "install-progress"}, {"eventId", "x"}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("eventId"), std::string::npos);
    EXPECT_EQ(h.session.listener_count(), 0u);
}

// emit delivers once per listener on every page, so pb, with two handlers for the event, gets two
// envelopes. After remove, pb gets nothing more while pa still does.
TEST(Bridge, EventHubFansOutToEveryPage) {
    EventHub hub;
    std::vector<std::string> a, b;
    auto pa = std::make_shared<PageSession>([&](std::int64_t, const std::string& e) { a.push_back(e); });
    auto pb = std::make_shared<PageSession>([&](std::int64_t, const std::string& e) { b.push_back(e); });
    hub.add(pa);
    hub.add(pb);
    pa->listen("install-progress", 1);
    pb->listen("install-progress", 1);
    pb->listen("install-progress", 2);
    hub.emit("install-progress", "{}");
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 2u);
    hub.remove(pb);
    hub.emit("install-progress", "{}");
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.size(), 2u);
}

// A job submitted while another runs, as from a modal dialog's nested loop, is queued and not run
// in place. Queued jobs run after the current one in submission order, and a throwing job does not
// stop the later ones.
TEST(Bridge, InlineJobsRunOneAtATimeInArrivalOrder) {
    SerialQueue queue;
    std::vector<std::string> log;
    queue.submit([&] {
        log.push_back("picker opens");
        // While a modal dialog spins its own loop, more calls arrive.
        queue.submit([&] { log.push_back("second"); });
        queue.submit([&] {
            log.push_back("third");
            throw std::runtime_error("a failing job");
        });
        // busy stays true for the whole of the running job.
        EXPECT_TRUE(queue.busy());
        log.push_back("picker closes");
    });
    queue.submit([&] { log.push_back("fourth"); });
    EXPECT_EQ(log, (std::vector<std::string>{"picker opens", "picker closes", "second", "third", "fourth"}));
    EXPECT_FALSE(queue.busy());
}

TEST(Bridge, RepliesAndEventsBecomePageScript) {
    // The reply call is wrapped in try/catch so a page-side error is only logged. A JSON body is
    // inlined as a literal and null as null. A rejection's text becomes a JSON string literal,
    // with quotes and newline escaped and </script> left as written.
    EXPECT_EQ(reply_script(3, Reply::json("{\"a\":1}")),
              "try{window.__VELKIN_IPC__.reply(3,true,{\"a\":1})}catch(e){console.error(e)}\n");
    EXPECT_EQ(reply_script(4, Reply::null()), "try{window.__VELKIN_IPC__.reply(4,true,null)}catch(e){console.error(e)}\n");
    // A rejection is its message as a JavaScript string, whatever it holds.
    EXPECT_EQ(reply_script(5, Reply::error("bad \"path\"\n</script>")),
              "try{window.__VELKIN_IPC__.reply(5,false,\"bad \\\"path\\\"\\n</script>\")}catch(e){console.error(e)}\n");
    // A large body (the start-up snapshot) goes to the page as a string for
    // JSON.parse; the string holds exactly the body.
    std::string big = "{\"text\":\"" + std::string(kJsonParseReplyBytes, 'x') + "\\\"</script>\u2028\"}";
    std::string js = reply_script(6, Reply::json(big));
    const std::string head = "try{window.__VELKIN_IPC__.reply(6,true,JSON.parse(";
    const std::string tail = "))}catch(e){console.error(e)}\n";
    ASSERT_TRUE(js.starts_with(head) && js.ends_with(tail)) << js.substr(0, 80);
    // The text between head and tail must parse as one JSON string equal to the body, so the
    // string form gives back exactly the body.
    auto literal = json::Value::parse(js.substr(head.size(), js.size() - head.size() - tail.size()));
    ASSERT_TRUE(literal.is_string());
    EXPECT_EQ(literal.get<std::string>(), big);
    // The inner text is the run of x characters plus 13 bytes: 1 for the quote, 9 for </script>
    // and 3 for U+2028.
    EXPECT_EQ(json::Value::parse(literal.get<std::string>())["text"].get<std::string>().size(),
              kJsonParseReplyBytes + 13);  // the quote, "</script>" and U+2028 (3 bytes)
    // A body of kJsonParseReplyBytes - 1 bytes is still inlined without JSON.parse.
    EXPECT_EQ(reply_script(7, Reply::json(std::string(kJsonParseReplyBytes - 2, ' ') + "1")).find("JSON.parse"),
              std::string::npos);

    EXPECT_EQ(event_script(9, event_envelope("install-progress", 2, "{}")),
              "try{window.__VELKIN_IPC__.event(9,{\"event\":\"install-progress\",\"id\":2,\"payload\":{}})}"
              "catch(e){console.error(e)}\n");

    // The script is the embedded page bridge, called with this side's options.
    for (auto transport : {Transport::ScriptMessage, Transport::HttpRelay}) {
        // Both transports use the same embedded source, with only the options object at the end
        // differing, and the script must be pure ASCII.
        std::string js = page_bridge_script(transport, false);
        for (const char* name : {"__VELKIN_INTERNALS__", "invoke", "transformCallback", "unregisterCallback"})
            EXPECT_NE(js.find(name), std::string::npos) << name;
        EXPECT_TRUE(js.starts_with("(// @ts-check\n")) << js.substr(0, 40);
        // The source is wrapped as a parenthesised function and called with a JSON options object,
        // which ends the script.
        EXPECT_NE(js.find("\n}\n)({\"transport\":"), std::string::npos);
        EXPECT_TRUE(js.ends_with("]});\n"));
        EXPECT_NE(js.find("\"globalApi\":false"), std::string::npos);
        EXPECT_NE(page_bridge_script(transport, true).find("\"globalApi\":true"), std::string::npos);
        EXPECT_TRUE(std::all_of(js.begin(), js.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    }
    EXPECT_NE(page_bridge_script(Transport::ScriptMessage, false).find("\"transport\":\"script-message\""),
              std::string::npos);
    EXPECT_NE(page_bridge_script(Transport::HttpRelay, false).find("\"transport\":\"http-relay\""), std::string::npos);

    // Prepared replies are fetched at once, in the window only.
    std::string window = page_bridge_script(Transport::ScriptMessage, false, {"bootstrap", "check_app_update"});
    // Prepared command names are listed only for the script-message transport. With the HTTP
    // relay, or when none are given, the list is empty.
    EXPECT_NE(window.find("\"preparedPath\":\"/__velkin/prepared/\",\"prepared\":[\"bootstrap\",\"check_app_update\"]"),
              std::string::npos);
    EXPECT_NE(page_bridge_script(Transport::ScriptMessage, false).find("\"prepared\":[]"), std::string::npos);
    EXPECT_NE(page_bridge_script(Transport::HttpRelay, false, {"bootstrap"}).find("\"prepared\":[]"), std::string::npos);
}

// The window works out the start-up snapshot before the page asks: the first
// call that may be made takes it (the body does not run), later calls run
// the command, and a caller that may not call never gets it.
TEST(Bridge, APreparedReplyAnswersTheFirstAllowedCallOnly) {
    Harness h;
    const Caller page{"main", "velkin://localhost/index.html"};
    std::promise<Reply> made;
    // prepare stores a shared future for one command. take_prepared hands it out only to an
    // allowed caller asking for that same command.
    h.bridge.prepare("detect_obs", made.get_future().share());
    // A foreign page, another window or a different command gets nothing, and none of these
    // refusals uses up the prepared reply.
    EXPECT_FALSE(h.bridge.take_prepared(Caller{"main", "https://evil.example/"}, "detect_obs"));
    EXPECT_FALSE(h.bridge.take_prepared(Caller{"popup", page.page_url}, "detect_obs"));
    EXPECT_FALSE(h.bridge.take_prepared(page, "plugin:updater|check"));
    EXPECT_EQ(h.call("detect_obs", json::Value::object(), Caller{"main", "https://evil.example/"}).body,
              "Command detect_obs not allowed by ACL");

    // The reply is only filled now, after the refusals. The first allowed call returns it without
    // running the body.
    made.set_value(Reply::json("{\"prepared\":1}"));
    EXPECT_EQ(h.call("detect_obs").body, "{\"prepared\":1}");
    EXPECT_EQ(h.body_runs, 0);
    // The prepared reply was used once, so the next call runs the body.
    EXPECT_EQ(h.call("detect_obs").body, "{\"ok\":1}");
    EXPECT_EQ(h.body_runs, 1);

    // The page's early fetch takes it the same way, once; a failure stays a rejection.
    std::promise<Reply> failed;
    // A new prepare fills the slot again, here with a reply that already holds an error.
    failed.set_value(Reply::error("I/O error: denied"));
    h.bridge.prepare("detect_obs", failed.get_future().share());
    auto taken = h.bridge.take_prepared(page, "detect_obs");
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->get().ok);
    EXPECT_EQ(taken->get().body, "I/O error: denied");
    // Once taken, the slot is empty, so a second take finds nothing.
    EXPECT_FALSE(h.bridge.take_prepared(page, "detect_obs"));
}
