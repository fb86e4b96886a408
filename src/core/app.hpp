#pragma once
// The application handle: what every command body reaches besides its JSON
// arguments. The shell, the headless invoker and the test bridge each build
// one and hand it to the dispatcher.

#include <memory>
#include <string>

#include "core/events.hpp"
#include "core/task_pool.hpp"
#include "platform/services.hpp"

namespace velkin {

class RunRegistry;
class AppUpdateRegistry;

struct AppInfo {
    std::string name = "Velkin";
    std::string version = VELKIN_VERSION;
    std::string identifier = "com.velkin.desktop";
};

class AppContext {
public:
    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    AppInfo info;

    // Services; the owner of the context installs real ones or fakes.
    std::shared_ptr<EventSink> events = std::make_shared<NullEventSink>();
    std::shared_ptr<platform::Autostart> autostart;
    std::shared_ptr<platform::Opener> opener;
    std::shared_ptr<platform::FolderPicker> picker;

    // Shared state handed to handlers; created empty, once.
    RunRegistry& runs() { return *runs_; }
    AppUpdateRegistry& updates() { return *updates_; }

    ThreadPool& tasks() { return tasks_; }
    ThreadPool& blocking() { return blocking_; }

    void emit(std::string_view event, const std::string& payload_json) {
        if (events) events->emit(event, payload_json);
    }

private:
    std::unique_ptr<RunRegistry> runs_;
    std::unique_ptr<AppUpdateRegistry> updates_;
    // Blocking workers are declared first so they outlive the tasks that wait on them.
    ThreadPool blocking_{64};
    // A task holds its thread while it waits on the network or a blocking
    // worker, so the task pool is as wide as the blocking one: slow calls
    // never hold back the others. Threads start only when needed.
    ThreadPool tasks_{64};
};

}  // namespace velkin
