#pragma once
// Builds a command row from a plain function: the row reads the function's
// arguments by key through the record tables, in the order given, before the
// call (a failure rejects without calling it), and turns what the function
// returns into the reply:
//
//   Result<R> / R       -> R written as compact JSON, or the error's display text
//   Result<void> / void -> null
//   std::optional<R>    -> R, or null when empty
//
// The function takes the application handle first when it needs it:
//   command_row("save_obs_path", RunMode::Inline, &obs::save_obs_path, arg<std::string>("path"))
// The command table (commands/registry.cpp) names each row and gives its run
// mode; the rooms' row files give the bodies as row_body(fn, args...).

#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/dispatcher.hpp"
#include "model/page_type.hpp"

namespace velkin {

// A JSON key read as T.
template <class T>
struct Arg {
    using type = T;
    std::string_view key;
};
template <class T>
constexpr Arg<T> arg(std::string_view key) {
    return {key};
}

namespace row_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {
    using value_type = T;
};

template <class V>
Reply reply_of_value(const V& value) {
    if constexpr (is_optional<V>::value) return value ? Reply::record(*value) : Reply::null();
    else return Reply::record(value);
}

template <class F, class... Ts>
decltype(auto) call_body(F& fn, AppContext& app, Ts&... values) {
    if constexpr (std::is_invocable_v<F&, AppContext&, Ts&...>) return fn(app, values...);
    else return fn(values...);
}

template <class F, class... Ts>
using body_return_t = decltype(call_body(std::declval<F&>(), std::declval<AppContext&>(), std::declval<Ts&>()...));

template <class F, class... Ts>
Reply call_and_reply(F& fn, AppContext& app, Ts&... values) {
    using Ret = body_return_t<F, Ts...>;
    if constexpr (std::is_void_v<Ret>) {
        call_body(fn, app, values...);
        return Reply::null();
    } else if constexpr (std::is_same_v<std::decay_t<Ret>, Reply>) {
        return call_body(fn, app, values...);
    } else if constexpr (is_result<std::decay_t<Ret>>::value) {
        auto result = call_body(fn, app, values...);
        if (!result) return Reply::error(format_app_error(result.error()));
        if constexpr (std::is_same_v<std::decay_t<Ret>, Result<void>>) return Reply::null();
        else return reply_of_value(result.value());
    } else {
        return reply_of_value(call_body(fn, app, values...));
    }
}

// The page's type of what a body answers with on success.
template <class Ret>
std::string reply_page_type() {
    using R = std::decay_t<Ret>;
    if constexpr (std::is_same_v<R, Reply>) return "unknown";
    else if constexpr (is_result<R>::value) return model::page_type<typename is_result<R>::value_type>();
    else return model::page_type<R>();
}

}  // namespace row_detail

// A command's body and argument keys, not yet named: the command table
// gives the name (which the argument errors quote) and the run mode.
struct RowBody {
    std::function<Reply(AppContext&, std::string_view name, const json::Value& args)> run;
    std::vector<CommandArg> args;
    PageType reply = nullptr;
};

template <class F, class... Ts>
RowBody row_body(F fn, Arg<Ts>... args) {
    RowBody body;
    body.run = [fn, args...](AppContext& app, std::string_view name, const json::Value& json_args) mutable -> Reply {
        std::tuple<std::optional<Ts>...> values;
        std::optional<Reply> rejected;
        auto read = [&](auto& slot, auto key) {
            using T = typename decltype(key)::type;
            auto taken = take<T>(json_args, name, key.key);
            if (!taken) {
                rejected = Reply::error(format_app_error(taken.error()));
                return false;
            }
            slot = std::move(taken).value();
            return true;
        };
        // && stops at the first argument that cannot be taken; `rejected` holds
        // why, so the fold's value is not needed.
        std::apply([&](auto&... slot) { (void)(read(slot, args) && ...); }, values);
        if (rejected) return std::move(*rejected);
        return std::apply([&](auto&... slot) { return row_detail::call_and_reply(fn, app, *slot...); }, values);
    };
    body.args = {CommandArg{args.key, &model::page_type<Ts>, &model::page_argument_fields<Ts>}...};
    body.reply = &row_detail::reply_page_type<row_detail::body_return_t<F, Ts...>>;
    return body;
}

inline CommandRow command_row(std::string_view name, RunMode mode, RowBody body) {
    return {name, mode,
            [name, run = std::move(body.run)](AppContext& app, const json::Value& args) { return run(app, name, args); },
            std::move(body.args), body.reply};
}

template <class F, class... Ts>
CommandRow command_row(std::string_view name, RunMode mode, F fn, Arg<Ts>... args) {
    return command_row(name, mode, row_body(std::move(fn), args...));
}

}  // namespace velkin
