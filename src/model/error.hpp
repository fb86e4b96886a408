#pragma once
// The error value of the program's own operations. It leaves the native side
// only as its display text.

#include <string>
#include <utility>
#include <variant>

namespace velkin {

class AppError {
public:
    enum class Kind { Message, Io, Network, Json, Archive, PathResolution, Canceled };

    AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    static AppError message(std::string text) { return {Kind::Message, std::move(text)}; }
    static AppError io(std::string text) { return {Kind::Io, std::move(text)}; }
    // An I/O failure that carries an errno value: "<system text> (os error N)".
    static AppError io_errno(int err);
    static AppError network(std::string text) { return {Kind::Network, std::move(text)}; }
    static AppError json(std::string text) { return {Kind::Json, std::move(text)}; }
    static AppError archive(std::string text) { return {Kind::Archive, std::move(text)}; }
    // The held reason is kept for logs but never displayed.
    static AppError path_resolution(std::string reason = {}) { return {Kind::PathResolution, std::move(reason)}; }
    static AppError canceled(std::string text) { return {Kind::Canceled, std::move(text)}; }

    Kind kind() const { return kind_; }
    // The failure's own text, without the display prefix.
    const std::string& detail() const { return text_; }
    // The errno value of an io_errno failure, else 0: for callers that word
    // the failure themselves.
    int os_error() const { return os_error_; }
    // The display text: format_app_error(*this).
    std::string display() const;

private:
    Kind kind_;
    std::string text_;
    int os_error_ = 0;
};

// "<system text> (os error N)", the form I/O failures are shown in.
std::string os_error_text(int err);

// The text an error is shown in and a command rejects with: the message's
// own text, or a prefix naming the kind ("I/O error: ...").
std::string format_app_error(const AppError& e);

// A value or an AppError; operations report failures through this, never by throwing.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(AppError err) : v_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return value(); }
    const AppError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, AppError> v_;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(AppError err) : err_(std::move(err)), has_err_(true) {}
    bool ok() const { return !has_err_; }
    explicit operator bool() const { return ok(); }
    const AppError& error() const { return err_; }

private:
    AppError err_{AppError::Kind::Message, {}};
    bool has_err_ = false;
};

}  // namespace velkin
