// Command matching, argument taking and reply encoding.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <stdexcept>

#include "core/dispatcher.hpp"
#include "model/records.hpp"

using namespace velkin;

namespace {

struct Fixture {
    AppContext app;
    Dispatcher d{app};
};

}  // namespace

TEST(Dispatcher, MatchesNamesExactly) {
    EXPECT_EQ(find_command("bootstrap"), 0);
    EXPECT_EQ(find_command("clear_cached_app_update"), 17);
    EXPECT_EQ(find_command("get_cached_app_update_snapshot"), 16);
    for (const char* name : {"Bootstrap", "bootstrap ", " bootstrap", "boot", "", "install_plugins", "plugin:event|listen"})
        EXPECT_EQ(find_command(name), -1) << name;
    for (std::size_t k = 0; k < kCommands.size(); ++k) EXPECT_EQ(find_command(kCommands[k].name), static_cast<int>(k));

    Fixture f;
    Reply r = f.d.call("Bootstrap", json::Value::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "Command Bootstrap not found");
    Reply pending = f.d.call("export_logs", json::Value::object());
    EXPECT_EQ(pending.body, "export_logs is not available in this build yet.");
}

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

    auto settings = take_record<model::AppSettings>(json::Value::parse(R"({"settings":[]})"), "save_app_settings", "settings");
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings.value(), model::AppSettings::make_default());
    auto bad = take_record<model::AppSettings>(json::Value::parse(R"({"settings":"dark"})"), "save_app_settings", "settings");
    EXPECT_EQ(bad.error().detail(),
              "invalid args `settings` for command `save_app_settings`: invalid type: string \"dark\", expected struct AppSettings");
}

TEST(Dispatcher, RepliesAndFailuresAlwaysAnswer) {
    Fixture f;
    f.d.set_body("open_external", [](AppContext&, const json::Value&) { return Reply::null(); });
    f.d.set_body("export_logs", [](AppContext&, const json::Value&) -> Reply { throw std::runtime_error("disk on fire"); });
    f.d.set_body("check_app_update", [](AppContext&, const json::Value&) -> Reply { throw 42; });
    f.d.set_body("capture_analytics_event", [](AppContext&, const json::Value& args) {
        return Reply::json(json::write_tree(args));
    });

    Reply ok = f.d.call("open_external", json::Value::object());
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.body, "null");
    EXPECT_EQ(f.d.call("export_logs", json::Value::object()).body, "disk on fire");
    Reply task = f.d.call("check_app_update", json::Value::object());
    EXPECT_FALSE(task.ok);
    EXPECT_FALSE(task.body.empty());
    EXPECT_EQ(f.d.call("capture_analytics_event", json::Value::parse(R"({"b":1,"a":[true]})")).body, R"({"a":[true],"b":1})");
}

TEST(Dispatcher, InlineAnswersBeforeReturningAndTasksLater) {
    Fixture f;
    std::atomic<bool> release{false};
    f.d.set_body("bootstrap", [](AppContext&, const json::Value&) { return Reply::json("1"); });
    f.d.set_body("install_plugin", [&](AppContext&, const json::Value&) {
        while (!release) std::this_thread::yield();
        return Reply::json("2");
    });
    bool inline_answered = false;
    EXPECT_TRUE(f.d.invoke("bootstrap", json::Value::object(), [&](Reply r) { inline_answered = r.body == "1"; }));
    EXPECT_TRUE(inline_answered);

    std::promise<std::string> task_reply;
    EXPECT_TRUE(f.d.invoke("install_plugin", json::Value::object(), [&](Reply r) { task_reply.set_value(r.body); }));
    auto fut = task_reply.get_future();
    EXPECT_EQ(fut.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    release = true;
    EXPECT_EQ(fut.get(), "2");
    EXPECT_FALSE(f.d.invoke("nope", json::Value::object(), [](Reply) { FAIL(); }));
}

TEST(Dispatcher, TasksRunAlongsideEachOther) {
    // Task bodies block on network work; one slow call must not hold back the
    // others (a dozen analytics events waiting on an unreachable host, say).
    Fixture f;
    constexpr int kCalls = 12;
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    bool release = false;
    f.d.set_body("capture_analytics_event", [&](AppContext&, const json::Value&) {
        std::unique_lock lk(m);
        ++running;
        cv.notify_all();
        cv.wait_for(lk, std::chrono::seconds(10), [&] { return release; });
        return Reply::null();
    });
    std::atomic<int> answered{0};
    for (int i = 0; i < kCalls; ++i)
        EXPECT_TRUE(f.d.invoke("capture_analytics_event", json::Value::object(), [&](Reply) { ++answered; }));
    {
        std::unique_lock lk(m);
        EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return running == kCalls; })) << running;
        release = true;
    }
    cv.notify_all();
    for (int i = 0; i < 500 && answered < kCalls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(answered, kCalls);
}
