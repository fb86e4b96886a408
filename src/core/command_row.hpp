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

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/dispatcher.hpp"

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
struct is_result<Result<T>> : std::true_type {};

template <class V>
Reply reply_of_value(const V& value) {
    if constexpr (is_optional<V>::value) return value ? Reply::record(*value) : Reply::null();
    else return Reply::record(value);
}

template <class F, class... Ts>
Reply call_and_reply(F& fn, AppContext& app, Ts&... values) {
    auto invoke = [&]() -> decltype(auto) {
        if constexpr (std::is_invocable_v<F&, AppContext&, Ts&...>) return fn(app, values...);
        else return fn(values...);
    };
    using Ret = decltype(invoke());
    if constexpr (std::is_void_v<Ret>) {
        invoke();
        return Reply::null();
    } else if constexpr (std::is_same_v<std::decay_t<Ret>, Reply>) {
        return invoke();
    } else if constexpr (is_result<std::decay_t<Ret>>::value) {
        auto result = invoke();
        if (!result) return Reply::error(format_app_error(result.error()));
        if constexpr (std::is_same_v<std::decay_t<Ret>, Result<void>>) return Reply::null();
        else return reply_of_value(result.value());
    } else {
        return reply_of_value(invoke());
    }
}

}  // namespace row_detail

template <class F, class... Ts>
CommandRow command_row(std::string_view name, RunMode mode, F fn, Arg<Ts>... args) {
    return {name, mode, [name, fn, args...](AppContext& app, const json::Value& json_args) mutable -> Reply {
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
                // && stops at the first argument that cannot be taken.
                std::apply([&](auto&... slot) { (read(slot, args) && ...); }, values);
                if (rejected) return std::move(*rejected);
                return std::apply([&](auto&... slot) { return row_detail::call_and_reply(fn, app, *slot...); },
                                  values);
            }};
}

}  // namespace velkin
