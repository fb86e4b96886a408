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

std::string AppError::display() const {
    switch (kind_) {
        case Kind::Message:
        case Kind::Canceled: return text_;
        case Kind::Io: return "I/O error: " + text_;
        case Kind::Network: return "Network error: " + text_;
        case Kind::Json: return "JSON error: " + text_;
        case Kind::Archive: return "Archive error: " + text_;
        case Kind::PathResolution: return "Path resolution failed";
    }
    return text_;
}

}  // namespace velkin
