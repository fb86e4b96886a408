#pragma once
// Helpers shared by the file-system layer's own sources; nothing outside
// src/platform includes this.

#include <sys/stat.h>

#include <string_view>

#include "platform/fs.hpp"

namespace velkin::platform::fs::detail {

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_;
};

inline bool bad(const stdfs::path& p) { return has_nul(p.native()); }

EntryType type_of_mode(mode_t mode);
FileInfo info_of(const struct stat& st);

// Writes all of `data`, retrying after EINTR; false with errno set.
bool write_all(int fd, std::string_view data);
// Copies the rest of one open file to another; false with errno set.
bool copy_bytes(int from, int to);

}  // namespace velkin::platform::fs::detail
