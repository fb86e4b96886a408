// Command matching, argument taking and reply encoding.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "commands/registry.hpp"
#include "core/command_row.hpp"
#include "core/dispatcher.hpp"
#include "fixtures/wait.hpp"
#include "model/records.hpp"

using namespace velkin;

namespace {

// Each test gets a fresh AppContext and a Dispatcher over it. The member order matters: d is built
// from app, so app must be declared first to be constructed before d.
struct Fixture {
    AppContext app;
    Dispatcher d{app};
};

}  // namespace

// The command table: name and run mode of each of the 24 commands.
const std::vector<std::pair<std::string_view, RunMode>> kTable{
    {"bootstrap", RunMode::Inline},
    {"detect_obs", RunMode::Inline},
    {"choose_obs_directory", RunMode::Inline},
    {"save_obs_path", RunMode::Inline},
    {"validate_obs_path_command", RunMode::Inline},
    {"cancel_plugin_install", RunMode::Inline},
    {"open_external", RunMode::Inline},
    {"open_local_path", RunMode::Inline},
    {"reveal_path", RunMode::Inline},
    {"save_app_settings", RunMode::Inline},
    {"clear_app_cache", RunMode::Inline},
    {"export_logs", RunMode::Inline},
    {"reset_app_state", RunMode::Inline},
    {"uninstall_plugin", RunMode::Inline},
    {"adopt_installation", RunMode::Inline},
    {"install_app_update", RunMode::Inline},
    {"get_cached_app_update_snapshot", RunMode::Inline},
    {"clear_cached_app_update", RunMode::Inline},
    {"install_plugin", RunMode::Task},
    {"get_github_release_info", RunMode::Task},
    {"check_app_update", RunMode::Task},
    {"download_app_update", RunMode::Task},
    {"capture_analytics_event", RunMode::Task},
    {"submit_support_request", RunMode::Task},
};

// names() must yield the 24 registered rows in exactly kTable's order, each with the same run
// mode. Adding a row under a name already present throws std::logic_error rather than replacing
// the row.
TEST(Dispatcher, EveryCallersListHoldsAllTwentyFourRowsWithTheirRunModes) {
    Fixture f;
    commands::register_all_commands(f.d);
    std::vector<std::pair<std::string_view, RunMode>> seen;
    for (auto name : f.d.names()) seen.emplace_back(name, f.d.find(name)->mode);
    EXPECT_EQ(seen, kTable);
    EXPECT_THROW(f.d.add(CommandRow{"bootstrap", RunMode::Inline, {}}), std::logic_error);
}

// find matches only the exact name. Case, a leading or trailing space, a prefix, a plural, the
// empty name and an over-long name all miss. runs_inline answers true for any name with no row.
TEST(Dispatcher, MatchesNamesExactly) {
    Fixture f;
    commands::register_all_commands(f.d);
    for (const auto& [name, mode] : kTable) {
        ASSERT_NE(f.d.find(name), nullptr) << name;
        EXPECT_EQ(f.d.find(name)->name, name);
        EXPECT_EQ(f.d.runs_inline(name), mode == RunMode::Inline) << name;
    }
    for (const char* name : {"Bootstrap", "bootstrap ", " bootstrap", "boot", "", "install_plugins", "plugin:event|listen",
                             "a_name_far_longer_than_any_command_of_the_table"}) {
        EXPECT_EQ(f.d.find(name), nullptr) << name;
        EXPECT_TRUE(f.d.runs_inline(name)) << name;
    }

    // Calling an unknown name does not throw; it fails with a body that repeats the name as given.
    // A known row with a required argument, called with an empty object, fails naming the first
    // missing key.
    Reply r = f.d.call("Bootstrap", json::Value::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Command Bootstrap not found");
    Reply missing = f.d.call("submit_support_request", json::Value::object());
    EXPECT_EQ(missing.body, "command submit_support_request missing required key request");
}

// command_row builds a row from a typed body and arg<T> descriptors. The body may take the
// AppContext first or not, and may take no arguments at all. Arguments are read by key in the
// order listed before the body runs.
TEST(Dispatcher, TypedRowsReadArgumentsInOrderAndTurnResultsIntoReplies) {
    Fixture f;
    int calls = 0;
    f.d.add(command_row(
        "save_obs_path", RunMode::Inline,
        [&](AppContext&, const std::string& path, const model::AppSettings& s) -> Result<model::AppSettings> {
            ++calls;
            if (path == "bad") return AppError::io("disk gone");
            return s;
        },
        arg<std::string>("path"), arg<model::AppSettings>("settings")));
    f.d.add(command_row("detect_obs", RunMode::Inline, [] { return std::optional<model::AppSettings>{}; }));
    f.d.add(command_row("reveal_path", RunMode::Inline, [&](const std::string&) { ++calls; }, arg<std::string>("path")));

    // The first key that cannot be taken rejects; the body is not called.
    EXPECT_EQ(f.d.call("save_obs_path", json::Value::object()).body, "command save_obs_path missing required key path");
    // Both values have the wrong type, but only path is reported, because taking stops at the
    // first key that fails.
    EXPECT_EQ(f.d.call("save_obs_path", json::Value::parse(R"({"path":1,"settings":3})")).body,
              "invalid args `path` for command `save_obs_path`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(f.d.call("save_obs_path", json::Value::parse(R"({"path":"x"})")).body,
              "command save_obs_path missing required key settings");
    // None of the three rejected calls reached the body.
    EXPECT_EQ(calls, 0);

    // An empty array reads as the default AppSettings. A successful result becomes the compact
    // JSON of the returned value.
    Reply saved = f.d.call("save_obs_path", json::Value::parse(R"({"path":"x","settings":[]})"));
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.body, model::to_compact(model::AppSettings::make_default()));
    // An error Result becomes a failed reply whose body is the error's text, which here is
    // prefixed "I/O error: ".
    Reply failed = f.d.call("save_obs_path", json::Value::parse(R"({"path":"bad","settings":[]})"));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.body, "I/O error: disk gone");
    // An empty optional and a void body both answer "null". calls ends at 3: two save_obs_path
    // calls got past their arguments, plus one reveal_path call.
    EXPECT_EQ(f.d.call("detect_obs", json::Value::object()).body, "null");
    Reply none = f.d.call("reveal_path", json::Value::parse(R"({"path":"p"})"));
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.body, "null");
    EXPECT_EQ(calls, 3);
}

// take_string and take work on their own, without a dispatcher. The error detail names both the
// key and the command, and a type mismatch quotes the JSON kind and value it found.
TEST(Dispatcher, ArgumentErrorsNameKeyAndCommand) {
    json::Value none = json::Value::object();
    auto missing = take_string(none, "cancel_plugin_install", "pluginId");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().detail().find("pluginId"), std::string::npos);
    EXPECT_NE(missing.error().detail().find("cancel_plugin_install"), std::string::npos);

    auto number = take_string(json::Value::parse(R"({"pluginId":5})"), "cancel_plugin_install", "pluginId");
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(number.error().detail(),
              "invalid args `pluginId` for command `cancel_plugin_install`: invalid type: integer `5`, expected a string");

    // An empty array reads as default settings, while a string is rejected as not a struct.
    auto settings = take<model::AppSettings>(json::Value::parse(R"({"settings":[]})"), "save_app_settings", "settings");
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings.value(), model::AppSettings::make_default());
    auto bad = take<model::AppSettings>(json::Value::parse(R"({"settings":"dark"})"), "save_app_settings", "settings");
    EXPECT_EQ(bad.error().detail(),
              "invalid args `settings` for command `save_app_settings`: invalid type: string \"dark\", expected struct AppSettings");
}

// Rows built directly get the AppContext and the raw argument object. A std::exception becomes a
// failed reply carrying what(). Even a throw of a non-exception value, here from a Task row, still
// yields a failed reply with a non-empty body.
TEST(Dispatcher, RepliesAndFailuresAlwaysAnswer) {
    Fixture f;
    f.d.add({"open_external", RunMode::Inline, [](AppContext&, const json::Value&) { return Reply::null(); }});
    f.d.add({"export_logs", RunMode::Inline, [](AppContext&, const json::Value&) -> Reply { throw std::runtime_error("disk on fire"); }});
    f.d.add({"check_app_update", RunMode::Task, [](AppContext&, const json::Value&) -> Reply { throw 42; }});
    f.d.add({"capture_analytics_event", RunMode::Task, [](AppContext&, const json::Value& args) {
        return Reply::json(json::write_tree(args));
    }});

    Reply ok = f.d.call("open_external", json::Value::object());
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.body, "null");
    EXPECT_EQ(f.d.call("export_logs", json::Value::object()).body, "disk on fire");
    Reply task = f.d.call("check_app_update", json::Value::object());
    EXPECT_FALSE(task.ok);
    EXPECT_FALSE(task.body.empty());
    // write_tree puts object keys in sorted order, so the input's b, a comes out as a, b.
    EXPECT_EQ(f.d.call("capture_analytics_event", json::Value::parse(R"({"b":1,"a":[true]})")).body, R"({"a":[true],"b":1})");
}

// invoke returns true for a known name. An Inline row calls the callback before invoke returns,
// while a Task row calls it later from another thread.
TEST(Dispatcher, InlineAnswersBeforeReturningAndTasksLater) {
    Fixture f;
    std::atomic<bool> release{false};
    f.d.add({"bootstrap", RunMode::Inline, [](AppContext&, const json::Value&) { return Reply::json("1"); }});
    f.d.add({"install_plugin", RunMode::Task, [&](AppContext&, const json::Value&) {
        // The task body blocks until release is set. The 20 ms timeout below therefore shows that
        // invoke returned before the body finished.
        test_support::wait_until([&] { return release.load(); });
        return Reply::json("2");
    }});
    bool inline_answered = false;
    EXPECT_TRUE(f.d.invoke("bootstrap", json::Value::object(), [&](const Reply& r) { inline_answered = r.body == "1"; }));
    EXPECT_TRUE(inline_answered);

    std::promise<std::string> task_reply;
    EXPECT_TRUE(f.d.invoke("install_plugin", json::Value::object(), [&](Reply r) { task_reply.set_value(r.body); }));
    auto fut = task_reply.get_future();
    EXPECT_EQ(fut.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    release = true;
    EXPECT_EQ(fut.get(), "2");
    // For an unknown name, invoke returns false and never calls the callback.
    EXPECT_FALSE(f.d.invoke("nope", json::Value::object(), [](Reply) { FAIL(); }));
}

TEST(Dispatcher, TasksRunAlongsideEachOther) {
    // Task bodies block on network work; one slow call must not hold back the
    // others (a dozen analytics events waiting on an unreachable host, say).
    Fixture f;
    // Each body blocks until every one of the 12 has started. If fewer than 12 tasks could run at
    // once, running would never reach kCalls, and the 5-second wait below would fail.
    constexpr int kCalls = 12;
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    bool release = false;
    f.d.add({"capture_analytics_event", RunMode::Task, [&](AppContext&, const json::Value&) {
        std::unique_lock lk(m);
        ++running;
        cv.notify_all();
        // The 10-second bound lets the bodies return instead of hanging forever if the test's
        // release never comes.
        cv.wait_for(lk, std::chrono::seconds(10), [&] { return release; });
        return Reply::null();
    }});
    std::atomic<int> answered{0};
    for (int i = 0; i < kCalls; ++i)
        EXPECT_TRUE(f.d.invoke("capture_analytics_event", json::Value::object(), [&](Reply) { ++answered; }));
    {
        std::unique_lock lk(m);
        EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return running == kCalls; })) << running;
        // release is set while holding the lock, so a body that is between its predicate check and
        // its wait cannot miss it. The notify follows once the lock is dropped.
        release = true;
    }
    cv.notify_all();
    // answered is atomic because each callback runs on a task's thread.
    EXPECT_TRUE(test_support::wait_until([&] { return answered == kCalls; })) << answered;
}
