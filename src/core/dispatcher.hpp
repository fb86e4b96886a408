#pragma once
// Maps a command name and its JSON arguments to the body that owns it, and
// answers every call exactly once.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "model/record.hpp"

namespace velkin {

// One answer: JSON text on success, or the rejection's message text.
struct Reply {
    bool ok = true;
    std::string body;

    static Reply json(std::string text) { return {true, std::move(text)}; }
    static Reply null() { return {true, "null"}; }
    static Reply error(std::string message) { return {false, std::move(message)}; }
    template <class R>
    static Reply record(const R& r) {
        return json(model::to_compact(r));
    }
};

enum class RunMode { Inline, Task };

struct CommandSpec {
    std::string_view name;
    RunMode mode;
};

// The 24 commands the front end can call.
inline constexpr std::array<CommandSpec, 24> kCommands{{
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
}};

// Index into kCommands, or -1. Exact, case-sensitive bytes.
int find_command(std::string_view name);

// A command body: runs with the application handle and the argument object.
using CommandBody = std::function<Reply(AppContext&, const json::Value& args)>;

class Dispatcher {
public:
    explicit Dispatcher(AppContext& app);

    // Installs the body of one of the 24 commands (the owning module calls this).
    void set_body(std::string_view name, CommandBody body);

    // Returns false for a name that is not a command; the caller then rejects
    // with not_found_message(). Otherwise `respond` is called exactly once:
    // before returning for inline commands, later from a task thread for tasks.
    bool invoke(std::string_view name, json::Value args, std::function<void(Reply)> respond);

    // Runs a command and waits for its answer (headless callers).
    Reply call(std::string_view name, json::Value args);

    static std::string not_found_message(std::string_view name);

    AppContext& app() { return app_; }

private:
    Reply run_body(std::size_t index, const json::Value& args);

    AppContext& app_;
    std::array<CommandBody, kCommands.size()> bodies_;
};

// ---- argument taking -----------------------------------------------------

std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_arg_message(std::string_view command, std::string_view key, std::string_view reason);

// A text argument. The error is the rejection text naming key and command.
Result<std::string> take_string(const json::Value& args, std::string_view command, std::string_view key);

// A record argument, as an object or an array of its fields.
template <class R>
Result<R> take_record(const json::Value& args, std::string_view command, std::string_view key) {
    if (!args.is_object() || !args.contains(std::string(key)))
        return AppError::message(missing_key_message(command, key));
    auto r = model::read_tree<R>(args.at(std::string(key)));
    if (!r) return AppError::message(invalid_arg_message(command, key, r.error().detail()));
    return r;
}

// Installs every command body the core provides.
void register_all_commands(Dispatcher& d);

}  // namespace velkin
