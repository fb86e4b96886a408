/*
 * Rows are stored in a deque in the order added, beside an index of row positions grouped by name
 * length, so a lookup compares only names of equal length. invoke answers inline rows at once and
 * posts task rows to the application's task pool. call wraps invoke and blocks on a condition
 * variable until the reply arrives. A body that throws is answered with a rejection, so every call
 * still gets exactly one reply.
 */
#include "core/dispatcher.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace velkin {

Dispatcher::Dispatcher(AppContext& app) : app_(app) {}

void Dispatcher::add(CommandRow row) {
    // The duplicate check comes before anything is stored, so a throwing add leaves rows_ and
    // by_length_ unchanged.
    if (find(row.name)) throw std::logic_error("command added twice: " + std::string(row.name));
    // Grows the index so slot name.size() exists: a 6-byte name needs 7 slots, numbered 0 to 6.
    if (by_length_.size() <= row.name.size()) by_length_.resize(row.name.size() + 1);
    // rows_.size() before the push is the position the new row is about to take.
    by_length_[row.name.size()].push_back(rows_.size());
    rows_.push_back(std::move(row));
}

void Dispatcher::add(std::vector<CommandRow> rows) {
    for (auto& row : rows) add(std::move(row));
}

const CommandRow* Dispatcher::find(std::string_view name) const {
    // A name longer than every added name has no slot, so this returns null without reading past
    // the index.
    if (name.size() >= by_length_.size()) return nullptr;
    for (std::size_t index : by_length_[name.size()])
        if (rows_[index].name == name) return &rows_[index];
    return nullptr;
}

std::vector<std::string_view> Dispatcher::names() const {
    std::vector<std::string_view> out;
    out.reserve(rows_.size());
    for (const auto& row : rows_) out.push_back(row.name);
    return out;
}

bool Dispatcher::runs_inline(std::string_view name) const {
    const CommandRow* row = find(name);
    return !row || row->mode == RunMode::Inline;
}

std::string page_args_type(const CommandRow& row) {
    if (row.args.empty()) return "Record<string, never>";
    std::string out = "{";
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        // The first key gets a leading space and later keys "; ", so two arguments give "{ a: A;
        // b: B }".
        out += i ? "; " : " ";
        out += row.args[i].key;
        out += ": ";
        out += row.args[i].type();
    }
    return out + " }";
}

std::string Dispatcher::not_found_message(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

Reply Dispatcher::run_body(const CommandRow& row, const json::Value& args) {
    if (!row.body) return Reply::error(std::string(row.name) + " is not available in this build yet.");
    // Both standard and other exceptions become rejections, so respond is still called exactly
    // once.
    try {
        return row.body(app_, args);
    } catch (const std::exception& e) {
        return Reply::error(e.what());
    } catch (...) {
        return Reply::error("The command failed unexpectedly.");
    }
}

bool Dispatcher::invoke(std::string_view name, json::Value args, std::function<void(Reply)> respond) {
    const CommandRow* row = find(name);
    if (!row) return false;
    if (row->mode == RunMode::Inline) {
        respond(run_body(*row, args));
        return true;
    }
    // Rows are never removed, so the pointer stays valid for the task.
    app_.tasks().post([this, row, args = std::move(args), respond = std::move(respond)]() mutable {
        respond(run_body(*row, args));
    });
    return true;
}

Reply Dispatcher::call(std::string_view name, json::Value args) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Reply> answer;
    bool handled = invoke(name, std::move(args), [&](Reply r) {
        std::lock_guard lk(m);
        answer = std::move(r);
        cv.notify_one();
    });
    if (!handled) return Reply::error(not_found_message(name));
    std::unique_lock lk(m);
    // The predicate covers spurious wakeups and the case where the reply came before the wait
    // began; an inline command has already set answer by the time invoke returns.
    cv.wait(lk, [&] { return answer.has_value(); });
    return std::move(*answer);
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg_message(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace velkin
