/*
 * Builds the text forms of AppError. os_error_text words an errno value. io_errno wraps that text
 * as an Io error that also keeps the number. format_app_error prefixes the detail with its kind.
 */
#include "model/error.hpp"

#include <cstring>

namespace velkin {

std::string os_error_text(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

AppError AppError::io_errno(int err) {
    AppError e = io(os_error_text(err));
    e.os_error_ = err;
    return e;
}

std::string format_app_error(const AppError& e) {
    using Kind = AppError::Kind;
    const std::string& text = e.detail();
    switch (e.kind()) {
        case Kind::Message:
        case Kind::Canceled: return text;
        case Kind::Io: return "I/O error: " + text;
        case Kind::Network: return "Network error: " + text;
        case Kind::Json: return "JSON error: " + text;
        case Kind::Archive: return "Archive error: " + text;
        // The held reason is dropped, and a fixed text is shown instead.
        case Kind::PathResolution: return "Path resolution failed";
    }
    // Reached only for a value outside the listed kinds.
    return text;
}

std::string AppError::display() const { return format_app_error(*this); }

}  // namespace velkin
