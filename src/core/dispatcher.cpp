#include "core/dispatcher.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace velkin {

int find_command(std::string_view name) {
    // Group by length first: at most three names share one.
    switch (name.size()) {
        case 9: case 10: case 11: case 13: case 14: case 15: case 16: case 17:
        case 18: case 19: case 20: case 21: case 22: case 23: case 25: case 30: break;
        default: return -1;
    }
    for (std::size_t k = 0; k < kCommands.size(); ++k) {
        if (kCommands[k].name.size() == name.size() && kCommands[k].name == name) return static_cast<int>(k);
    }
    return -1;
}

Dispatcher::Dispatcher(AppContext& app) : app_(app) {}

void Dispatcher::set_body(std::string_view name, CommandBody body) {
    int idx = find_command(name);
    if (idx < 0) throw std::logic_error("not a command: " + std::string(name));
    bodies_[static_cast<std::size_t>(idx)] = std::move(body);
}

std::string Dispatcher::not_found_message(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

Reply Dispatcher::run_body(std::size_t index, const json::Value& args) {
    const auto& body = bodies_[index];
    if (!body) return Reply::error(std::string(kCommands[index].name) + " is not available in this build yet.");
    try {
        return body(app_, args);
    } catch (const std::exception& e) {
        return Reply::error(e.what());
    } catch (...) {
        return Reply::error("The command failed unexpectedly.");
    }
}

bool Dispatcher::invoke(std::string_view name, json::Value args, std::function<void(Reply)> respond) {
    int idx = find_command(name);
    if (idx < 0) return false;
    auto index = static_cast<std::size_t>(idx);
    if (kCommands[index].mode == RunMode::Inline) {
        respond(run_body(index, args));
        return true;
    }
    app_.tasks().post([this, index, args = std::move(args), respond = std::move(respond)]() mutable {
        respond(run_body(index, args));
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
    cv.wait(lk, [&] { return answer.has_value(); });
    return std::move(*answer);
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg_message(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<std::string> take_string(const json::Value& args, std::string_view command, std::string_view key) {
    if (!args.is_object() || !args.contains(std::string(key)))
        return AppError::message(missing_key_message(command, key));
    std::string out;
    try {
        model::Codec<std::string>::read_tree(args.at(std::string(key)), out);
    } catch (const json::ReadError& e) {
        return AppError::message(invalid_arg_message(command, key, e.what()));
    }
    return out;
}

}  // namespace velkin
