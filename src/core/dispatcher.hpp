#pragma once
// Maps a command name and its JSON arguments to the row that owns it, and
// answers every call exactly once. The rows come from the command modules
// (commands/registry.hpp); the dispatcher only indexes what it was given.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "model/page_type.hpp"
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

// Inline: on the caller's (event-loop) thread, one at a time. Task: on the
// task pool; a body that blocks hands that work to the blocking pool itself.
enum class RunMode { Inline, Task };

// A command body: runs with the application handle and the argument object.
using CommandBody = std::function<Reply(AppContext&, const json::Value& args)>;

// A type as the page writes it, worked out only when asked (tools/typesgen).
using PageType = std::string (*)();

struct CommandArg {
    std::string_view key;
    PageType type = nullptr;
    // The fields of a record argument (none for other types), for velkin-invoke --help.
    std::vector<model::PageField> (*fields)() = nullptr;
};

struct CommandRow {
    std::string_view name;  // exact, case-sensitive bytes
    RunMode mode = RunMode::Inline;
    CommandBody body;
    // What the page sends and gets back, for the page's generated declarations.
    std::vector<CommandArg> args = {};
    PageType reply = nullptr;
};

// The row's argument object as the page's type writes it: "{ path: string }",
// or "Record<string, never>" for a command that takes none. ui/api/commands.ts
// and velkin-invoke --help both show it.
std::string page_args_type(const CommandRow& row);

class Dispatcher {
public:
    explicit Dispatcher(AppContext& app);

    // Adds rows; a name given twice is a programming error (std::logic_error).
    void add(CommandRow row);
    void add(std::vector<CommandRow> rows);

    // The row of `name`, or null. Compares only rows of the same length.
    const CommandRow* find(std::string_view name) const;
    // Names in the order they were added.
    std::vector<std::string_view> names() const;
    // True for inline rows and for names that are not commands (the caller
    // answers those itself, on its own thread).
    bool runs_inline(std::string_view name) const;

    // Returns false for a name that is not a command; the caller then rejects
    // with not_found_message(). Otherwise `respond` is called exactly once:
    // before returning for inline commands, later from a task thread for tasks.
    bool invoke(std::string_view name, json::Value args, std::function<void(Reply)> respond);

    // Runs a command and waits for its answer (headless callers).
    Reply call(std::string_view name, json::Value args);

    static std::string not_found_message(std::string_view name);

    AppContext& app() { return app_; }

private:
    Reply run_body(const CommandRow& row, const json::Value& args);

    AppContext& app_;
    std::deque<CommandRow> rows_;  // stable addresses: tasks hold a row while they run
    std::vector<std::vector<std::size_t>> by_length_;  // row indices by name length
};

// ---- argument taking -----------------------------------------------------

std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_arg_message(std::string_view command, std::string_view key, std::string_view reason);

// One argument read through the record tables: a text, a record (as an
// object or an array of its fields) or any other type with a JSON form. The
// error is the rejection text naming key and command.
template <class T>
Result<T> take(const json::Value& args, std::string_view command, std::string_view key) {
    if (!args.is_object() || !args.contains(std::string(key)))
        return AppError::message(missing_key_message(command, key));
    auto r = model::read_tree<T>(args.at(std::string(key)));
    if (!r) return AppError::message(invalid_arg_message(command, key, r.error().detail()));
    return r;
}

inline Result<std::string> take_string(const json::Value& args, std::string_view command, std::string_view key) {
    return take<std::string>(args, command, key);
}

}  // namespace velkin
